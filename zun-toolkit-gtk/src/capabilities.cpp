// The capability answers of the GTK backend.

#include <atomic>

#include <zun_spec/capabilities.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/capabilities.hpp>

namespace zun_toolkit_gtk {

namespace {

// Constant initialisation makes the null value hold before any dynamic initialiser runs.
constinit std::atomic<StatusItemSupportHook> g_status_item_hook{nullptr};

}  // namespace

void set_status_item_support_hook(StatusItemSupportHook hook) {
  g_status_item_hook.store(hook, std::memory_order_release);
}

std::uint8_t capability_support(std::uint8_t capability) {
  if (capability == static_cast<std::uint8_t>(zun_spec::Cap::StatusItem)) {
    // Acquire pairs with the release store, so whatever was written before the hook was set is
    // visible to it. Without a hook the answer is 2, as for other capabilities.
    StatusItemSupportHook hook = g_status_item_hook.load(std::memory_order_acquire);
    return hook != nullptr ? hook() : 2;
  }
  return 2;
}

std::uint8_t GtkBackend::capability_support(std::uint8_t capability) {
  return zun_toolkit_gtk::capability_support(capability);
}

}  // namespace zun_toolkit_gtk
