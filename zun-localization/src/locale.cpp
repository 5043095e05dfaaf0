/*
 * Keeps the system's language list and picks the locale the application starts with. Installing
 * app catalogs stores them in the shared state, takes candidates from ZUN_LOCALE or else the
 * system list, negotiates them against the catalogs and publishes the result through the locale
 * signal. System languages therefore have to be set before the catalogs are installed to influence
 * that choice.
 */
#include <algorithm>
#include <cstdlib>
#include <utility>

#include <zun/guarded_cell.hpp>
#include <zun/text.hpp>
#include <zun/thread_slot.hpp>
#include <zun_localization/locale.hpp>

namespace zun_localization {

namespace {

// The system language list lives in a cell of its own beside the localisation state; none once
// it is gone at thread exit.
zun::GuardedCell<std::vector<std::string>>* languages_cell() {
  return zun::ThreadSlot<zun::GuardedCell<std::vector<std::string>>, struct SystemLanguages>::get();
}

std::optional<std::string> env_locale() {
  const char* env = std::getenv("ZUN_LOCALE");
  // A value that is not UTF-8 counts as unset, while an empty one still counts as set.
  if (env == nullptr || !zun::utf8::is_valid(env)) return std::nullopt;
  return std::string(env);
}

}  // namespace

void set_system_languages(std::span<const std::string> tags) {
  auto* cell = languages_cell();
  if (!cell) return;
  auto list = cell->write();
  for (const std::string& tag : tags) {
    if (std::find(list->begin(), list->end(), tag) == list->end()) list->push_back(tag);
  }
}

std::vector<std::string> system_languages() {
  auto* cell = languages_cell();
  if (!cell) return {};
  return *cell->read();
}

void set_app_catalogs(std::string_view default_locale, std::span<const Catalog> catalogs) {
  CatalogSet set = build_catalog_set(catalogs);
  zun::GuardedCell<LocalizationState>& cell = ensure_state();
  // Receives the old catalogs so that they are destroyed only after the write guard is released.
  CatalogSet replaced;
  zun_reactive::Signal<std::string> signal;
  {
    auto st = cell.write();
    replaced = std::move(st->app);
    st->app = std::move(set);
    st->app_default_locale = std::string(default_locale);
    signal = st->locale;
  }
  std::vector<std::string> candidates;
  // A valid ZUN_LOCALE replaces the system list entirely; if it matches nothing, the default
  // locale is used.
  if (std::optional<std::string> env = env_locale()) {
    candidates.push_back(std::move(*env));
  } else {
    candidates = system_languages();
  }
  std::optional<std::string> chosen;
  {
    auto st = cell.read();
    chosen = negotiate_locale(candidates, st->app.empty() ? st->core : st->app);
  }
  // Set with no guard held, so that whatever reacts to the signal can access the state.
  signal.set(chosen ? std::move(*chosen) : std::string(default_locale));
}

zun_reactive::Signal<std::string> locale_signal() {
  return ensure_state().read()->locale;
}

std::optional<std::string> negotiate_locale(std::span<const std::string> candidates,
                                            const CatalogSet& set) {
  // "fr_CA" becomes "fr-CA" and matches a catalog for "fr-CA" or "fr"; the normalised candidate is
  // returned, not the catalog's tag.
  for (const std::string& candidate : candidates) {
    std::string c = candidate;
    std::replace(c.begin(), c.end(), '_', '-');
    std::string_view v = c;
    if (set.find(v) || set.find(v.substr(0, v.find("-u-"))) || set.find(v.substr(0, v.find('-')))) {
      return c;
    }
    if (c.size() > 2 && v.ends_with("-XA")) return c;
  }
  return std::nullopt;
}

}  // namespace zun_localization
