#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <zun_core/appearance.hpp>
#include <zun_core/testing/tree_harness.hpp>

namespace zun_core {
namespace {

using testing::on_fresh_thread;

TEST(Appearance, RightToLeftLanguagesByPrimarySubtag) {
  struct Case {
    const char* locale;
    bool rtl;
  };
  for (Case c :
       {Case{"ar", true}, Case{"HE_il", true}, Case{"fa-IR", true}, Case{"iw", true},
        Case{"ku_TR", true}, Case{"dv", true}, Case{"arc", false}, Case{"en", false},
        Case{"", false}, Case{"-ar", false}, Case{"fr_FR", false}, Case{"Hebrew", false}}) {
    EXPECT_EQ(is_rtl_language(c.locale), c.rtl) << c.locale;
  }
}

// The environment is read on each thread's first question, so every case runs on a thread of its
// own after setting it.
TEST(Appearance, TheLocaleGivesTheDirectionUntilItIsSetExplicitly) {
  struct Case {
    const char* locale;  // null: unset
    bool rtl;
  };
  for (Case c : {Case{"he_IL", true}, Case{"ar-EG", true}, Case{"fr", false}, Case{"arabic", false},
                 Case{"\xff\xfe", false}, Case{nullptr, false}}) {
    if (c.locale)
      setenv("ZUN_LOCALE", c.locale, 1);
    else
      unsetenv("ZUN_LOCALE");
    on_fresh_thread([&] {
      EXPECT_EQ(is_rtl(), c.rtl) << (c.locale ? c.locale : "(unset)");
      setenv("ZUN_LOCALE", "ar", 1);  // read once: a later change is not seen
      EXPECT_EQ(locale_is_rtl_cached(), c.rtl);
      set_rtl_cached(!c.rtl);
      EXPECT_EQ(is_rtl(), !c.rtl);
    });
  }
  setenv("ZUN_LOCALE", "ar", 1);
  on_fresh_thread([] {
    set_rtl_cached(false);  // set before the first read: the environment is not asked
    EXPECT_FALSE(locale_is_rtl_cached());
  });
  unsetenv("ZUN_LOCALE");
}

TEST(Appearance, NoCurrentTransitionByDefault) {
  on_fresh_thread([] { EXPECT_FALSE(current_transition()); });
}

}  // namespace
}  // namespace zun_core
