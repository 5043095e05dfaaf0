#pragma once

// The process-wide turn-reset hook: the function that the guard at every entry from C calls after
// it contained a failure, to put the UI thread's reactive runtime back into its between-turns
// state. The launch code installs it once, before the backend starts.

#include <functional>

namespace zun_spec {

// Sets the hook unless one is set; later installs have no effect (the offered function is
// dropped). Safe from any thread.
void install_turn_reset_hook(std::function<void()> hook);

// Whether a hook is installed.
bool turn_reset_hook_installed() noexcept;

// Calls the installed hook on the calling thread; nothing when none is installed.
void run_turn_reset_hook();

}  // namespace zun_spec
