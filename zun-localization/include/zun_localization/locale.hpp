#pragma once

// Locale choice. The user-interface locale is one text, a language tag such as "en" or "fr-CA",
// held in the thread's locale Signal. At start-up the application hands over its catalogs and its
// default locale, and the locale is negotiated from ZUN_LOCALE or, when that is unset, from the
// system's preferred languages, against the catalogs that exist. Afterwards anyone holding the
// Signal can read the locale, follow it reactively or write a new tag into it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zun_localization/catalog.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_localization {

// Appends the tags (most preferred first) that the thread's system language list does not hold
// yet, in the order given.
void set_system_languages(std::span<const std::string> tags);
// A copy of the thread's system language list.
std::vector<std::string> system_languages();

// Installs the application's catalogs and default locale in place of earlier ones, negotiates the
// locale and writes it into the locale Signal (which notifies its readers even when the text is
// the one it held). Candidates: ZUN_LOCALE alone when it is set and valid UTF-8, else the system
// language list; the default locale when none is accepted.
void set_app_catalogs(std::string_view default_locale, std::span<const Catalog> catalogs);

// The handle of the thread's locale Signal.
zun_reactive::Signal<std::string> locale_signal();

// The first candidate (with "_" read as "-") whose whole text, text before "-u-" or language part
// is a tag of the set, or that ends in "-XA" (the pseudo-locale); returned whole, as normalised.
std::optional<std::string> negotiate_locale(std::span<const std::string> candidates,
                                            const CatalogSet& set);

}  // namespace zun_localization
