#include <zun/set_once.hpp>
#include <zun_spec/turn_reset.hpp>

namespace zun_spec {

namespace {

// Set once and never freed: guards at C boundaries may still run while the process exits.
constinit zun::SetOnce<std::function<void()>> g_hook;

}  // namespace

void install_turn_reset_hook(std::function<void()> hook) {
  if (!hook) return;
  g_hook.set(std::move(hook));
}

bool turn_reset_hook_installed() noexcept {
  return g_hook.is_set();
}

void run_turn_reset_hook() {
  if (std::function<void()>* hook = g_hook.get()) (*hook)();
}

}  // namespace zun_spec
