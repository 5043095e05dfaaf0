#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_localization/locale.hpp>
#include <zun_reactive/effect.hpp>

#include "test_support.hpp"

namespace zun_localization {
namespace {

using testing::in_fresh_runtime;
using testing::ScopedEnv;

const Catalog kEnFr[] = {{"en", "title = Title\n"}, {"fr", "title = Titre\n"}};
const Catalog kEnJa[] = {{"en", "title = Title\n"}, {"ja", "title = タイトル\n"}};
const Catalog kEnHe[] = {{"en", "title = Title\n"}, {"he", "title = כותרת\n"}};

TEST(Negotiation, LocaleFromTheEnvironmentOrTheSystemList) {
  struct Case {
    std::optional<std::string> env;
    std::vector<std::string> system;
    std::span<const Catalog> catalogs;
    const char* expected;
  };
  const Case cases[] = {
      {"fr_FR", {}, kEnFr, "fr-FR"},
      {"de", {}, kEnFr, "en"},                    // the app has no "de", though the core has
      {"de", {}, {}, "de"},                       // no app catalogs: the core set decides
      {"ja_JP.UTF-8", {}, kEnJa, "ja-JP.UTF-8"},  // accepted through its language, kept whole
      {"en-XA", {}, kEnJa, "en-XA"},
      {"xx-XA", {}, kEnFr, "xx-XA"},  // the pseudo-locale needs no catalog
      {"fr-u-nu-latn", {}, kEnFr, "fr-u-nu-latn"},
      {"", {"fr"}, kEnFr, "en"},    // set but empty: no candidate matches
      {"ja", {"fr"}, kEnFr, "en"},  // the system list is not consulted
      {std::nullopt, {"ja-JP", "fr"}, kEnFr, "fr"},
      {std::nullopt, {"ja-JP", "fr"}, kEnJa, "ja-JP"},
      {std::nullopt, {"pt_BR", "es"}, kEnFr, "en"},
      {std::nullopt, {"zh-Hant"}, std::span<const Catalog>(), "zh-Hant"},
      {"de\xFF", {"fr"}, kEnFr, "fr"},  // not UTF-8: unset
  };
  for (const Case& c : cases) {
    in_fresh_runtime([&] {
      ScopedEnv env("ZUN_LOCALE", c.env);
      set_system_languages(c.system);
      set_app_catalogs("en", c.catalogs);
      EXPECT_EQ(locale_signal().get_untracked(), c.expected)
          << (c.env ? *c.env : "<unset>") << " " << c.catalogs.size();
    });
  }
}

TEST(Negotiation, AliasesPlayNoPartAndTheDefaultLocaleIsTheFallback) {
  const Catalog zh_tw[] = {{"zh-TW", "title = 標題\n"}};
  CatalogSet set = build_catalog_set(zh_tw);
  std::vector<std::string> candidates = {"zh-Hant", "zh_TW"};
  EXPECT_EQ(negotiate_locale(candidates, set), std::optional<std::string>("zh-TW"));
  candidates = {"zh-Hant"};
  EXPECT_EQ(negotiate_locale(candidates, set), std::nullopt);
  candidates = {"XA", "-XA"};
  EXPECT_EQ(negotiate_locale(candidates, set), std::optional<std::string>("-XA"));

  ScopedEnv env("ZUN_LOCALE", "pt");
  in_fresh_runtime([&] {
    set_app_catalogs("fr", kEnFr);
    EXPECT_EQ(locale_signal().get_untracked(), "fr");  // the app's own default
    EXPECT_EQ(tr("title"), "Titre");
    EXPECT_EQ(tr("zun_cancel"), "Annuler");
  });
}

TEST(SystemLanguages, KeepOneEntryPerTagInFirstSeenOrder) {
  in_fresh_runtime([] {
    set_system_languages(std::vector<std::string>{"fr-CA", "en", "fr-CA"});
    set_system_languages(std::vector<std::string>{"de", "en", "ja"});
    EXPECT_EQ(system_languages(), (std::vector<std::string>{"fr-CA", "en", "de", "ja"}));
  });
}

TEST(LocaleSignal, FollowsWritesAndInstallationsReactively) {
  ScopedEnv env("ZUN_LOCALE", std::nullopt);
  in_fresh_runtime([] {
    set_app_catalogs("en", kEnFr);
    std::vector<std::string> seen;
    zun_reactive::create_effect([&seen] { seen.push_back(tr("zun_cancel") + "/" + tr("zun_ok")); });
    locale_signal().set("de");
    zun_reactive::flush_effects();
    EXPECT_EQ(seen, (std::vector<std::string>{"Cancel/OK", "Abbrechen/OK"}));
    EXPECT_EQ(tr("title"), "Title");  // the app has no "de": its default locale answers

    // Installing again negotiates afresh and notifies, even when the locale stays the same.
    locale_signal().set("en");
    zun_reactive::flush_effects();
    seen.clear();
    set_app_catalogs("en", kEnHe);
    zun_reactive::flush_effects();
    EXPECT_EQ(seen, std::vector<std::string>{"Cancel/OK"});
    EXPECT_EQ(tr("title"), "Title");
    EXPECT_EQ(tr_args("fr", "title"), "Title");  // the old app set is gone
  });
}

}  // namespace
}  // namespace zun_localization
