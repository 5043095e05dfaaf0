// Lifecycle handlers, the delivery of phases, the launch record and the exit report.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <stdlib.h>

#include <fmt/format.h>

#include <zun/log.hpp>
#include <zun/no_destructor.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/memory_profile.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::lifecycle {
namespace {

// Process-wide records the exit report reads. Never destroyed: the process exit handler runs
// after thread-local state and possibly after static destructors of other units.
struct LaunchCell {
  std::mutex mutex;
  std::optional<LaunchRecord> record;
};
LaunchCell& launch_cell() {
  static zun::NoDestructor<LaunchCell> cell;
  return *cell;
}

// Claimed by the first DidExit on any thread, so the report is written at most once per process.
std::atomic<bool> g_exit_reported{false};
// The exit handler and emit_exit store the status on the same thread just before they emit
// DidExit, so relaxed ordering is enough for the report to see it.
std::atomic<int> g_exit_status{0};

std::optional<std::string> env_version() {
  const char* value = std::getenv("ZUN_APP_VERSION");
  // A variable that is set but empty counts as unset, so the report never shows a bare "v".
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

void write_exit_report() {
  // Sampled once and handed to both the report and the profile summary, so both parts of the line
  // rest on the same reading.
  const std::optional<std::uint64_t> rss = memory_profile::sample_rss();
  std::string line = exit_report(std::chrono::steady_clock::now(), rss,
                                 g_exit_status.load(std::memory_order_relaxed));
  if (std::optional<std::string> profile = memory_profile::summary(rss)) line += ", " + *profile;
  ZUN_LOG_INFO(kLogTarget, "{}", line);
}

void exit_handler(int status, void*) {
  // The C library calls this handler, and an exception must not unwind through its frames, so the
  // whole body runs inside the guard.
  zun_process::ffi_guard([status] {
    set_exit_status(status);
    emit_phase(LifecyclePhase::DidExit);
  });
}

// Whether the backend delivers the phase when no tree can be asked.
bool delivered_without_tree(std::uint8_t phase) {
  return phase != 4 && phase != 5 && phase != 6;
}

}  // namespace

std::string phase_name(LifecyclePhase phase) {
  switch (phase) {
    case LifecyclePhase::WillLaunch:
      return "WillLaunch";
    case LifecyclePhase::DidLaunch:
      return "DidLaunch";
    case LifecyclePhase::DidBecomeActive:
      return "DidBecomeActive";
    case LifecyclePhase::WillResignActive:
      return "WillResignActive";
    case LifecyclePhase::WillEnterForeground:
      return "WillEnterForeground";
    case LifecyclePhase::DidEnterBackground:
      return "DidEnterBackground";
    case LifecyclePhase::DidReceiveMemoryWarning:
      return "DidReceiveMemoryWarning";
    case LifecyclePhase::WillTerminate:
      return "WillTerminate";
    case LifecyclePhase::DidExit:
      return "DidExit";
  }
  // Reached by a value that matches no case: 200 prints as "LifecyclePhase(200)".
  return fmt::format("LifecyclePhase({})", static_cast<unsigned>(phase));
}

// --- handlers ---

void on_lifecycle(LifecyclePhase phase, Handler handler) {
  // Handlers are appended to the calling thread's registry and run in the order they were
  // registered; registering one twice makes it run twice.
  auto handlers = tree::thread_block<LifecycleBlock>().handlers.write();
  (*handlers)[static_cast<std::uint8_t>(phase)].push_back(std::move(handler));
}

// Returns a copy, so the caller can run the handlers without holding the registry.
std::vector<Handler> handlers_for(LifecyclePhase phase) {
  auto handlers = tree::thread_block<LifecycleBlock>().handlers.read();
  auto it = handlers->find(static_cast<std::uint8_t>(phase));
  return it == handlers->end() ? std::vector<Handler>{} : it->second;
}

std::vector<LifecyclePhase> registered_phases() {
  std::vector<LifecyclePhase> phases;
  for (const auto& [phase, list] : *tree::thread_block<LifecycleBlock>().handlers.read()) {
    if (!list.empty()) phases.push_back(static_cast<LifecyclePhase>(phase));
  }
  return phases;
}

// --- delivery ---

void dispatch_phase(LifecyclePhase phase) {
  // Frames are paused or resumed before the handlers run, and also when no handler is registered,
  // since the early return comes later. Phases not named here leave the pause as it is.
  if (phase == LifecyclePhase::DidBecomeActive || phase == LifecyclePhase::WillEnterForeground)
    frames::apply_pause(false);
  else if (phase == LifecyclePhase::DidEnterBackground)
    frames::apply_pause(true);
  // The copy also fixes the set for this dispatch: a handler registered while these run is first
  // called at the next dispatch of the phase.
  std::vector<Handler> handlers = handlers_for(phase);  // the registry is released first
  if (handlers.empty()) return;
  bool failed = false;
  zun_reactive::batch([&] {
    for (const Handler& handler : handlers) {
      // Each handler has its own try block, so one that throws does not keep the later ones from
      // running.
      try {
        if (handler && *handler) (*handler)();
      } catch (...) {
        failed = true;
        ZUN_LOG_WARN(kLogTarget,
                     "an on_lifecycle({}) handler panicked and was contained — the app continues.",
                     phase_name(phase));
      }
    }
  });
  // Done after the batch has returned, and once however many handlers failed.
  if (failed) zun_reactive::reset_turn_state();
}

// The way in for phases that must happen once: WillTerminate is guarded per thread and DidExit per
// process, while the others go straight to dispatch_phase. Calling dispatch_phase directly
// bypasses these guards.
void emit_phase(LifecyclePhase phase) {
  switch (phase) {
    case LifecyclePhase::WillTerminate:
      // Once per thread: the toolkit reports its shutdown after the framework ended it.
      if (std::exchange(tree::thread_block<LifecycleBlock>().terminated, true)) return;
      // Windows still open remember their frames before anything of the application goes; the
      // application's local tasks are dropped before its handlers run.
      frames::save_all_frames();
      present::shutdown_tasks();
      dispatch_phase(phase);
      return;
    case LifecyclePhase::DidExit:
      // The exchange tests and claims the flag in one step, so of two threads that exit together
      // only one goes on. It comes before the handlers, so a DidExit raised from within one of
      // them returns here too.
      if (g_exit_reported.exchange(true)) return;
      // From the exit handler the thread's context (its handlers, its executor) is already gone,
      // or belongs to the UI thread when another thread exits: only the report is left.
      if (tree::on_ui_thread() && tree::thread_block_try<LifecycleBlock>() &&
          tree::thread_state_try()) {
        present::shutdown_tasks();
        dispatch_phase(phase);
      }
      // Testing the level first spares the memory sampling and formatting when the line would not
      // be logged. Coming after the handlers, the report includes their time and memory.
      if (zun::log::enabled(zun::log::Level::Info)) write_exit_report();
      return;
    default:
      dispatch_phase(phase);
      return;
  }
}

// --- phases the backend never delivers ---

void warn_undelivered_phase(LifecyclePhase phase) {
  const auto byte = static_cast<std::uint8_t>(phase);
  std::optional<bool> asked =
      tree::tolerant_call([byte](tree::TreeInterface& t) { return t.lifecycle_state_check(byte); });
  // The tree's own answer wins; the fixed rule applies only when the call brings none. Byte 4 then
  // goes on to the warning, while byte 3 returns here.
  if (asked.value_or(delivered_without_tree(byte))) return;
  // The phase is marked before the warning is logged, so repeated checks on a thread warn once.
  // The write guard is a temporary that ends with this statement, so the set is free again while
  // logging.
  const bool first = tree::thread_block<LifecycleBlock>().warned.write()->insert(byte).second;
  if (first) {
    ZUN_LOG_WARN(kLogTarget,
                 "an `on_lifecycle({})` handler was registered, but this backend never delivers "
                 "that phase, so it will not run. Guard it with `zun::lifecycle_supported(..)` or "
                 "a `zun::require_lifecycle!(..)` compile-time check (docs/lifecycle.md).",
                 phase_name(phase));
  }
}

void check_registered_phases() {
  for (LifecyclePhase phase : registered_phases())
    warn_undelivered_phase(phase);
}

// --- the launch record and the exit report ---

void record_launch(std::string_view name, std::optional<std::string> version) {
  memory_profile::start();
  LaunchCell& cell = launch_cell();
  std::lock_guard lock(cell.mutex);
  // A second call replaces the whole record, so the reported duration counts from the latest
  // launch recorded.
  cell.record =
      LaunchRecord{std::string(name), std::move(version), std::chrono::steady_clock::now()};
}

std::optional<LaunchRecord> launch_record() {
  LaunchCell& cell = launch_cell();
  std::lock_guard lock(cell.mutex);
  return cell.record;
}

void set_exit_status(int status) {
  g_exit_status.store(status, std::memory_order_relaxed);
}

// The status has to be stored first because the report reads it. If the process exit handler runs
// later, its DidExit finds the flag already set and writes no second report.
void emit_exit(int status) {
  set_exit_status(status);
  emit_phase(LifecyclePhase::DidExit);
}

void install_exit_handler() {
  static std::once_flag once;
  // The flag keeps repeated or concurrent installs from registering the handler twice. Unlike
  // atexit, on_exit hands the exit status to its handler.
  std::call_once(once, [] { ::on_exit(&exit_handler, nullptr); });
}

std::string exit_report(std::chrono::steady_clock::time_point now, std::optional<std::uint64_t> rss,
                        int status) {
  std::string name = "the app";
  std::optional<std::string> version;
  std::optional<std::int64_t> seconds;
  if (std::optional<LaunchRecord> record = launch_record()) {
    if (!record->name.empty()) name = record->name;
    // An empty recorded version counts as none and leaves room for the environment's value below;
    // a recorded one takes precedence over it.
    if (record->version && !record->version->empty()) version = record->version;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(now - record->launched).count();
    // A time point earlier than the launch shows as 00:00:00 instead of a negative duration.
    seconds = elapsed < 0 ? 0 : elapsed;
  }
  if (!version) version = env_version();
  const std::string version_part = version ? " v" + *version : std::string();
  // Hours are not carried into days: 3725 seconds print as 01:02:05 and 360000 seconds as
  // 100:00:00.
  const std::string duration =
      seconds ? fmt::format("{:02}:{:02}:{:02}", *seconds / 3600, *seconds / 60 % 60, *seconds % 60)
              : std::string("an unknown time");
  // Megabytes are decimal here: 52,428,800 bytes print as 52.43 MB.
  const std::string memory =
      rss ? fmt::format("{:.2f} MB", static_cast<double>(*rss) / 1'000'000.0) : "unknown";
  if (status == 0)
    return fmt::format("Clean exit for {}{} ({}) after {}. Memory usage: {}", name, version_part,
                       "release", duration, memory);
  return fmt::format("Exit with status {} for {}{} ({}) after {}. Memory usage: {}", status, name,
                     version_part, "release", duration, memory);
}

}  // namespace zun_core::lifecycle
