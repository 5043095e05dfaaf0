#pragma once

// The window's status state as the installed tree shows it: the application's status item (the
// tray icon with its menu). The window activation publishes it once the window's tree is
// installed, so that a status item requested before the tree existed reaches the toolkit.

namespace zun_core::status {

// Hands the stored status item, when the application has one, to the installed tree, then
// flushes; nothing but the flush without one. A broken rule without an installed tree.
void publish_status();

}  // namespace zun_core::status
