/*
 * Tests localized texts inside fresh reactive runtimes, with ZUN_LOCALE controlled around each
 * one. Most tests install the same small catalogs, change the locale signal, flush the effects and
 * compare what was rendered. Others check who keeps a catalog alive and when the writing direction
 * is fixed.
 */
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/appearance.hpp>
#include <zun_localization/locale.hpp>
#include <zun_localization_ui/lib.hpp>
#include <zun_reactive/effect.hpp>

#include "fresh_runtime.hpp"

namespace zun_localization_ui {
namespace {

using zun_localization::Catalog;
using zun_localization::locale_signal;
using zun_localization::ScopedCatalog;
using zun_reactive::testing::in_fresh_runtime;

// Sets ZUN_LOCALE for one scope and restores it afterwards; an empty optional removes the variable
// instead of leaving it alone. It has to be constructed before the runtime body, because the
// variable is consulted when the locale is chosen.
class ScopedLocale {
 public:
  explicit ScopedLocale(std::optional<std::string> value) {
    // The text is copied because the pointer from getenv may become invalid once the variable is
    // changed.
    if (const char* old = std::getenv("ZUN_LOCALE")) old_ = old;
    if (value) {
      ::setenv("ZUN_LOCALE", value->c_str(), 1);
    } else {
      ::unsetenv("ZUN_LOCALE");
    }
  }
  ~ScopedLocale() {
    if (old_) {
      ::setenv("ZUN_LOCALE", old_->c_str(), 1);
    } else {
      ::unsetenv("ZUN_LOCALE");
    }
  }

 private:
  // Empty means the variable was not set, which is kept apart from being set to an empty text.
  std::optional<std::string> old_;
};

// Only "en" has "window", and there is no "de" or "ar", so the tests can reach the fallbacks.
const Catalog kApp[] = {
    {"en", "title = Zun Editor\nwindow = Window {$n}\n"},
    {"fr", "title = Éditeur Zun\n"},
    {"he", "title = עורך זון\n"},
};

bool subscribed(zun_reactive::ReactiveKey key) {
  return !zun_reactive::runtime()->node(key).subscribers().empty();
}

TEST(LocalizedText, AMemoThatRendersATextFollowsTheLocale) {
  ScopedLocale env(std::nullopt);
  in_fresh_runtime([] {
    install_app_catalogs("en", kApp);
    int runs = 0;
    auto memo = zun_reactive::create_memo([&runs] {
      ++runs;
      return lookup_tracked(text("title"));
    });
    std::vector<std::string> seen;
    zun_reactive::create_effect([&seen, memo] { seen.push_back(memo.get()); });
    locale_signal().set("fr");
    zun_reactive::flush_effects();
    EXPECT_EQ(seen, (std::vector<std::string>{"Zun Editor", "Éditeur Zun"}));
    // One run per locale: the effect reads the memo's stored value and does not render the text
    // again.
    EXPECT_EQ(runs, 2);
    locale_signal().set("de");  // no app catalog: the source locale, then the core
    zun_reactive::flush_effects();
    EXPECT_EQ(seen.back(), "Zun Editor");
  });
}

TEST(LocalizedText, RenderingOutsideComputationsSubscribesNothing) {
  ScopedLocale env(std::nullopt);
  in_fresh_runtime([] {
    install_app_catalogs("en", kApp);
    locale_signal().set("fr");
    EXPECT_EQ(lookup_tracked(text("title")), "Éditeur Zun");
    // The application's catalogs lack this key, so the French text comes from the core catalog.
    EXPECT_EQ(lookup_tracked(text("zun_cancel")), "Annuler");
    EXPECT_FALSE(subscribed(locale_signal().key()));
  });
}

TEST(LocalizedText, ArgumentsAndACatalogOfItsOwn) {
  ScopedLocale env(std::nullopt);
  // These are static because the descriptor only views its catalogs and static_catalog owns
  // nothing. It also lets the lambda use them without a capture.
  static const Catalog own[] = {{"en", "title = Widget title\n"}};
  static const ScopedCatalog widgets{"widgets", "en", own};
  in_fresh_runtime([] {
    install_app_catalogs("en", kApp);
    LocalizedText t = text("window");
    t.arguments.push_back({"n", 2.0});
    // The argument is written between U+2068 and U+2069, which are removed before comparing. The
    // double 2.0 shows as "2", without a fraction.
    EXPECT_EQ(zun_localization::strip_isolation_marks(lookup_tracked(t)), "Window 2");
    LocalizedText scoped{"title", {}, zun_localization::static_catalog(widgets)};
    EXPECT_EQ(lookup_tracked(scoped), "Widget title");
    LocalizedText scoped_missing{"window", {}, zun_localization::static_catalog(widgets)};
    EXPECT_EQ(lookup_tracked(scoped_missing), "\u27E8widgets::window\u27E9");  // no app fallback
  });
}

TEST(LocalizedText, ATextKeepsACatalogMadeAtRunTimeAlive) {
  ScopedLocale env(std::nullopt);
  static const Catalog own[] = {{"en", "title = Plugin title\n"}};
  in_fresh_runtime([] {
    install_app_catalogs("en", kApp);
    auto catalog = std::make_shared<const ScopedCatalog>(ScopedCatalog{"plugin", "en", own});
    std::weak_ptr<const ScopedCatalog> watch = catalog;
    // The move leaves the live text as the sole owner. The thread's entry is made only by the
    // first read, on the next line.
    zun_core::TextValue title = localized(LocalizedText{"title", {}, std::move(catalog)});
    EXPECT_EQ(title.get_untracked(), "Plugin title") << "the text is the catalog's only owner";
    // Dropping the value destroys its closure and the handle inside, so whatever still holds the
    // catalog is the thread's entry.
    title = zun_core::TextValue();
    EXPECT_FALSE(watch.expired()) << "the thread's entry for it keeps it too";
    EXPECT_EQ(zun_localization::tr_args("en", "plugin::title"), "Plugin title");

    // Named by reference first, then shared: the entry takes the ownership.
    auto later = std::make_shared<const ScopedCatalog>(ScopedCatalog{"later", "en", own});
    zun_localization::register_scoped_catalog(*later);
    EXPECT_EQ(lookup_tracked(LocalizedText{"title", {}, later}), "Plugin title");
    std::weak_ptr<const ScopedCatalog> later_watch = later;
    // The temporary text above is already gone, so after this reset the entry alone can keep the
    // catalog alive.
    later.reset();
    EXPECT_FALSE(later_watch.expired());
    EXPECT_EQ(zun_localization::tr_args("en", "later::title"), "Plugin title");
  });
}

TEST(LocalizedText, ALiveTextValueRendersOnEveryRead) {
  ScopedLocale env(std::nullopt);
  in_fresh_runtime([] {
    install_app_catalogs("en", kApp);
    zun_core::TextValue title = localized(text("zun_copy"));
    EXPECT_TRUE(title.is_live());
    std::vector<std::string> seen;
    zun_reactive::create_effect([&seen, title] { seen.push_back(title.get()); });
    locale_signal().set("de");
    zun_reactive::flush_effects();
    EXPECT_EQ(seen, (std::vector<std::string>{"Copy", "Kopieren"}));
    // The text is rendered anew here, outside the effect, and still follows the current locale.
    EXPECT_EQ(title.get_untracked(), "Kopieren");
  });
}

TEST(InstallAppCatalogs, SetsTheDirectionFromTheChosenLocaleOnce) {
  struct Case {
    std::optional<std::string> env;
    std::vector<std::string> system;
    bool rtl;
  };
  // "he_IL" is read as "he-IL" and served by the "he" catalog. With the variable unset, the system
  // languages decide.
  const Case cases[] = {
      {"he", {}, true},  {"he_IL", {}, true}, {std::nullopt, {"he-IL", "en"}, true},
      {"fr", {}, false}, {"ar", {}, false},  // no "ar" app catalog: the source locale "en" is
                                             // chosen
  };
  for (const Case& c : cases) {
    ScopedLocale env(c.env);
    in_fresh_runtime([&] {
      // The system languages must be handed over before the installation, which is what chooses
      // the locale.
      zun_localization::set_system_languages(c.system);
      install_app_catalogs("en", kApp);
      EXPECT_EQ(zun_core::locale_is_rtl_cached(), c.rtl) << (c.env ? *c.env : "<unset>");
      EXPECT_FALSE(subscribed(locale_signal().key()));
      // Each case switches to a locale of the opposite direction, so a flag that followed the
      // signal would fail the next check.
      locale_signal().set(c.rtl ? "en" : "he");  // later changes keep the flag
      EXPECT_EQ(zun_core::is_rtl(), c.rtl);
    });
  }
}

}  // namespace
}  // namespace zun_localization_ui
