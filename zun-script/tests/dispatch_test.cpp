/*
 * Exercises the dispatcher that takes a step to the UI thread and asks an executor again until it
 * succeeds, fails for good or runs out of time. Two table tests pin the limits, the step's budget
 * and the wait for the main thread. The others call dispatch_step, mostly with a FakeExecutor
 * whose recorded calls show how often, when and with which serial it was asked. Around that they
 * vary the UI thread: no poster, no tree, blocked, or gone.
 */
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_script/dispatch.hpp>
#include <zun_script_protocol/messages.hpp>

#include "script_testing.hpp"

namespace {

using namespace std::chrono_literals;
using zun_script::StepEntry;
using zun_script::testing::UiThread;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;
using Clock = std::chrono::steady_clock;

// An executor that answers from a script (the last reply repeats) and notes each call.
struct FakeExecutor {
  struct Call {
    Clock::time_point at;
    std::uint32_t serial;
  };
  // Guards calls between the executor and call_count(). The tests index calls without it, but only
  // once dispatch_step has returned and call_count() has given the size.
  std::mutex mutex;
  // Needs at least one reply: entry() computes size() - 1, which wraps round for an empty vector,
  // and would then index an element that is not there.
  std::vector<Response> script;
  std::vector<Call> calls;

  static std::shared_ptr<FakeExecutor> answering(std::vector<Response> script) {
    auto fake = std::make_shared<FakeExecutor>();
    fake->script = std::move(script);
    return fake;
  }
  // The function holds its own shared pointer to the fake, so a call that comes late still finds
  // it alive. The fake keeps no pointer to the function, so the two form no cycle.
  StepEntry entry(const std::shared_ptr<FakeExecutor>& self) {
    return std::make_shared<std::function<Response(Step, std::uint32_t)>>(
        [self](Step, std::uint32_t serial) {
          std::lock_guard lock(self->mutex);
          // The index is the number of calls before this one, so it is taken ahead of push_back.
          // With three replies, calls one to three get replies 0, 1 and 2, and a fourth gets
          // min(3, 2) = 2, the last again.
          const std::size_t i = std::min(self->calls.size(), self->script.size() - 1);
          self->calls.push_back({Clock::now(), serial});
          return self->script[i];
        });
  }
  std::size_t call_count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

Response retryable(bool awaiting_frame = false) {
  Response r = Response::failure("no element x", true);
  r.awaiting_frame = awaiting_frame;
  return r;
}

Step tap() {
  steps::Tap step;
  step.id = "x";
  return step;
}

Step wait_for(double timeout_secs) {
  return steps::WaitFor{"x", timeout_secs};
}

double secs_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(StepBudget, TheStepsOwnTimeOutCountsWhenPositiveElseFiveSeconds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Step step;
    double budget;
  };
  // Positive values pass through, even 0.25, which is below the default. Zero, negative, NaN and
  // unset give 5, while infinity and 1e12 are cut to 86400. For RunTests the third member counts
  // and the fourth does not: 60.0 there still gives 5. The numbers in Pause and ExpectExit are not
  // budgets either.
  const std::vector<Case> cases{
      {steps::WaitFor{"x", 12.0}, 12.0},
      {steps::WaitFor{"x", 0.0}, 5.0},
      {steps::WaitFor{"x", -3.0}, 5.0},
      {steps::WaitFor{"x", nan}, 5.0},
      {steps::WaitFor{"x", std::nullopt}, 5.0},
      {steps::WaitFor{"x", inf}, 86400.0},
      {steps::Screenshot{"shot", 10.0, std::nullopt, true}, 10.0},
      {steps::WebEval{"web", "1", std::nullopt, std::nullopt, 0.25}, 0.25},
      {steps::AssertText{"t", "a", std::nullopt, std::nullopt, 7.0}, 7.0},
      {steps::RunTests{{}, zun_script_protocol::ShotPolicy::kNever, 1e12, std::nullopt}, 86400.0},
      {steps::RunTests{{}, zun_script_protocol::ShotPolicy::kNever, std::nullopt, 60.0}, 5.0},
      {tap(), 5.0},
      {steps::Pause{100.0}, 5.0},
      {steps::ExpectExit{30.0}, 5.0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zun_script::step_budget_secs(c.step), c.budget)
        << zun_script_protocol::step_op_name(c.step);
}

TEST(StepBudget, TheMainWaitIsAFinitePositiveNumberElseThirtySeconds) {
  struct Case {
    std::optional<std::string_view> setting;
    double wait;
  };
  // The whole text has to be a number: a space before or after it gives 30, while a leading plus
  // is accepted. A huge finite value is cut to 86400, but "inf" falls back to 30, unlike the
  // infinite step timeout above, which gives 86400.
  const std::vector<Case> cases{
      {std::nullopt, 30}, {"", 30},     {"x", 30},        {"0", 30},  {"-3", 30},
      {"inf", 30},        {"nan", 30},  {" 2", 30},       {"2 ", 30}, {"45", 45},
      {"+2", 2},          {"0.5", 0.5}, {"1e300", 86400},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zun_script::main_wait_secs(c.setting), c.wait) << c.setting.value_or("<unset>");
}

// The poster slot is process-wide and set once: the test that needs it empty runs in a child
// process of its own.
bool child_WithoutAPosterTheAppIsStillStarting() {
  const Clock::time_point start = Clock::now();
  auto fake = FakeExecutor::answering({Response::success()});
  const Response reply = zun_script::dispatch_step(wait_for(0.3), fake->entry(fake));
  // Folded into one bool because the child reports back through its exit code.
  return reply.error == "the app is still starting (its UI thread is not running yet)" &&
         reply.retryable && !reply.ok && !reply.main_thread_stalled && secs_since(start) >= 0.3 &&
         fake->call_count() == 0;
}

TEST(Dispatch, WithoutAPosterTheAppIsStillStartingUntilTheBudgetIsUsed) {
  // This style starts the test program afresh for the child instead of forking the current state,
  // so a poster installed by an earlier test is not carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(child_WithoutAPosterTheAppIsStillStarting() ? 0 : 1),
              ::testing::ExitedWithCode(0), "");
}

TEST(Dispatch, AUiThreadWithoutATreeIsStillStarting) {
  UiThread ui(/*with_tree=*/false);
  auto fake = FakeExecutor::answering({Response::success()});
  const Clock::time_point start = Clock::now();
  const Response reply = zun_script::dispatch_step(wait_for(0.3), fake->entry(fake));
  // Shorter than the message for a missing poster, so the two start-up stages can be told apart.
  EXPECT_EQ(reply.error, "the app is still starting");
  EXPECT_TRUE(reply.retryable);
  EXPECT_GE(secs_since(start), 0.3);
  EXPECT_EQ(fake->call_count(), 0u);
}

TEST(Dispatch, RetryableFailuresArePolledAgainUntilOk) {
  UiThread ui;
  auto fake = FakeExecutor::answering({retryable(), retryable(), Response::success()});
  const Clock::time_point start = Clock::now();
  const Response reply = zun_script::dispatch_step(tap(), fake->entry(fake));
  EXPECT_TRUE(reply.ok);
  // Two failures mean two pauses of at least 100 ms each.
  EXPECT_GE(secs_since(start), 0.2);
  ASSERT_EQ(fake->call_count(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_GE(fake->calls[i].at - fake->calls[i - 1].at, 100ms);
    // Every attempt of one dispatch carries its serial.
    EXPECT_EQ(fake->calls[i].serial, fake->calls[0].serial);
  }
  // The next dispatch takes the next serial.
  auto next = FakeExecutor::answering({Response::success()});
  zun_script::dispatch_step(tap(), next->entry(next));
  ASSERT_EQ(next->call_count(), 1u);
  EXPECT_GT(next->calls[0].serial, fake->calls[0].serial);
}

TEST(Dispatch, AFailureWaitingForAFrameIsPolledSooner) {
  UiThread ui;
  auto fake = FakeExecutor::answering({retryable(true), retryable(true), Response::success()});
  EXPECT_TRUE(zun_script::dispatch_step(tap(), fake->entry(fake)).ok);
  ASSERT_EQ(fake->call_count(), 3u);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_GE(fake->calls[i].at - fake->calls[i - 1].at, 16ms);
    // This bound sets the frame wait apart from the ordinary pause, which lasts at least 100 ms.
    EXPECT_LT(fake->calls[i].at - fake->calls[i - 1].at, 100ms);
  }
}

TEST(Dispatch, ANonRetryableFailureIsAnsweredAfterOneCall) {
  UiThread ui;
  auto fake = FakeExecutor::answering({Response::failure("broken", false)});
  const Response reply = zun_script::dispatch_step(tap(), fake->entry(fake));
  EXPECT_EQ(reply, Response::failure("broken", false));
  EXPECT_EQ(fake->call_count(), 1u);
}

TEST(Dispatch, PastTheBudgetTheLastRetryableReplyIsReturnedUnchanged) {
  UiThread ui;
  auto fake = FakeExecutor::answering({retryable()});
  const Clock::time_point start = Clock::now();
  const Response reply = zun_script::dispatch_step(wait_for(0.35), fake->entry(fake));
  EXPECT_EQ(reply, retryable());
  EXPECT_GE(secs_since(start), 0.35);
  // Attempts at least 100 ms apart start near 0, 0.1, 0.2 and 0.3 s, perhaps with one more at the
  // end of the 0.35 s. The range 3 to 6 leaves room for slow or late polls.
  EXPECT_GE(fake->call_count(), 3u);
  EXPECT_LE(fake->call_count(), 6u);
}

TEST(Dispatch, ABlockedUiThreadIsReportedAndTheStepSkippedLater) {
  zun::testing::ScopedEnv env;
  // Has to end with this test: ADroppedClosureEndsTheWaitAtOnce counts on the 30 second default.
  env.set("ZUN_SCRIPT_MAIN_TIMEOUT_SECS", "1");
  UiThread ui;
  auto fake = FakeExecutor::answering({Response::success()});
  ui.block();
  const Clock::time_point start = Clock::now();
  const Response reply = zun_script::dispatch_step(wait_for(0.5), fake->entry(fake));
  // The wait for the UI thread runs its full second although the step's budget is only 0.5 s; the
  // budget does not shorten it.
  EXPECT_GE(secs_since(start), 1.0);
  EXPECT_EQ(reply.error,
            "main thread did not respond within 1s — raise "
            "ZUN_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow");
  EXPECT_FALSE(reply.retryable);
  EXPECT_TRUE(reply.main_thread_stalled);
  EXPECT_EQ(zun_script_protocol::frame_reply(reply),
            R"({"ok":false,"error":"main thread did not respond within 1s — raise )"
            R"(ZUN_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow","retryable":false,)"
            R"("screenshot_unsupported":false,"main_thread_stalled":true})"
            "\n");
  // When the UI thread gets to the step, it skips it.
  ui.unblock();
  // The empty task goes in after the step, so once it has run the count below is final.
  ui.run([] {});
  EXPECT_EQ(fake->call_count(), 0u);
}

TEST(Dispatch, ADroppedClosureEndsTheWaitAtOnce) {
  zun_script::testing::install_test_poster();  // with no UiThread alive it drops every task
  auto fake = FakeExecutor::answering({Response::success()});
  const Clock::time_point start = Clock::now();
  const Response reply = zun_script::dispatch_step(tap(), fake->entry(fake));
  EXPECT_LT(secs_since(start), 15.0);  // the default wait is 30 s
  // The text names the configured limit, not the time that passed: it says 30s although the wait
  // was cut short.
  EXPECT_EQ(reply.error,
            "main thread did not respond within 30s — raise "
            "ZUN_SCRIPT_MAIN_TIMEOUT_SECS if this machine is just slow");
  EXPECT_TRUE(reply.main_thread_stalled);
}

TEST(Dispatch, TheHostsOwnExecutorRunsWhatItHasAndSaysWhatItHasNot) {
  UiThread ui;
  const Response pause = zun_script::dispatch_step(steps::Pause{60.0});
  EXPECT_TRUE(pause.ok);
  EXPECT_TRUE(pause.fast_animations.has_value());

  const Response usage = zun_script::dispatch_step(steps::MemoryUsage{std::nullopt});
  EXPECT_TRUE(usage.ok);
  ASSERT_TRUE(usage.data);
  EXPECT_GT((*usage.data)["bytes"].get<std::uint64_t>(), 0u);

  const Clock::time_point start = Clock::now();
  // Width names are matched by case: "Compact" is refused though "compact" is in the list.
  const Response refused = zun_script::dispatch_step(steps::SizeClass{"Compact", std::nullopt});
  EXPECT_EQ(
      refused.error,
      "size_class: unknown width \"Compact\" (auto|compact|medium|expanded|large|extra-large)");
  EXPECT_FALSE(refused.retryable);
  EXPECT_LT(secs_since(start), 5.0);  // not retried

  const Response watch = zun_script::dispatch_step(steps::MemoryWatch{1000});
  EXPECT_EQ(watch.error, "memory_watch requires a transport connection");
  EXPECT_FALSE(watch.retryable);
}

}  // namespace
