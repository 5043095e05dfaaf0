#pragma once

// What the GTK backend can do, as the tree's capability query asks it (support levels: 0 native,
// 1 emulated, 2 unsupported). The answer of StatusItem (85) depends on the session bus at the
// time of the question; the check is registered by the window shell when the backend is made,
// so that the answer comes from the one place that talks to the bus.

#include <cstdint>

namespace zun_toolkit_gtk {

// Answers the support level of StatusItem: 0 when a tray is available, 2 otherwise.
using StatusItemSupportHook = std::uint8_t (*)();

// Installs the check in place of the earlier one; null removes it. Safe from any thread.
void set_status_item_support_hook(StatusItemSupportHook hook);

// The support level of a capability by number: StatusItem through the registered check (2 while
// none is registered); every other capability 2 for now.
std::uint8_t capability_support(std::uint8_t capability);

}  // namespace zun_toolkit_gtk
