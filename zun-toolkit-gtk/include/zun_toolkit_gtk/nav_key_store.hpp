#pragma once

// The GTK backend's navigation key store: navigation state views keep across runs goes to the
// preference store, each key under "zun.nav." followed by the key.

#include <optional>
#include <string>
#include <string_view>

namespace zun_toolkit_gtk {

// Installs the store with zun_core::nav::set_key_store, replacing an earlier one. The launch code
// calls it when no key store is installed yet.
void install_nav_key_store();

// The store's two operations: the preference "zun.nav.<key>", read and written.
std::optional<std::string> nav_key_store_load(std::string_view key);
void nav_key_store_save(std::string_view key, std::string_view value);

}  // namespace zun_toolkit_gtk
