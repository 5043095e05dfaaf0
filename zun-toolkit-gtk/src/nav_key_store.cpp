// The navigation key store over the preference store.

#include <memory>

#include <zun_core/nav.hpp>
#include <zun_part_preferences/file.hpp>
#include <zun_toolkit_gtk/nav_key_store.hpp>

namespace zun_toolkit_gtk {
namespace {

std::string store_key(std::string_view key) {
  std::string full = "zun.nav.";
  full += key;
  return full;
}

class PreferencesKeyStore final : public zun_core::nav::NavKeyStore {
 public:
  std::optional<std::string> load(std::string_view key) override { return nav_key_store_load(key); }
  void save(std::string_view key, std::string_view value) override {
    nav_key_store_save(key, value);
  }
};

}  // namespace

std::optional<std::string> nav_key_store_load(std::string_view key) {
  return zun_part_preferences::get(store_key(key));
}

void nav_key_store_save(std::string_view key, std::string_view value) {
  zun_part_preferences::set(store_key(key), value);
}

void install_nav_key_store() {
  zun_core::nav::set_key_store(std::make_shared<PreferencesKeyStore>());
}

}  // namespace zun_toolkit_gtk
