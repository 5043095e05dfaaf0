// The navigation key store over the preference store.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <zun_core/nav.hpp>
#include <zun_part_preferences/file.hpp>
#include <zun_toolkit_gtk/nav_key_store.hpp>

namespace zun_toolkit_gtk {
namespace {

class PreferencesKeyStore final : public zun_core::nav::NavKeyStore {
 public:
  std::optional<std::string> load(std::string_view key) override {
    return zun_part_preferences::get(store_key(key));
  }
  void save(std::string_view key, std::string_view value) override {
    zun_part_preferences::set(store_key(key), value);
  }

 private:
  static std::string store_key(std::string_view key) {
    std::string full = "zun.nav.";
    full += key;
    return full;
  }
};

}  // namespace

void install_nav_key_store() {
  zun_core::nav::set_key_store(std::make_shared<PreferencesKeyStore>());
}

}  // namespace zun_toolkit_gtk
