// Step dispatch to the UI thread.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <zun/no_destructor.hpp>
#include <zun/text.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_script/dispatch.hpp>
#include <zun_script/executor.hpp>

namespace zun_script {

namespace steps = zun_script_protocol::steps;
using zun_script_protocol::Response;
using zun_script_protocol::Step;

namespace {

constexpr double kDefaultBudgetSecs = 5.0;
constexpr double kDefaultMainWaitSecs = 30.0;
constexpr auto kRetryDelay = std::chrono::milliseconds(100);
constexpr auto kFrameRetryDelay = std::chrono::milliseconds(16);

// Shared by every thread that dispatches; the first step takes 1.
constinit std::atomic<std::uint32_t> g_dispatch_serial{1};

// Converting a double too large for the clock's integer ticks is undefined, so pass only bounded
// values: both callers pass a default or a number capped at kLongestWaitSecs.
std::chrono::steady_clock::duration as_duration(double secs) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(secs));
}

// The step's own timeout_secs, for the kinds that carry one.
std::optional<double> own_timeout(const Step& step) {
  return std::visit(
      [](const auto& kind) -> std::optional<double> {
        using Kind = std::decay_t<decltype(kind)>;
        // A kind not listed here gets the default budget, even if it has a timeout_secs field of
        // its own.
        if constexpr (std::is_same_v<Kind, steps::WaitFor> ||
                      std::is_same_v<Kind, steps::WebEval> ||
                      std::is_same_v<Kind, steps::AssertText> ||
                      std::is_same_v<Kind, steps::Screenshot> ||
                      std::is_same_v<Kind, steps::RunTests>) {
          return kind.timeout_secs;
        } else {
          return std::nullopt;
        }
      },
      step);
}

// Not retryable: the UI thread may be blocked, and another attempt would wait just as long. The
// seconds are rounded for the text, so 7.5 prints as 8.
Response stalled_reply(double wait_secs) {
  Response reply = Response::failure(
      fmt::format("main thread did not respond within {}s — raise ZUN_SCRIPT_MAIN_TIMEOUT_SECS "
                  "if this machine is just slow",
                  std::llround(wait_secs)),
      false);
  reply.main_thread_stalled = true;
  return reply;
}

// The view points into the environment's own storage, so use it at once and don't keep it. It is
// read for each dispatched step.
std::optional<std::string_view> main_wait_setting() {
  const char* value = std::getenv("ZUN_SCRIPT_MAIN_TIMEOUT_SECS");
  if (!value) return std::nullopt;
  return std::string_view(value);
}

}  // namespace

// How long retries may go on: a timeout of 12 gives 12 seconds, while 0, -1 or none gives 5.
double step_budget_secs(const Step& step) {
  const std::optional<double> own = own_timeout(step);
  // NaN is not greater than 0, so it falls back like an absent value.
  if (own && *own > 0) return std::min(*own, kLongestWaitSecs);
  return kDefaultBudgetSecs;
}

// "45" gives 45 seconds; "0", "-3", "abc" and an unset variable all give 30.
double main_wait_secs(std::optional<std::string_view> setting) {
  if (!setting) return kDefaultMainWaitSecs;
  // parse_decimal reads the whole text; a leading blank or a trailing one fails it.
  const std::optional<double> secs = zun::parse_decimal(*setting);
  if (!secs || !std::isfinite(*secs) || *secs <= 0) return kDefaultMainWaitSecs;
  return std::min(*secs, kLongestWaitSecs);
}

std::uint32_t take_dispatch_serial() {
  // Relaxed order is enough, since only the number itself must be unique and no other data is
  // published with it.
  return g_dispatch_serial.fetch_add(1, std::memory_order_relaxed);
}

void run_posted_step(PostedStep work) {
  // A step whose dispatcher has given up must not act on the application later. The flag is read
  // only here, so a step that has already begun runs to its end.
  if (work.cancelled->load(std::memory_order_acquire)) return;
  if (!zun_core::tree::has_tree()) {
    std::move(work.reply).send(Response::failure("the app is still starting", true));
    return;
  }
  Response reply = (*work.execute)(std::move(work.step), work.serial);
  // Nobody may be waiting any more; the reply is then dropped.
  std::move(work.reply).send(std::move(reply));
}

Response dispatch_step(const Step& step, const StepEntry& execute) {
  // Taken once, outside the loop, so all attempts of one step carry the same serial.
  const std::uint32_t serial = take_dispatch_serial();
  const auto deadline = std::chrono::steady_clock::now() + as_duration(step_budget_secs(step));
  // The limit for one attempt's answer, separate from the retry deadline. With a 2 second timeout
  // and no setting, retries stop after about 2 seconds, but a single attempt may take 30; with a
  // timeout of 60 it may take 60.
  const double wait_secs = std::max(step_budget_secs(step), main_wait_secs(main_wait_setting()));
  const auto wait = as_duration(wait_secs);

  for (;;) {
    Response reply;
    if (!zun_reactive::main_poster_installed()) {
      reply =
          Response::failure("the app is still starting (its UI thread is not running yet)", true);
    } else {
      auto [sender, receiver] = zun::reply_slot<Response>();
      auto cancelled = std::make_shared<std::atomic<bool>>(false);
      // The step is copied for each attempt because the handler consumes its copy and a retry
      // needs it again.
      PostedStep work{step, serial, std::move(sender), cancelled, execute};
      zun_reactive::post_main(
          [work = std::move(work)]() mutable { run_posted_step(std::move(work)); });
      auto answer = receiver.wait_for(wait);
      // No reply in time, or the work was dropped unrun: give up on this step.
      if (!answer || !answer->ok()) {
        cancelled->store(true, std::memory_order_release);
        return stalled_reply(wait_secs);
      }
      reply = std::move(*answer).value();
    }

    if (reply.ok || !reply.retryable) return reply;
    // Tested after the attempt, so even a tiny budget gets one try, and the last failure is
    // returned with its reason.
    if (std::chrono::steady_clock::now() > deadline) return reply;
    // At 100 ms a 5 second budget allows about 50 attempts; a reply that waits for a frame is
    // retried sooner.
    std::this_thread::sleep_for(reply.awaiting_frame ? kFrameRetryDelay : kRetryDelay);
  }
}

Response dispatch_step(const Step& step) {
  // Never destroyed: the detached server thread may still dispatch while the process exits.
  static const zun::NoDestructor<StepEntry> execute(
      std::make_shared<std::function<Response(Step, std::uint32_t)>>(
          [](Step s, std::uint32_t serial) { return execute_step(std::move(s), serial); }));
  return dispatch_step(step, *execute);
}

}  // namespace zun_script
