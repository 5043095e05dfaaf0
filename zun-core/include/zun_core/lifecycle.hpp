#pragma once

// Phases of the application's life and the handlers applications register for them.

#include <cstdint>
#include <vector>

#include <zun/unique_function.hpp>

namespace zun_core::lifecycle {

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

using Handler = zun::SharedFn<void()>;

// Registers a handler for a phase, after those registered before.
void on_lifecycle(LifecyclePhase phase, Handler handler);

// Copies (new references) of the phase's handlers, in registration order.
std::vector<Handler> handlers_for(LifecyclePhase phase);

// Runs the phase's handlers in order, inside one reactive batch.
void run_phase(LifecyclePhase phase);

// Delivers a phase to the application; WillTerminate first saves the remembered frames of open
// windows, and WillTerminate and DidExit shut the local task executor down
// (present::shutdown_tasks).
void deliver(LifecyclePhase phase);

}  // namespace zun_core::lifecycle
