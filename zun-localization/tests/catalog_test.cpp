/*
 * Checks text lookup end to end: how a locale and key pick a catalog, how arguments are formatted
 * in, and what comes back when nothing is found. Most tests run inside in_fresh_runtime so that
 * catalogs, scoped registrations and the locale set by one test do not reach another. Where the
 * starting locale matters, ScopedEnv fixes ZUN_LOCALE first. A failed tr lookup is expected to
 * give the key between U+27E8 and U+27E9.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>
#include <zun_reactive/effect.hpp>

#include "test_support.hpp"

namespace zun_localization {
namespace {

using testing::in_fresh_runtime;
using testing::kFsi;
using testing::kPdi;
using testing::ScopedEnv;
using zun::log::Level;

// The tail expected after a text that tr_args found under a pseudo-locale; pseudo_localize called
// directly does not add it.
constexpr const char* kSuffix = " \u30FB\u30ED\u30F3\u30B0";

// Only "en" holds app_only_en and greet, so a French lookup of them has to fall back to the
// default locale.
const Catalog kAppCatalogs[] = {
    {"en", "app_title = Zun Editor\napp_only_en = English only\ngreet = Hello {$name}\n"},
    {"fr", "app_title = Éditeur Zun\n"},
};

TEST(Lookup, CoreKeysByLocaleThroughLanguageAndExtensions) {
  // Unset, so that the last check sees the built-in start locale and not the one of the machine
  // running the test.
  ScopedEnv env("ZUN_LOCALE", std::nullopt);
  in_fresh_runtime([] {
    struct Case {
      const char* locale;
      const char* key;
      const char* expected;
    };
    // "fr-CA" and "fr-FR-u-nu-latn" both end at the core's "fr", and "ja-JP.UTF-8" at "ja" because
    // the cut falls at the first '-'. "pt" and the empty locale have no core catalog and get
    // English.
    const Case cases[] = {
        {"fr", "zun_cancel", "Annuler"},
        {"fr-CA", "zun_cancel", "Annuler"},
        {"fr-FR-u-nu-latn", "zun_cancel", "Annuler"},
        {"pt", "zun_cancel", "Cancel"},
        {"FR", "zun_cancel", "Cancel"},  // tags compare exactly
        {"de", "zun_cancel", "Abbrechen"},
        {"es", "zun_ok", "Aceptar"},
        {"zh-Hant-TW", "zun_cancel", "取消"},  // the core set holds "zh"
        {"ja-JP.UTF-8", "zun_yes", "はい"},
        {"ar-EG", "zun_no", "لا"},
        {"", "zun_close", "Close"},
    };
    for (const Case& c : cases)
      EXPECT_EQ(tr_args(c.locale, c.key), c.expected) << c.locale;
    EXPECT_EQ(tr("zun_cancel"), "Cancel");  // the initial locale is "en"
  });
}

TEST(Lookup, ArgumentsAndSignalsAreReadWhenTheLookupRuns) {
  in_fresh_runtime([] {
    using zun_reactive::create_signal;
    using zun_reactive::root_owner;
    auto name = create_signal(root_owner(), std::string("Zun"));
    auto build = create_signal(root_owner(), std::int64_t{42});
    auto version = create_signal(root_owner(), 1.5);
    // The argument holds the signal itself, not its text at this moment, so the same vector gives
    // "Quill" after name.set below.
    std::vector<MessageArg> args = {{"app", name}};
    EXPECT_EQ(tr_args("en", "zun_about_app", args), "About " + std::string(kFsi) + "Zun" + kPdi);
    name.set("Quill");
    EXPECT_EQ(tr_args("fr", "zun_about_app", args),
              "À propos de " + std::string(kFsi) + "Quill" + kPdi);
    EXPECT_EQ(tr_args("en", "zun_about_build", std::vector<MessageArg>{{"build", build}}),
              "Build " + std::string(kFsi) + "42" + kPdi);
    // German formatting writes a decimal comma: 1.5 becomes "1,5".
    EXPECT_EQ(tr_args("de", "zun_about_version", std::vector<MessageArg>{{"version", version}}),
              "Version " + std::string(kFsi) + "1,5" + kPdi);
    // The later of two arguments with one name wins.
    std::vector<MessageArg> twice = {{"app", std::string("A")}, {"app", std::string("B")}};
    EXPECT_EQ(strip_isolation_marks(tr_args("en", "zun_quit_app", twice)), "Quit B");
    std::vector<MessageArg> number = {{"app", 1234.5}};
    EXPECT_EQ(strip_isolation_marks(tr_args("en", "zun_quit_app", number)), "Quit 1,234.5");

    // An effect that formats with a Signal argument runs again when the argument changes.
    std::vector<std::string> seen;
    // The first run happens at creation and records "Quit Quill"; reading name through args also
    // subscribes the effect to it.
    zun_reactive::create_effect([&seen, args] {
      seen.push_back(strip_isolation_marks(tr_args("en", "zun_quit_app", args)));
    });
    name.set("Zed");
    // Pending effects have to run before seen is compared.
    zun_reactive::flush_effects();
    EXPECT_EQ(seen, (std::vector<std::string>{"Quit Quill", "Quit Zed"}));
  });
}

TEST(Lookup, ReadingADisposedSignalArgumentStops) {
  in_fresh_runtime([] {
    // The signal belongs to a child owner, so disposing that owner ends the signal while args
    // still refers to it.
    zun_reactive::OwnerKey scope = zun_reactive::new_child_owner();
    auto gone = zun_reactive::create_signal(scope, std::string("x"));
    zun_reactive::dispose_owner(scope);
    std::vector<MessageArg> args = {{"app", gone}};
    EXPECT_PANIC_PREFIX(tr_args("en", "zun_about_app", args),
                        "zun-reactive: read of disposed Signal created at ");
    EXPECT_EQ(tr_args("en", "zun_ok"), "OK");  // nothing stays borrowed
  });
}

TEST(Lookup, AppCatalogsComeFirstThenTheDefaultLocaleThenTheCore) {
  ScopedEnv env("ZUN_LOCALE", std::nullopt);
  in_fresh_runtime([] {
    set_app_catalogs("en", kAppCatalogs);
    struct Case {
      const char* locale;
      const char* key;
      const char* expected;
    };
    // Three steps show here. The app's own French answers "fr" with app_title; the app's default
    // answers "de" with app_title, since the app has no German; the core answers "de" with
    // zun_cancel, since no app catalog has that key.
    const Case cases[] = {
        {"fr", "app_title", "Éditeur Zun"},
        {"fr", "app_only_en", "English only"},  // the app's default locale
        {"de", "app_title", "Zun Editor"},
        {"de", "zun_cancel", "Abbrechen"},  // a core key from the core "de" catalog
        {"de", "zun_ok", "OK"},
        {"fr", "zun_cancel", "Annuler"},
        {"pt", "zun_cancel", "Cancel"},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(tr_args(c.locale, c.key), c.expected) << c.locale << " " << c.key;
    }
  });
}

TEST(Lookup, ARegionalCatalogThatLacksAKeyDoesNotFallBackToItsLanguage) {
  in_fresh_runtime([] {
    // The app set offers one catalog per locale: "fr-CA" matches exactly and shuts out "fr", so
    // key b goes on to the default "en". "fr-BE" has no catalog of its own and does reach "fr".
    const Catalog catalogs[] = {
        {"en", "a = en-a\nb = en-b\n"},
        {"fr-CA", "a = ca-a\n"},
        {"fr", "a = fr-a\nb = fr-b\nzun_ok = fr-ok\n"},
    };
    set_app_catalogs("en", catalogs);
    EXPECT_EQ(tr_args("fr-CA", "a"), "ca-a");
    EXPECT_EQ(tr_args("fr-CA", "b"), "en-b");     // not the app's "fr"
    EXPECT_EQ(tr_args("fr-CA", "zun_ok"), "OK");  // core "fr" says OK too
    // The core has no "fr-CA", so there the language "fr" answers.
    EXPECT_EQ(tr_args("fr-CA", "zun_cancel"), "Annuler");
    EXPECT_EQ(tr_args("fr-BE", "b"), "fr-b");
  });
}

TEST(Lookup, PseudoLocaleAccentsFoundTextsAndLeavesMarkersAlone) {
  in_fresh_runtime([] {
    set_app_catalogs("en", kAppCatalogs);
    EXPECT_EQ(tr_args("en-XA", "zun_cancel"), std::string("C\u00E1nc\u00E9l") + kSuffix);
    std::vector<MessageArg> args = {{"app", std::string("Zun")}};
    // Accents go on the argument text as well, while the isolation marks around it stay as they
    // are.
    EXPECT_EQ(tr_args("en-XA", "zun_about_app", args),
              std::string("\u00C1b\u00F3\u00FAt ") + kFsi + "Z\u00FAn" + kPdi + kSuffix);
    // The accented capital already in the French source is kept; only plain vowels and y change.
    EXPECT_EQ(tr_args("fr-XA", "app_title"),
              std::string("\u00C9d\u00EDt\u00E9\u00FAr Z\u00FAn") + kSuffix);
    EXPECT_EQ(tr_args("en-XA", "nope"), "\u27E8nope\u27E9");
    // "-XA" alone is the pseudo-locale over the empty locale: the default locale answers.
    EXPECT_EQ(tr_args("-XA", "app_title"), std::string("Z\u00FAn \u00C9d\u00EDt\u00F3r") + kSuffix);
    // Without the hyphen this is an ordinary unknown tag, so the default locale answers
    // unaccented.
    EXPECT_EQ(tr_args("XA", "app_title"), "Zun Editor");
    // Vowels and y change in both letter cases; x and z pass through.
    EXPECT_EQ(pseudo_localize("AEIOUY aeiouy xyz"),
              "\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD \u00E1\u00E9\u00ED\u00F3\u00FA\u00FD x\u00FDz");
  });
}

const Catalog kScopedCatalogs[] = {
    {"en", "hello = Hello from the widget\nonly_en = Only English\n"},
    {"de", "hello = Hallo vom Widget\n"},
};
const ScopedCatalog kWidgets{"acme::widgets", "en", kScopedCatalogs};
// Same contents at another address, for the identity check below.
const ScopedCatalog kWidgetsCopy{"acme::widgets", "en", kScopedCatalogs};

TEST(Lookup, ScopedCatalogsAnswerOnlyForThemselves) {
  in_fresh_runtime([] {
    struct Case {
      const char* locale;
      const char* key;
      const char* expected;
    };
    // Before registration a scoped key has no catalog.
    EXPECT_EQ(tr_args("en", "acme::widgets::hello"), "\u27E8acme::widgets::hello\u27E9");
    // This direct lookup also registers kWidgets, which is why its keys work through tr_args from
    // here on. The check above therefore has to come first.
    EXPECT_EQ(tr_in_catalog(kWidgets, "de", "hello"), "Hallo vom Widget");
    const Case cases[] = {
        {"de", "acme::widgets::hello", "Hallo vom Widget"},  // the scope is split at the last ::
        {"de", "acme::widgets::only_en", "Only English"},    // the catalog's default locale
        {"de", "acme::widgets::zun_ok", "\u27E8acme::widgets::zun_ok\u27E9"},  // no core fallback
        {"en", "acme::widgets::missing", "\u27E8acme::widgets::missing\u27E9"},
        {"en", "a::b::c", "\u27E8a::b::c\u27E9"},
        {"en", "zun_menu.tooltip", "\u27E8zun_menu.tooltip\u27E9"},
        {"en-XA", "acme::widgets::hello",
         "H\u00E9ll\u00F3 fr\u00F3m th\u00E9 w\u00EDdg\u00E9t \u30FB\u30ED\u30F3\u30B0"},
    };
    for (const Case& c : cases)
      EXPECT_EQ(tr_args(c.locale, c.key), c.expected) << c.key;
    EXPECT_EQ(tr_in_catalog(kWidgets, "fr", "missing"), "\u27E8acme::widgets::missing\u27E9");
    EXPECT_EQ(tr_in_catalog(kWidgets, "en-XA", "missing"), "\u27E8acme::widgets::missing\u27E9");
    // Descriptors are known by identity: an equal copy is a second catalog.
    EXPECT_EQ(tr_in_catalog(kWidgetsCopy, "en", "hello"), "Hello from the widget");
    // One entry each for kWidgets and kWidgetsCopy; registering kWidgets again adds none.
    EXPECT_EQ(ensure_state().read()->scoped.size(), 2u);
    register_scoped_catalog(kWidgets);
    EXPECT_EQ(ensure_state().read()->scoped.size(), 2u);
  });
}

TEST(Lookup, AttributesAndMessagesWithoutValues) {
  in_fresh_runtime([] {
    // An attribute is reached as message.attribute. A message with attributes but no value gives
    // the marker when asked for by its own name.
    const Catalog catalogs[] = {
        {"en", "menu = Menu\n    .tooltip = Open the menu\nattrs-only =\n    .a = A\n"},
    };
    set_app_catalogs("en", catalogs);
    EXPECT_EQ(tr_args("en", "menu.tooltip"), "Open the menu");
    EXPECT_EQ(tr_args("en", "menu.missing"), "\u27E8menu.missing\u27E9");
    EXPECT_EQ(tr_args("en", "attrs-only"), "\u27E8attrs-only\u27E9");
    EXPECT_EQ(tr_args("en", "attrs-only.a"), "A");
    // select_bundle works on a single set, with no default locale and no marker: "en-GB" falls
    // back to "en", but "de" yields nullopt.
    auto set = build_catalog_set(catalogs);
    EXPECT_EQ(select_bundle(set, "en-GB", "menu", nullptr), std::optional<std::string>("Menu"));
    EXPECT_EQ(select_bundle(set, "de", "menu", nullptr), std::nullopt);
  });
}

TEST(CatalogSets, TagsBundlesAndChineseAliases) {
  in_fresh_runtime([] {
    const Catalog catalogs[] = {
        {"en", "m = first en\n"},
        {"en", "m = second en\n"},
        {"zh-CN", "m = simplified\n"},
        {"zh-TW", "m = traditional\n"},
        {"not a tag!", "m = { NUMBER(1234.5) }\n"},
    };
    CatalogSet set = build_catalog_set(catalogs);
    // Five catalogs make four bundles, because both "en" sources share one; there the later m
    // wins.
    EXPECT_EQ(set.size(), 4u);
    struct Case {
      const char* locale;
      std::optional<std::string> expected;
    };
    // "zh-CN" also serves "zh-SG" and "zh-Hans", and "zh-TW" serves "zh-Hant", while plain "zh"
    // and "zh-HK" match neither. A tag that cannot be parsed is still found by its exact text.
    const Case cases[] = {
        {"en", "second en"},        {"zh-SG", "simplified"},
        {"zh-Hans", "simplified"},  {"zh-Hans-CN-u-nu-hanidec", "simplified"},
        {"zh-Hant", "traditional"}, {"zh-Hant-TW", "traditional"},
        {"zh", std::nullopt},       {"zh-HK", std::nullopt},
        {"not a tag!", "1,234.5"},  // formats as "en"
    };
    for (const Case& c : cases) {
      EXPECT_EQ(select_bundle(set, c.locale, "m", nullptr), c.expected) << c.locale;
    }
  });
}

TEST(CatalogSets, SyntaxErrorsAreCountedInOneWarningAndGoodMessagesServe) {
  in_fresh_runtime([] {
    zun::log::Capture capture;
    const Catalog catalogs[] = {
        {"xx", "ok = fine\nbroken = {\nalso_ok = fine too\n= junk\nlast = last\n"},
        {"en", "clean = clean\n"},
    };
    CatalogSet set = build_catalog_set(catalogs);
    // "broken = {" and "= junk" give the two errors. The error-free "en" catalog adds no line of
    // its own.
    EXPECT_EQ(capture.messages(Level::Warn, "zun_localization"),
              std::vector<std::string>{"zun-localization: xx: 2 syntax error(s)"});
    EXPECT_EQ(select_bundle(set, "xx", "ok", nullptr), std::optional<std::string>("fine"));
    EXPECT_EQ(select_bundle(set, "xx", "also_ok", nullptr), std::optional<std::string>("fine too"));
    EXPECT_EQ(select_bundle(set, "xx", "last", nullptr), std::optional<std::string>("last"));

    // With warnings switched off nothing is written.
    capture.clear();
    // The same faulty source is built again, so an empty capture comes from the level and not from
    // a lack of errors. The old level is put back before the assertion.
    zun::log::Level saved = zun::log::max_level();
    zun::log::set_max_level(Level::Error);
    (void)build_catalog_set(catalogs);
    zun::log::set_max_level(saved);
    EXPECT_TRUE(capture.records().empty());
  });
}

TEST(IsolationMarks, StrippingRemovesOnlyTheMarks) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // U+2067 is a different directional mark and stays. The bytes E2 81 are the start of a
  // three-byte mark cut short; they must come through unchanged rather than be taken for a mark.
  const Case cases[] = {
      {std::string("About ") + kFsi + "Zun" + kPdi, "About Zun"},
      {"no marks \u2067 here", "no marks \u2067 here"},
      {"", ""},
      {std::string(kPdi) + kFsi + kFsi, ""},
      {"\xE2\x81", "\xE2\x81"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strip_isolation_marks(c.text), c.expected);
}

TEST(State, InitialLocaleComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> env;
    const char* expected;
  };
  // The underscore form is normalised to "fr-CA", and an empty value is kept as an empty locale
  // instead of becoming "en".
  const Case cases[] = {
      {std::nullopt, "en"}, {"fr_CA", "fr-CA"}, {"", ""}, {"de\xFF", "en"},  // not UTF-8: unset
  };
  for (const Case& c : cases) {
    // Every case needs its own runtime, since the variable supplies only the initial locale; env
    // is therefore set before locale_signal is called.
    in_fresh_runtime([&] {
      ScopedEnv env("ZUN_LOCALE", c.env);
      EXPECT_EQ(locale_signal().get_untracked(), c.expected);
    });
  }
}

TEST(State, AnotherThreadHasItsOwnStateWithOnlyTheCore) {
  ScopedEnv env("ZUN_LOCALE", std::nullopt);
  in_fresh_runtime([] {
    set_app_catalogs("en", kAppCatalogs);
    locale_signal().set("fr");
    EXPECT_EQ(tr("app_title"), "Éditeur Zun");
    // The nested runtime sees neither the app catalogs nor "fr" from outside: app_title gives the
    // marker and zun_cancel is English.
    in_fresh_runtime([] {
      EXPECT_EQ(tr("app_title"), "\u27E8app_title\u27E9");
      EXPECT_EQ(tr("zun_cancel"), "Cancel");
    });
  });
}

}  // namespace
}  // namespace zun_localization
