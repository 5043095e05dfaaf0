#pragma once

// The GTK backend's navigation key store: navigation state views keep across runs goes to the
// preference store, each key under "zun.nav." followed by the key.

namespace zun_toolkit_gtk {

// Installs the store with zun_core::nav::set_key_store, replacing an earlier one. The launch code
// calls it when no key store is installed yet.
void install_nav_key_store();

}  // namespace zun_toolkit_gtk
