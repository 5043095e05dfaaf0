#include <utility>

#include <zun_process/ffi_guard.hpp>
#include <zun_spec/turn_reset.hpp>

namespace zun_spec {

// The hook lives beside the guard that runs it.

void install_turn_reset_hook(std::function<void()> hook) {
  zun_process::detail::set_turn_reset(std::move(hook));
}

bool turn_reset_hook_installed() noexcept {
  return zun_process::detail::turn_reset_set();
}

void run_turn_reset_hook() {
  zun_process::detail::run_turn_reset();
}

}  // namespace zun_spec
