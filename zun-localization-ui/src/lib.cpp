/*
 * Connects message lookup to the reactive locale. Each rendering reads the locale signal first,
 * then asks either the text's own catalog or the application's chain, and live texts repeat this
 * on every read.
 */
#include <memory>
#include <utility>

#include <zun_core/appearance.hpp>
#include <zun_localization/locale.hpp>
#include <zun_localization_ui/lib.hpp>

namespace zun_localization_ui {

LocalizedText text(std::string_view key) {
  return LocalizedText{std::string(key), {}, nullptr};
}

std::string lookup_tracked(const LocalizedText& text) {
  // Read ahead of the branch, so that both paths subscribe the running computation.
  std::string locale = zun_localization::locale_signal().get();
  if (text.catalog) {
    // Registered shared, so that the thread's entry for it never outlives the descriptor.
    zun_localization::register_scoped_catalog(text.catalog);
    return zun_localization::tr_in_catalog(*text.catalog, locale, text.key, text.arguments);
  }
  return zun_localization::tr_args(locale, text.key, text.arguments);
}

zun_core::TextValue localized(LocalizedText text) {
  return zun_core::TextValue::live(std::make_shared<std::function<std::string()>>(
      [text = std::move(text)] { return lookup_tracked(text); }));
}

void install_app_catalogs(std::string_view source_locale,
                          std::span<const zun_localization::Catalog> catalogs) {
  zun_localization::set_app_catalogs(source_locale, catalogs);
  // This must follow set_app_catalogs, which chooses the locale. The untracked read keeps a
  // surrounding computation from subscribing.
  std::string locale = zun_localization::locale_signal().get_untracked();
  zun_core::set_rtl_cached(zun_core::is_rtl_language(locale));
}

}  // namespace zun_localization_ui
