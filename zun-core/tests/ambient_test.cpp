#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <zun_core/ambient.hpp>

namespace zun_core {
namespace {

// Runs f on a thread of its own, whose direction flag starts unset.
template <class F>
void on_fresh_thread(F&& f) {
  std::thread t(std::forward<F>(f));
  t.join();
}

class ScopedLocale {
 public:
  explicit ScopedLocale(std::optional<std::string> value) {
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
  std::optional<std::string> old_;
};

TEST(Direction, RightToLeftLanguagesByTheirPrimarySubtag) {
  struct Case {
    const char* locale;
    bool rtl;
  };
  const Case cases[] = {
      {"ar", true},  {"HE_il", true}, {"fa-IR", true},   {"iw", true}, {"ur-PK", true},
      {"ku", true},  {"yi", true},    {"dv", true},      {"ug", true}, {"ps", true},
      {"sd", true},  {"arc", false},  {"en", false},     {"", false},  {"-ar", false},
      {"fr", false}, {"he", true},    {"hebrew", false}, {"a", false}, {"AR-EG", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_rtl_language(c.locale), c.rtl) << c.locale;
}

TEST(Direction, TheFlagComesFromTheEnvironmentUntilItIsSet) {
  struct Case {
    std::optional<std::string> env;
    bool rtl;
  };
  const Case cases[] = {
      {"he_IL", true},       {"ar-EG", true},   {"fr", false}, {"hebrew", false},
      {std::nullopt, false}, {"ar\xFF", false},  // not UTF-8: unreadable, left to right
  };
  for (const Case& c : cases) {
    ScopedLocale env(c.env);
    on_fresh_thread([&] {
      EXPECT_EQ(locale_is_rtl_cached(), c.rtl) << (c.env ? *c.env : "<unset>");
      EXPECT_EQ(is_rtl(), c.rtl);
    });
  }
  ScopedLocale env("ar");
  on_fresh_thread([] {
    set_rtl_cached(false);  // set before the first read: the environment is not asked
    EXPECT_FALSE(locale_is_rtl_cached());
    set_rtl_cached(true);
    EXPECT_TRUE(is_rtl());
  });
  on_fresh_thread([] {
    EXPECT_TRUE(locale_is_rtl_cached());
    ::setenv("ZUN_LOCALE", "en", 1);  // read once, then kept
    EXPECT_TRUE(locale_is_rtl_cached());
  });
}

}  // namespace
}  // namespace zun_core
