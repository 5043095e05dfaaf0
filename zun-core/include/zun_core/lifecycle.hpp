#pragma once

// Phases of the application's life, the handlers applications register for them, and the exit
// report.
//
// The framework delivers each phase at fixed points: WillLaunch by the launch code before the
// toolkit application runs, DidLaunch at activation once the root view is built, the activity
// phases by the event pump when the toolkit reports them, WillTerminate by the windows code when
// the framework ends the application, and DidExit after the toolkit application has returned or
// from the process exit handler, whichever comes first (once per process). Handlers of a phase run
// in registration order inside one reactive batch; a failing handler is contained and logged and
// the others still run. The backend tells which phases it delivers; a handler registered for one
// it never delivers is warned about once, at activation.
//
// The launch is recorded (name, version, instant) process-wide, and DidExit writes one line:
// "Clean exit for Zun v0.1.1 (release) after 01:02:05. Memory usage: 123.46 MB" for exit status
// 0, "Exit with status 3 for ..." otherwise, followed by the memory profile when profiling.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>

namespace zun_core::lifecycle {

inline constexpr const char* kLogTarget = "zun_core::lifecycle";

enum class LifecyclePhase : std::uint8_t {
  WillLaunch = 0,
  DidLaunch = 1,
  DidBecomeActive = 2,
  WillResignActive = 3,
  WillEnterForeground = 4,
  DidEnterBackground = 5,
  DidReceiveMemoryWarning = 6,
  WillTerminate = 7,
  DidExit = 8,
};

// "WillLaunch", "DidLaunch", ...; "LifecyclePhase(9)" for a byte that names no phase.
std::string phase_name(LifecyclePhase phase);

using Handler = zun::SharedFn<void()>;

// --- handlers ---

// Registers a handler for a phase, after those registered before; it stays registered. Handlers
// must be synchronous: for WillTerminate (and DidExit) the local task executor has been shut
// down before they run, so a task they spawn or await never runs.
void on_lifecycle(LifecyclePhase phase, Handler handler);

// New references to the phase's handlers, in registration order (the registry is released
// before the caller runs any).
std::vector<Handler> handlers_for(LifecyclePhase phase);

// Every phase with at least one registered handler, in the registry's order.
std::vector<LifecyclePhase> registered_phases();

// --- delivery ---

// Delivers a phase: WillTerminate first saves the remembered frames of open windows and shuts
// the local task executor down; DidExit acts only the first time in the process: with the
// thread's framework context alive it shuts the executor down and runs the handlers, and then
// it writes the exit report. Every phase then runs (dispatch_phase).
void emit_phase(LifecyclePhase phase);

// Runs a phase: animation frames resume on DidBecomeActive and WillEnterForeground and pause on
// DidEnterBackground; then the phase's handlers run in order inside one reactive batch, each
// failure contained and logged; after a failure the reactive runtime's turn state is reset.
void dispatch_phase(LifecyclePhase phase);

// --- phases the backend never delivers ---

// Warns, once per thread, when the backend does not deliver the phase (the installed tree says;
// without a free tree, all but WillEnterForeground, DidEnterBackground and
// DidReceiveMemoryWarning are delivered).
void warn_undelivered_phase(LifecyclePhase phase);

// Activation's check, right after the tree is installed: warn_undelivered_phase for every phase
// with registered handlers.
void check_registered_phases();

// --- the launch record and the exit report ---

// What the exit report names: the application's name (possibly empty), its version and the
// monotonic instant of the launch.
struct LaunchRecord {
  std::string name;
  std::optional<std::string> version;
  std::chrono::steady_clock::time_point launched;
};

// Starts the memory profiler when it is asked for, then records the launch at the current
// instant, replacing an earlier record.
void record_launch(std::string_view name, std::optional<std::string> version);
// A copy of the record; none before the launch was recorded.
std::optional<LaunchRecord> launch_record();

// The process's exit status, as the exit report gives it (0 until set).
void set_exit_status(int status);

// The launch code's end: records the status g_application_run answered and emits DidExit.
void emit_exit(int status);

// Registers, once per process, the process exit handler (glibc's on_exit, which passes the exit
// status): it records the status and emits DidExit. It runs after the thread's framework context
// is gone, so it then writes only the report.
void install_exit_handler();

// The report line for an exit with that status at `now` with `rss` resident bytes (none:
// unknown), from the launch record and ZUN_APP_VERSION; without the memory profile.
std::string exit_report(std::chrono::steady_clock::time_point now, std::optional<std::uint64_t> rss,
                        int status);

// Lifecycle handlers, by phase, and the phases already warned about.
struct LifecycleBlock {
  zun::GuardedCell<std::unordered_map<std::uint8_t, std::vector<Handler>>> handlers;
  zun::GuardedCell<std::set<std::uint8_t>> warned;
  // WillTerminate was delivered: the framework's own end and the toolkit's shutdown that follows
  // it end the application once.
  bool terminated = false;
};

}  // namespace zun_core::lifecycle
