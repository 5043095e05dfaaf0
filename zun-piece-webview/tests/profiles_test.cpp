// Web profiles: their keys, the sessions views share, and the directories of persistent
// profiles.

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/hash.hpp>
#include <zun/log.hpp>
#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun_piece_webview/gtk_impl.hpp>

#include "webkit_fixture.hpp"

namespace zun_piece_webview {
namespace {

namespace fs = std::filesystem;
using gtk_impl::GRef;
using gtk_impl::profile_key;
using gtk_impl::session_for;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

WebProps profile(std::string name, std::optional<fs::path> root, bool is_private) {
  WebProps props;
  props.profile = std::move(name);
  props.storage_root = std::move(root);
  props.private_browsing = is_private;
  return props;
}

TEST(WebProfileKeys, HashNameRootAndPrivacy) {
  EXPECT_EQ(profile_key("default", std::nullopt, false), "zun-d3fda452eb849c4f");
  EXPECT_EQ(profile_key("default", std::nullopt, true), "zun-1ef5dc776ddfa77c");
  // The root is written the way the key always wrote it: Some and the quoted path.
  EXPECT_EQ(profile_key("default", fs::path("/p"), false),
            "zun-" + fmt::format("{:016x}", zun::fnv1a_64("default:Some(\"/p\"):false")));
  EXPECT_EQ(gtk_impl::profile_base_directory(fs::path("/data/root")), fs::path("/data/root"));
}

using WebProfiles = testing::WebKitTest;

TEST_F(WebProfiles, ViewsOfOneProfileShareOneSessionAndOtherProfilesGetTheirOwn) {
  const fs::path root = scratch_ / "a";
  GRef<WebKitNetworkSession> session = session_for(profile("default", root, false));
  EXPECT_EQ(session, session_for(profile("default", root, false)));
  EXPECT_NE(session, session_for(profile("other", root, false)));
  EXPECT_NE(session, session_for(profile("default", scratch_ / "b", false)));
  GRef<WebKitNetworkSession> ephemeral = session_for(profile("default", root, true));
  EXPECT_NE(session, ephemeral);
  EXPECT_TRUE(webkit_network_session_is_ephemeral(ephemeral.get()));
  EXPECT_FALSE(webkit_network_session_is_ephemeral(session.get()));
  EXPECT_EQ(ephemeral, session_for(profile("default", root, true)));

  // Two views of the profile show the same session.
  WebProps p = profile("shared", root, false);
  WebKitWebView* first = show(p, 1);
  WebKitWebView* second = show(p, 2);
  EXPECT_EQ(webkit_web_view_get_network_session(first),
            webkit_web_view_get_network_session(second));
  EXPECT_NE(webkit_web_view_get_context(first), webkit_web_view_get_context(second));
}

TEST_F(WebProfiles, APersistentProfileKeepsItsDataAndCookiesForItsOwnerOnly) {
  const fs::path root = scratch_.dir("root");
  fs::permissions(root, fs::perms(0755));
  const std::string key = profile_key("default", root, false);
  // A directory left readable by an earlier run is closed up.
  fs::create_directories(root / key / "data");
  fs::permissions(root / key / "data", fs::perms(0755));

  GRef<WebKitNetworkSession> session = session_for(profile("default", root, false));
  for (const fs::path& dir : {root / key, root / key / "data", root / key / "cache"})
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  EXPECT_EQ(mode_of(root), 0755u);  // the storage root is the application's

  // Cookies go to the profile's SQLite store.
  WebKitCookieManager* cookies = webkit_network_session_get_cookie_manager(session.get());
  SoupCookie* cookie = soup_cookie_new("n", "v", "example.org", "/", 3600);
  bool added = false;
  webkit_cookie_manager_add_cookie(
      cookies, cookie, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        *static_cast<bool*>(data) =
            webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
      },
      &added);
  soup_cookie_free(cookie);
  ASSERT_TRUE(wait_until([&] { return added; }));
  EXPECT_TRUE(fs::is_regular_file(root / key / "data" / "cookies.sqlite"));
}

TEST_F(WebProfiles, APrivateProfileMakesNoDirectories) {
  const fs::path root = scratch_ / "private";
  GRef<WebKitNetworkSession> session = session_for(profile("default", root, true));
  EXPECT_TRUE(session);
  EXPECT_FALSE(fs::exists(root));
}

TEST_F(WebProfiles, StorageThatCannotBeMadeIsReportedAndTheSessionStillMade) {
  const fs::path blocked = scratch_.file("not-a-directory");
  zun::log::Capture log;
  GRef<WebKitNetworkSession> session = session_for(profile("default", blocked, false));
  EXPECT_TRUE(session);
  std::vector<std::string> warnings =
      log.messages(zun::log::Level::Warn, "zun_piece_webview::gtk_impl");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("zun-piece-webview: could not create profile storage: "))
      << warnings[0];
}

// The user data directory and the program name are read once per process.
using WebProfilesInChild = zun::testing::ChildProcessTest;

TEST_F(WebProfilesInChild, WithoutAProgramNameProfilesLiveUnderZunApp) {
  ASSERT_EQ(g_get_prgname(), nullptr);
  GRef<WebKitNetworkSession> session = session_for(profile("default", std::nullopt, false));
  const fs::path profile_dir =
      fs::path(g_getenv("XDG_DATA_HOME")) / "zun-app/zun-web-profiles/zun-d3fda452eb849c4f";
  EXPECT_TRUE(fs::is_directory(profile_dir / "data"));
  EXPECT_EQ(mode_of(profile_dir / "data"), 0700u);
  EXPECT_EQ(gtk_impl::profile_base_directory(std::nullopt),
            fs::path(g_getenv("XDG_DATA_HOME")) / "zun-app/zun-web-profiles");
}

TEST(WebProfileDirectories, WithoutAProgramNameProfilesLiveUnderZunApp) {
  zun::testing::ScratchDir home;
  EXPECT_EQ(zun::testing::run_child("WebProfilesInChild.WithoutAProgramNameProfilesLiveUnderZunApp",
                                    {"XDG_DATA_HOME=" + home.str()}),
            0);
}

}  // namespace
}  // namespace zun_piece_webview
