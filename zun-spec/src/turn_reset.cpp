#include <atomic>
#include <mutex>

#include <zun_spec/turn_reset.hpp>

namespace zun_spec {

namespace {

// Set once and never freed: guards at C boundaries may still run while the process exits.
std::atomic<std::function<void()>*> g_hook{nullptr};
std::once_flag g_hook_once;

}  // namespace

void install_turn_reset_hook(std::function<void()> hook) {
  if (!hook) return;
  std::call_once(g_hook_once, [&] {
    g_hook.store(new std::function<void()>(std::move(hook)), std::memory_order_release);
  });
}

bool turn_reset_hook_installed() noexcept {
  return g_hook.load(std::memory_order_acquire) != nullptr;
}

void run_turn_reset_hook() {
  if (std::function<void()>* hook = g_hook.load(std::memory_order_acquire)) (*hook)();
}

}  // namespace zun_spec
