#pragma once

// Step dispatch to the UI thread. Requests arrive on the automation server thread, but steps act
// on the element tree, which lives on the UI thread only. For each step the dispatcher posts the
// work through the main-thread poster and blocks on a one-reply slot with a time-out; a step
// whose failure is retryable (its element is not there yet, the app is still starting) is tried
// again every 100 ms (16 ms when it waits for a frame) until its budget is used up.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include <zun/unique_function.hpp>
#include <zun_reactive/reply_slot.hpp>
#include <zun_script_protocol/messages.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script {

// The UI-thread entry that runs one step with its dispatch serial: execute_step, or a stand-in
// in tests.
using StepEntry =
    zun::SharedFn<zun_script_protocol::Response(zun_script_protocol::Step, std::uint32_t)>;

// One attempt's work for the UI thread. Destroying it unrun (the main loop drops its source)
// closes the reply slot, which ends the dispatcher's wait at once.
struct PostedStep {
  zun_script_protocol::Step step;
  std::uint32_t serial = 0;
  zun::ReplySender<zun_script_protocol::Response> reply;
  // Set by the dispatcher when it stopped waiting; read once, when the work starts.
  std::shared_ptr<std::atomic<bool>> cancelled;
  StepEntry execute;
};

// Budgets and waits are bounded to this before they become durations, so that no value can
// overflow a deadline.
inline constexpr double kLongestWaitSecs = 24.0 * 60 * 60;

// How long a step may be retried: its timeout_secs for wait_for, web_eval, assert_text,
// screenshot and run_tests when present and greater than 0, else 5 s; at most a day.
double step_budget_secs(const zun_script_protocol::Step& step);

// How long one attempt waits for the UI thread: the whole text of ZUN_SCRIPT_MAIN_TIMEOUT_SECS
// as a number when it is finite and greater than 0 (at most a day), else 30 s. None: unset.
double main_wait_secs(std::optional<std::string_view> setting);

// Takes the next number of the process-wide dispatch serial (first 1), atomically; the
// conformance host draws from the same counter.
std::uint32_t take_dispatch_serial();

// Runs the step on the UI thread and returns its reply, blocking the calling (server) thread
// until a reply is known. Reads ZUN_SCRIPT_MAIN_TIMEOUT_SECS afresh. Not for memory_watch, which
// the connection server serves itself.
zun_script_protocol::Response dispatch_step(const zun_script_protocol::Step& step);
zun_script_protocol::Response dispatch_step(const zun_script_protocol::Step& step,
                                            const StepEntry& execute);

// The posted closure, on the UI thread: skips the step when the dispatcher gave up on it,
// answers "the app is still starting" (retryable) while the thread has no element tree, else
// runs the step and sends its reply (ignored when nobody waits any more).
void run_posted_step(PostedStep work);

}  // namespace zun_script
