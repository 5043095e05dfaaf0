#pragma once

// The one trampoline for every entry from C (GLib and GTK callbacks, idle and timeout sources,
// thread entry points): nothing may unwind through a C frame. The guard runs the body; a failure
// that escapes it is contained: its message is logged at error level under the target
// "zun_process::ffi_guard" as "panic contained at an FFI boundary: {}", the turn-reset hook runs
// when one is installed, and the guard answers the body's default result (FALSE to GTK).
// Nothing that the body changed before the failure is rolled back.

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
