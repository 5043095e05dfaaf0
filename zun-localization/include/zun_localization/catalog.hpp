#pragma once

// Message catalogs and lookup. Every user-interface text is a Fluent message named by a catalog
// key and looked up in the current locale through a fixed chain of fallbacks: the application's
// catalogs in the locale, then in the application's default locale, then the framework's core
// catalog in the locale, then in "en". A key that no catalog holds shows as "⟨key⟩".
//
// Three kinds of catalog exist: the core catalog, built in, in seven languages; the application's
// catalogs, installed once at start-up (locale.hpp); and scoped catalogs, which a library declares
// under a name of its own and which are registered on their first use.
//
// All state is per thread: a thread's first lookup builds its state (the core catalogs parsed and
// the locale Signal created under the reactive root owner). Lookups never fail towards the caller.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun_localization/fluent.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_localization {

// A language tag ("en", "fr", "zh") and an FTL source. Lists of catalogs are ordered.
struct Catalog {
  std::string_view tag;
  std::string_view source;
};

// The framework's own catalogs, in this order: en, fr, es, de, ja, zh (Simplified Chinese), ar.
std::span<const Catalog> core_catalogs();

// A library's own catalogs, declared as static data and known by its identity (its address):
// two descriptors with equal contents are two catalogs. Keys of the form "name::key" reach it.
// A descriptor made at run time is held by shared ownership instead (see register_scoped_catalog).
struct ScopedCatalog {
  std::string_view name;
  std::string_view default_locale;
  std::span<const Catalog> catalogs;
};

// A handle on a descriptor that lives for the whole program (static data); it owns nothing.
std::shared_ptr<const ScopedCatalog> static_catalog(const ScopedCatalog& catalog);

// One named argument of a lookup. Signals are read when the lookup runs (a tracked read), not
// when the argument is made.
struct MessageArg {
  using Value = std::variant<std::string, double, zun_reactive::Signal<std::string>,
                             zun_reactive::Signal<std::int64_t>, zun_reactive::Signal<double>>;
  std::string name;
  Value value;
};

// The bundles of a list of catalogs, under their tags exactly as the catalogs gave them.
class CatalogSet {
 public:
  const FluentBundle* find(std::string_view tag) const;
  bool empty() const noexcept { return bundles_.empty(); }
  std::size_t size() const noexcept { return bundles_.size(); }
  // Inserts a bundle; one already under the tag is replaced.
  void insert(std::string tag, std::unique_ptr<FluentBundle> bundle);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  std::unordered_map<std::string, std::unique_ptr<FluentBundle>, Hash, std::equal_to<>> bundles_;
};

// Builds a set: per catalog a bundle for the tag's language identifier ("en" when the tag is not
// one), with the number formatter hook and NUMBER and DATETIME. A source with syntax errors is
// reported as the warning "zun-localization: {tag}: {n} syntax error(s)" (target
// zun_localization); its good messages serve all the same. A message id defined twice keeps its
// first definition, and a later catalog with the same tag replaces an earlier one.
CatalogSet build_catalog_set(std::span<const Catalog> catalogs);

struct LocalizationState {
  // "en" until the application installs its catalogs.
  std::string app_default_locale = "en";
  // One entry per scoped catalog used on this thread, in order of first use. An entry keeps a
  // shared descriptor alive, so that its identity and name stay valid as long as the entry.
  std::vector<std::pair<std::shared_ptr<const ScopedCatalog>, CatalogSet>> scoped;
  CatalogSet app;
  CatalogSet core;
  // The current locale tag.
  zun_reactive::Signal<std::string> locale;
  // Formatting buffers kept between lookups, so that a lookup allocates only its result.
  mutable std::vector<std::string> spare_buffers;
};

// The thread's state, created on first use: the initial locale is ZUN_LOCALE with "_" read as "-"
// (when set and valid UTF-8), else "en".
zun::GuardedCell<LocalizationState>& ensure_state();

// The key's message in the current locale (a tracked read of the locale Signal, so a reactive
// computation that calls it runs again when the locale changes).
std::string tr(std::string_view key);
// The key's message in the given locale, formatted with the arguments.
std::string tr_args(std::string_view locale, std::string_view key,
                    std::span<const MessageArg> args = {});
// The key looked up in one scoped catalog only (registered on first use): its set in the locale,
// then in its default locale; "⟨name::key⟩" when neither has it.
std::string tr_in_catalog(const ScopedCatalog& catalog, std::string_view locale,
                          std::string_view key, std::span<const MessageArg> args = {});
// The chain behind tr and tr_args. A key "scope::key" goes to the registered scoped catalog of
// that name ("⟨scope::key⟩" when there is none); a locale ending in "-XA" is the pseudo-locale.
std::string translate(std::string_view locale, std::string_view key,
                      std::span<const MessageArg> args = {});

// The bundle for a locale in one set (the whole locale, the locale without "-u-..." extensions,
// its language, then the Chinese script aliases), asked for the key; none when the set has no
// bundle for the locale or that bundle lacks the message. Keys "msg.attr" name attributes.
std::optional<std::string> select_bundle(const CatalogSet& set, std::string_view locale,
                                         std::string_view key, const FluentArgs* args);

// The pseudo-locale's accents: the vowels AEIOUY and aeiouy become ÁÉÍÓÚÝ and áéíóúý.
std::string pseudo_localize(std::string_view text);

// A copy without U+2068 FIRST STRONG ISOLATE and U+2069 POP DIRECTIONAL ISOLATE.
std::string strip_isolation_marks(std::string_view text);

// Makes sure a scoped catalog has its set on this thread. A static descriptor may be named by
// reference; one made at run time is handed over shared, and the thread's state keeps it.
void register_scoped_catalog(const ScopedCatalog& catalog);
void register_scoped_catalog(std::shared_ptr<const ScopedCatalog> catalog);

}  // namespace zun_localization
