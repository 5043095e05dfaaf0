/*
 * Turns a message key, a locale tag and arguments into display text, from per-thread state that
 * ensure_state builds on first use. tr reads the locale Signal and passes on to translate, which
 * sends a "scope::key" to scoped_lookup and any other key through the app and then the core
 * catalogs. Both routes convert the arguments, strip a pseudo-locale mark, format into a spare
 * buffer and return a copy, or the key in brackets when no bundle has it. Registering a scoped
 * catalog writes to the same state, so lookups do it before they take their read guard.
 */
#include <cstdlib>
#include <utility>

#include <zun/log.hpp>
#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun/thread_slot.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_localization/format.hpp>
#include <zun_localization/langid.hpp>

namespace zun_localization {

namespace {

// The thread's localisation state, and whether its set-up has finished.
struct StateSlot {
  zun::GuardedCell<LocalizationState> cell;
  bool ready = false;
};
using Slot = zun::ThreadSlot<StateSlot>;

// Lets the lookups answer with a marker during thread exit, where ensure_state would panic.
bool state_gone() {
  return Slot::state() == zun::SlotState::kDestroyed;
}

constexpr std::string_view kPseudoSuffix = " \u30FB\u30ED\u30F3\u30B0";  // " ・ロング"

std::string missing_marker(std::string_view key) {
  std::string out;
  // Each bracket takes three bytes in UTF-8, hence the 6.
  out.reserve(key.size() + 6);
  out += "\u27E8";
  out += key;
  out += "\u27E9";
  return out;
}

// Only a starting value for the Signal, not matched against any catalog: "fr_CA" becomes "fr-CA"
// even if no French bundle exists, and the lookups then fall back.
std::string initial_locale() {
  const char* env = std::getenv("ZUN_LOCALE");
  if (env == nullptr || !zun::utf8::is_valid(env)) return "en";
  std::string locale(env);
  for (char& c : locale) {
    if (c == '_') c = '-';
  }
  return locale;
}

// Lookup buffers: a lookup formats into a kept buffer and copies out exactly its result.
std::string take_buffer(const LocalizationState& st) {
  if (st.spare_buffers.empty()) return std::string();
  std::string buf = std::move(st.spare_buffers.back());
  st.spare_buffers.pop_back();
  // Clearing drops the old text, since format_in_set appends to whatever the buffer holds.
  buf.clear();
  return buf;
}

void give_buffer(const LocalizationState& st, std::string buf) {
  // Bounds what a thread keeps: at most four buffers, and none that one huge message has grown
  // past 64 KiB.
  if (st.spare_buffers.size() < 4 && buf.capacity() <= 64 * 1024) {
    st.spare_buffers.push_back(std::move(buf));
  }
}

FluentArgs convert_args(std::span<const MessageArg> args) {
  FluentArgs out;
  for (const MessageArg& a : args) {
    FluentValue v = std::visit(
        [](const auto& value) -> FluentValue {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string>) {
            // Refers to the caller's text, so the arguments must outlive the FluentArgs made here.
            // The text of a Signal comes from a temporary and goes through FluentValue::string
            // instead.
            return FluentValue::borrowed(value);
          } else if constexpr (std::is_same_v<T, double>) {
            return FluentValue(value);
          } else if constexpr (std::is_same_v<T, zun_reactive::Signal<std::string>>) {
            return FluentValue::string(value.get());
          } else if constexpr (std::is_same_v<T, zun_reactive::Signal<std::int64_t>>) {
            // A double holds integers exactly only up to 2^53; larger counts are rounded.
            return FluentValue(static_cast<double>(value.get()));
          } else {
            return FluentValue(value.get());
          }
        },
        a.value);
    out.set(a.name, std::move(v));
  }
  return out;
}

// Tries the tag from most to least specific: "en-US-u-hc-h12" looks for itself, then "en-US", then
// "en". The Chinese script aliases come last, so a set with a plain "zh" bundle answers "zh-Hant"
// with that one and reaches "zh-TW" only without it.
const FluentBundle* find_bundle(const CatalogSet& set, std::string_view locale) {
  if (const FluentBundle* b = set.find(locale)) return b;
  std::string_view base = locale.substr(0, locale.find("-u-"));
  if (const FluentBundle* b = set.find(base)) return b;
  if (const FluentBundle* b = set.find(locale.substr(0, locale.find('-')))) return b;
  if (base == "zh-SG" || base == "zh-Hans" || base == "zh-Hans-CN") return set.find("zh-CN");
  if (base == "zh-Hant" || base == "zh-Hant-TW") return set.find("zh-TW");
  return nullptr;
}

// Formats the key with the set's bundle for the locale, appending to `out`; false when there is
// no bundle for the locale or it lacks the message.
bool format_in_set(const CatalogSet& set, std::string_view locale, std::string_view key,
                   const FluentArgs* args, std::string& out) {
  const FluentBundle* bundle = find_bundle(set, locale);
  if (!bundle) return false;
  // The first dot separates message from attribute: "save.tooltip" is attribute "tooltip" of
  // message "save". Without a dot, substr(0, npos) is the whole key.
  std::size_t dot = key.find('.');
  const ast::Message* msg = bundle->message(key.substr(0, dot));
  if (!msg) return false;
  const ast::Pattern* pattern = nullptr;
  if (dot == std::string_view::npos) {
    if (msg->value) pattern = &*msg->value;
  } else {
    std::string_view attr = key.substr(dot + 1);
    for (const ast::Attribute& a : msg->attributes) {
      if (a.id == attr) {
        pattern = &a.value;
        break;
      }
    }
  }
  // A message without a value, or without the attribute asked for, counts as not found. Nothing
  // has been appended on any false return, so callers can chain attempts into one buffer.
  if (!pattern) return false;
  bundle->format_pattern(*pattern, args, out, nullptr);
  return true;
}

// Splits off the pseudo-locale suffix: "en-XA" looks up "en" and marks the result.
bool take_pseudo_mark(std::string_view& locale) {
  if (locale.size() > 2 && locale.ends_with("-XA")) {
    locale.remove_suffix(3);
    return true;
  }
  return false;
}

std::string finish(std::string_view formatted, bool pseudo) {
  if (!pseudo) return std::string(formatted);
  std::string out = pseudo_localize(formatted);
  out += kPseudoSuffix;
  return out;
}

// Identity is the catalog's address, not its name; two catalogs of the same name are separate
// entries.
const CatalogSet* scoped_set(const LocalizationState& st, const ScopedCatalog* catalog) {
  for (const auto& [key, set] : st.scoped) {
    if (key.get() == catalog) return &set;
  }
  return nullptr;
}

std::string scoped_lookup(const ScopedCatalog& catalog, std::string_view locale,
                          std::string_view key, std::span<const MessageArg> args) {
  // Must come before the read guard below, because a first registration takes the write guard.
  register_scoped_catalog(catalog);
  FluentArgs fargs = convert_args(args);
  const bool pseudo = take_pseudo_mark(locale);
  auto st = ensure_state().read();
  const CatalogSet* set = scoped_set(*st, &catalog);
  std::string buf = take_buffer(*st);
  // Falls back only to the catalog's own default locale, never to the app or core sets. The `set`
  // pointer points into the guarded state and is used only while `st` is held.
  bool found = set && (format_in_set(*set, locale, key, &fargs, buf) ||
                       format_in_set(*set, catalog.default_locale, key, &fargs, buf));
  std::string result;
  if (found) {
    result = finish(buf, pseudo);
  } else {
    std::string full(catalog.name);
    full += "::";
    full += key;
    result = missing_marker(full);
  }
  give_buffer(*st, std::move(buf));
  return result;
}

}  // namespace

const FluentBundle* CatalogSet::find(std::string_view tag) const {
  auto it = bundles_.find(tag);
  return it == bundles_.end() ? nullptr : it->second.get();
}

void CatalogSet::insert(std::string tag, std::unique_ptr<FluentBundle> bundle) {
  // A later bundle with the same tag replaces the earlier one whole; their messages are not
  // merged, and pointers from find to the old bundle dangle.
  bundles_.insert_or_assign(std::move(tag), std::move(bundle));
}

CatalogSet build_catalog_set(std::span<const Catalog> catalogs) {
  CatalogSet set;
  for (const Catalog& catalog : catalogs) {
    std::optional<LanguageIdentifier> id = LanguageIdentifier::parse(catalog.tag);
    // Affects formatting only: the bundle gets English conventions but is still stored under the
    // catalog's own tag.
    if (!id) id = LanguageIdentifier::parse("en");
    auto bundle = std::make_unique<FluentBundle>(std::move(*id));
    install_formatting(*bundle);
    ParseResult parsed = parse_ftl(catalog.source);
    if (!parsed.errors.empty()) {
      ZUN_LOG_WARN("zun_localization", "zun-localization: {}: {} syntax error(s)", catalog.tag,
                   parsed.errors.size());
    }
    // A clash of ids keeps the first definition; the clash needs no word.
    (void)bundle->add_resource(std::move(parsed.resource));
    // Stored even after syntax errors, with whatever entries the parser could deliver.
    set.insert(std::string(catalog.tag), std::move(bundle));
  }
  return set;
}

zun::GuardedCell<LocalizationState>& ensure_state() {
  // A slot can exist before its contents are written, so `ready` is checked as well as the
  // pointer.
  if (StateSlot* slot = Slot::try_get(); slot && slot->ready) return slot->cell;
  constexpr const char* kGone =
      "zun-localization: the localisation state of this thread was already destroyed";
  if (state_gone()) zun::panic(kGone);
  std::string locale = initial_locale();
  CatalogSet core = build_catalog_set(core_catalogs());
  zun_reactive::Signal<std::string> signal =
      zun_reactive::create_signal(zun_reactive::root_owner(), std::move(locale));
  // Built after the reactive runtime the signal lives in, so it goes first at thread exit.
  StateSlot* slot = Slot::get();
  if (!slot) zun::panic(kGone);
  if (slot->ready) return slot->cell;  // made meanwhile by a lookup from inside the set-up
  {
    auto st = slot->cell.write();
    st->core = std::move(core);
    st->locale = signal;
  }
  // Set last, after the write guard is released, so that no caller is handed a cell without its
  // core catalogs and Signal.
  slot->ready = true;
  return slot->cell;
}

std::string tr(std::string_view key) {
  if (state_gone()) return missing_marker(key);
  // Copies the Signal handle; the temporary read guard ends with this statement, so the Signal is
  // read and translate runs without it.
  zun_reactive::Signal<std::string> signal = ensure_state().read()->locale;
  std::string locale = signal.get();
  return translate(locale, key, {});
}

std::string tr_args(std::string_view locale, std::string_view key,
                    std::span<const MessageArg> args) {
  if (state_gone()) return missing_marker(key);
  return translate(locale, key, args);
}

std::string tr_in_catalog(const ScopedCatalog& catalog, std::string_view locale,
                          std::string_view key, std::span<const MessageArg> args) {
  if (state_gone()) {
    std::string full(catalog.name);
    full += "::";
    full += key;
    return missing_marker(full);
  }
  return scoped_lookup(catalog, locale, key, args);
}

std::string translate(std::string_view locale, std::string_view key,
                      std::span<const MessageArg> args) {
  zun::GuardedCell<LocalizationState>& cell = ensure_state();
  // The last "::" splits, so "a::b::title" is key "title" in scope "a::b".
  std::size_t sep = key.rfind("::");
  if (sep != std::string_view::npos) {
    std::string_view scope = key.substr(0, sep);
    const ScopedCatalog* found = nullptr;
    {
      // The guard is confined to this block because scoped_lookup goes through registration again.
      // The first registered catalog with the name wins.
      auto st = cell.read();
      for (const auto& [catalog, set] : st->scoped) {
        if (catalog->name == scope) {
          found = catalog.get();
          break;
        }
      }
    }
    if (!found) return missing_marker(key);
    return scoped_lookup(*found, locale, key.substr(sep + 2), args);
  }
  FluentArgs fargs = convert_args(args);
  const bool pseudo = take_pseudo_mark(locale);
  auto st = cell.read();
  std::string buf = take_buffer(*st);
  // The app's default language comes before the core catalogs: with locale "fr", an app message
  // that exists only in the default language is shown in that language even if the core has a
  // French one.
  bool found = format_in_set(st->app, locale, key, &fargs, buf) ||
               format_in_set(st->app, st->app_default_locale, key, &fargs, buf) ||
               format_in_set(st->core, locale, key, &fargs, buf) ||
               format_in_set(st->core, "en", key, &fargs, buf);
  std::string result = found ? finish(buf, pseudo) : missing_marker(key);
  give_buffer(*st, std::move(buf));
  return result;
}

// One set and one locale, with no default-locale fallback and no pseudo-locale handling; nullopt
// leaves the next step to the caller.
std::optional<std::string> select_bundle(const CatalogSet& set, std::string_view locale,
                                         std::string_view key, const FluentArgs* args) {
  std::string out;
  if (!format_in_set(set, locale, key, args, out)) return std::nullopt;
  return out;
}

std::shared_ptr<const ScopedCatalog> static_catalog(const ScopedCatalog& catalog) {
  // The aliasing constructor with an empty owner gives a non-null pointer whose use_count is 0. It
  // keeps nothing alive, so the catalog must outlive the thread's state; the zero count is also
  // how registration recognises an unowned entry.
  return std::shared_ptr<const ScopedCatalog>(std::shared_ptr<void>(), &catalog);
}

void register_scoped_catalog(const ScopedCatalog& catalog) {
  register_scoped_catalog(static_catalog(catalog));
}

void register_scoped_catalog(std::shared_ptr<const ScopedCatalog> catalog) {
  zun::GuardedCell<LocalizationState>& cell = ensure_state();
  // The temporary read guard ends with the condition, before the write guard is taken in the body.
  if (scoped_set(*cell.read(), catalog.get())) {
    // Named by reference first and shared now: the entry takes the ownership.
    if (catalog.use_count() == 0) return;
    auto st = cell.write();
    for (auto& entry : st->scoped) {
      if (entry.first.get() == catalog.get() && entry.first.use_count() == 0)
        entry.first = std::move(catalog);
    }
    return;
  }
  // Parsing happens with no guard held, so the entry is looked up once more under the write guard
  // to avoid a duplicate.
  CatalogSet set = build_catalog_set(catalog->catalogs);
  auto st = cell.write();
  if (scoped_set(*st, catalog.get())) return;
  st->scoped.emplace_back(std::move(catalog), std::move(set));
}

// Works byte by byte: the vowels are ASCII and no byte of a multi-byte UTF-8 character is, so
// other scripts pass through whole. "Menu" becomes "Ménú". The two tables must stay in the same
// order, as the index into one is used in the other.
std::string pseudo_localize(std::string_view text) {
  static constexpr std::string_view kVowels = "AEIOUYaeiouy";
  static constexpr std::string_view kAccented[] = {
      "\u00C1", "\u00C9", "\u00CD", "\u00D3", "\u00DA", "\u00DD",
      "\u00E1", "\u00E9", "\u00ED", "\u00F3", "\u00FA", "\u00FD",
  };
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (char c : text) {
    std::size_t i = kVowels.find(c);
    if (i == std::string_view::npos) {
      out.push_back(c);
    } else {
      out += kAccented[i];
    }
  }
  return out;
}

std::string strip_isolation_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Matches the UTF-8 bytes of U+2068 and U+2069, the marks around inserted values. The length
    // test leaves a sequence cut off at the end of the text as it is.
    if (i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x81' &&
        (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // Skips two bytes here and the third by the loop's own increment.
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace zun_localization
