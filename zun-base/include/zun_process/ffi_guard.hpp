#pragma once

// The one trampoline for every entry from C (GLib and GTK callbacks, idle and timeout sources,
// thread entry points): nothing may unwind through a C frame. The guard runs the body; a failure
// that escapes it is contained: its message is logged at error level under the target
// "zun_process::ffi_guard" as "panic contained at an FFI boundary: {}", the turn-reset hook runs
// when one is installed (zun_spec::install_turn_reset_hook keeps it here, below every library
// that contains failures), and the guard answers the body's default result (FALSE to GTK).
// Nothing that the body changed before the failure is rolled back.

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

namespace zun_process {

inline constexpr const char* kFfiGuardTarget = "zun_process::ffi_guard";

// Told the message of every failure the guard contains, after the log line and before the
// turn-reset hook: the framework core keeps it for the conformance case being run. Set once per
// process (later installs are ignored); it must not fail.
using PanicRecorder = void (*)(const std::string& message) noexcept;
void install_panic_recorder(PanicRecorder recorder);

namespace detail {
// Called inside a catch handler: logs the current exception and runs the turn-reset hook.
void contain_current_exception() noexcept;

// The turn-reset hook's slot, set once per process (later sets are ignored; an empty function is
// never set). zun_spec's turn-reset functions are its interface.
void set_turn_reset(std::function<void()> hook);
bool turn_reset_set() noexcept;
void run_turn_reset();
}  // namespace detail

template <class F, class R = std::invoke_result_t<F&>>
requires(std::is_void_v<R> || std::is_default_constructible_v<R>) R ffi_guard(F&& body)
noexcept {
  try {
    if constexpr (std::is_void_v<R>) {
      body();
    } else {
      return body();
    }
  } catch (...) {
    detail::contain_current_exception();
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace zun_process
