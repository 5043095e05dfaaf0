#pragma once

// Localized texts bound to the reactive runtime. A LocalizedText names a message; rendering it
// reads the locale Signal with tracking, so every effect or memo that rendered a text runs again
// when the interface changes language, and the text a view shows follows the locale without
// further code. Also installs the application's catalogs at launch and derives the writing
// direction from the locale chosen then.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_localization/catalog.hpp>

namespace zun_localization_ui {

struct LocalizedText {
  // The message key (the framework's own keys start with "zun_").
  std::string key;
  // Named arguments; signals among them are read each time the text is rendered.
  std::vector<zun_localization::MessageArg> arguments;
  // A catalog of its own, kept alive by the text (zun_localization::static_catalog for a static
  // descriptor); null means the application's catalogs with the usual fallbacks.
  std::shared_ptr<const zun_localization::ScopedCatalog> catalog;
};

// A text for a key, with no arguments and no catalog of its own.
LocalizedText text(std::string_view key);

// The message in the current locale; a tracked read of the locale Signal.
std::string lookup_tracked(const LocalizedText& text);

// A live text that renders the LocalizedText each time it is read.
zun_core::TextValue localized(LocalizedText text);

// Hands the application's catalogs and source locale to the localisation, which chooses the
// locale, then stores whether that locale is written right to left as the thread's direction
// flag. Called once at start-up, after the system's preferred languages were handed over.
void install_app_catalogs(std::string_view source_locale,
                          std::span<const zun_localization::Catalog> catalogs);

}  // namespace zun_localization_ui
