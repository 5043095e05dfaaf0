// The navigation key store over the preference store, with a real store file.

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun_core/nav.hpp>
#include <zun_part_preferences/file.hpp>
#include <zun_toolkit_gtk/nav_key_store.hpp>

namespace {

// Follows one key through the store on a fresh thread with its own preferences directory: saved
// through the installed store, read back through the preferences and the store, then found in the
// file on disk.
TEST(NavKeyStore, KeepsEachKeyUnderTheNavigationPrefix) {
  zun::testing::on_fresh_thread([] {
    zun::testing::ScratchDir dir;
    zun::testing::ScopedEnv env;
    env.set("ZUN_PREFS_DIR", dir.path().string()).set("ZUN_APP_ID", "org.example.NavStore");
    // This has to come before the install call: it shows that the later true result is due to that
    // call.
    EXPECT_FALSE(zun_core::nav::has_key_store());
    zun_toolkit_gtk::install_nav_key_store();
    ASSERT_TRUE(zun_core::nav::has_key_store());
    std::shared_ptr<zun_core::nav::NavKeyStore> store = zun_core::nav::key_store();
    EXPECT_EQ(store->load("main"), std::nullopt);
    store->save("main", "settings/fonts?size=12");
    EXPECT_EQ(zun_part_preferences::get("zun.nav.main"), "settings/fonts?size=12");
    EXPECT_EQ(zun_part_preferences::get("main"), std::nullopt);
    EXPECT_EQ(store->load("main"), "settings/fonts?size=12");
    // The file is named after ZUN_APP_ID, and an "=" inside the value becomes \e, which leaves one
    // "=" on the line, between key and value.
    EXPECT_EQ(zun::testing::read_text(dir.path() / "org.example.NavStore.store"),
              "zun.nav.main=settings/fonts?size\\e12\n");  // "=" escaped
  });
}

}  // namespace
