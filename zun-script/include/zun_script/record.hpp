#pragma once

// The action recorder's switches, set once at launch by the automation start-up on the UI
// thread: recording to a script file (ZUN_RECORD) and action logging (ZUN_LOG_ACTIONS). The
// observers that turn events and route changes into steps hang off this state.

#include <filesystem>
#include <optional>

namespace zun_script::record {

// One per UI thread, created empty on first use.
struct RecorderState {
  bool recording = false;                     // set by start, never cleared
  bool logging = false;                       // set by the start-up, never cleared
  std::optional<std::filesystem::path> path;  // where the script is written
};

// The calling thread's recorder state; null once the thread is exiting.
RecorderState* state();

// Starts recording on the calling thread, the script going to `path` (used unchanged; a relative
// path is relative to the working directory).
void start(std::filesystem::path path);

// Switches action logging on for the calling thread.
void start_action_logging();

}  // namespace zun_script::record
