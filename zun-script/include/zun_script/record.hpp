#pragma once

// The action recorder: watches what a person does in the running application and turns it into
// automation steps. Recording (ZUN_RECORD) collects the steps into a YAML script that is
// rewritten at its path after every recorded step, with each element's accessibility label as a
// comment, and logs each step; action logging (ZUN_LOG_ACTIONS) only logs them, to standard
// error. Both are switched on once at launch by the automation start-up and see the same input:
// every event posted to the framework's event pump and every route change. Everything runs on
// the UI thread. The system writes scripts; replaying one is an outside client's job.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun_core/native_event.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script::record {

using zun_script_protocol::Step;

// The beginnings of the log lines while recording, and with action logging alone.
inline constexpr std::string_view kRecordingPrefix = "zun record ▸ ";
inline constexpr std::string_view kLoggingPrefix = "zunscript ▸ ";

// What stands for the text typed into a field that hides it, in the script and the log.
inline constexpr std::string_view kRedacted = "<redacted>";

// One per UI thread, created empty on first use.
struct RecorderState {
  bool recording = false;  // set by start, never cleared
  bool logging = false;    // set by the start-up, never cleared
  std::vector<Step> steps;
  // One per step: the label shown beside it.
  std::vector<std::optional<std::string>> labels;
  std::optional<std::filesystem::path> path;  // where the script is written
  // The event-pump turn in which the last recorded step, a tap or a select, was recorded; none
  // after any other step and after a route change.
  std::optional<std::uint64_t> input_turn;
  // The element ID of the last plain tap that was logged; none after any other event.
  std::optional<std::string> last_tap;
};

// The calling thread's recorder state, borrowed for each observer call; null once the thread is
// exiting.
zun::GuardedCell<RecorderState>* state();

// Starts recording on the calling thread, the script going to `path` (used unchanged; a relative
// path is relative to the working directory): writes the empty script at once and installs the
// observers. The route current now counts as reported.
void start(std::filesystem::path path);

// Switches action logging on for the calling thread and installs the same observers.
void start_action_logging();

// The event observer: every event posted to the event pump, before it is queued.
void observe_event(std::uint64_t target, const zun_core::NativeEvent& event);

// The route-change observer: the current route, whenever it differs from the last one reported.
void observe_route(const std::string& route, const std::optional<std::string>& label);

// Records a step with its label, merged into the step before it: consecutive navigations, and
// selects or inputs on one element, leave only the newest.
void record_step(RecorderState& recorder, Step step, std::optional<std::string> label);

// The script of the steps, each label as a comment on its step's "id:" (or "route:") line.
std::string script_text(const std::vector<Step>& steps,
                        const std::vector<std::optional<std::string>>& labels);

// Writes the script to the recorder's path, when it has one; a failure is ignored (the next
// recorded step tries again).
void write_script(const RecorderState& recorder);

// The log line of a step, without its line feed; none for kinds that are not logged.
std::optional<std::string> action_line(const Step& step, const std::optional<std::string>& label,
                                       bool recording);

// Writes the step's log line to standard error.
void print_action(const Step& step, const std::optional<std::string>& label, bool recording);

}  // namespace zun_script::record
