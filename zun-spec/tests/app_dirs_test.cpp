/*
 * Checks how an application id becomes a directory name, and how that name and the environment
 * give the data, cache and config directories. The name is cleaned first; the lookup then tries
 * the ZUN_ variables, the XDG ones and HOME, in that order. Tests that depend on the environment
 * set it through ScopedEnv.
 */
#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun/text.hpp>
#include <zun_spec/app_dirs.hpp>

namespace {

using zun::testing::ScopedEnv;
using zun_spec::app_dir;
using zun_spec::DirKind;

TEST(AppDirName, MakesOneSafePathComponent) {
  // Separators, reserved characters, controls and invalid bytes each become one underscore. Empty,
  // "." and ".." fall back to "zun-app", since they would not name a directory of their own, while
  // "../x" only loses its slash and stays a single component.
  struct Case {
    std::string id;
    std::string expected;
  } cases[] = {
      {"dev.quillarn.editor", "dev.quillarn.editor"},
      {"my:app/x", "my_app_x"},
      {"a\"b*c<d>e?f\\g|h", "a_b_c_d_e_f_g_h"},
      {"tab\there\x7f", "tab_here_"},
      {"c1\xc2\x85x", "c1_x"},  // U+0085 is a control: replaced, not trimmed
      {"  \xe2\x80\x83spaced\xe3\x80\x80 ", "spaced"},  // em space, ideographic space trimmed
      {"\tlead", "_lead"},                              // the tab is replaced before trimming
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},       // non-ASCII stays
      {"bad\xff", "bad_"},
      {"", "zun-app"},
      {"   ", "zun-app"},
      {".", "zun-app"},
      {"..", "zun-app"},
      {" .. ", "zun-app"},
      {"../x", ".._x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zun_spec::app_dir_name(c.id), c.expected) << zun::debug_quote(c.id);
  }
}

TEST(AppId, ComesFromTheEnvironmentOrTheBuildDefault) {
  ScopedEnv env;
  env.unset("ZUN_APP_ID");
  EXPECT_EQ(zun_spec::app_id(), zun_spec::default_app_id());
  env.set("ZUN_APP_ID", "");
  EXPECT_EQ(zun_spec::app_id(), zun_spec::default_app_id());
  env.set("ZUN_APP_ID", "bad\xff");
  EXPECT_EQ(zun_spec::app_id(), zun_spec::default_app_id());
  // A value from the environment is cleaned like any other id: both slashes become underscores,
  // which leaves one path component.
  env.set("ZUN_APP_ID", "../../etc");
  EXPECT_EQ(zun_spec::app_id(), ".._.._etc");
  env.set("ZUN_APP_ID", "..");
  EXPECT_EQ(zun_spec::app_id(), "zun-app");
}

// Each row sets these variables (none = unset) and expects the three kinds' directories for the
// name "app".
TEST(AppDir, ResolvesFromTheEnvironmentInOrder) {
  struct Case {
    const char* what;
    std::optional<std::string> data_dir, cache_dir, xdg_data, xdg_cache, xdg_config, home;
    // The expected directories; none means that no absolute base was found for that kind.
    std::optional<std::string> data, cache, config;
  };
  const std::nullopt_t no = std::nullopt;
  // ZUN_DATA_DIR is used as it stands, without the name, and also supplies the other two kinds:
  // "/tmp/d" gives "/tmp/d/cache" and "/tmp/d/config". ZUN_CACHE_DIR overrides the cache alone. A
  // relative or empty value is passed over and the next source tried, so "rel" ends at HOME.
  Case cases[] = {
      {"home only", no, no, no, no, no, "/home/u", "/home/u/.local/share/app", "/home/u/.cache/app",
       "/home/u/.config/app"},
      {"xdg over home", no, no, "/x/d", "/x/c", "/x/f", "/home/u", "/x/d/app", "/x/c/app",
       "/x/f/app"},
      {"relative xdg ignored", no, no, "rel", "", "rel/f", "/home/u", "/home/u/.local/share/app",
       "/home/u/.cache/app", "/home/u/.config/app"},
      {"data dir over xdg, no app name", "/tmp/d", no, "/x/d", "/x/c", "/x/f", "/home/u", "/tmp/d",
       "/tmp/d/cache", "/tmp/d/config"},
      {"cache dir only for the cache", "/tmp/d", "/tmp/c", no, no, no, no, "/tmp/d", "/tmp/c",
       "/tmp/d/config"},
      {"relative data and cache dirs ignored", "d", "c", no, no, no, "/home/u",
       "/home/u/.local/share/app", "/home/u/.cache/app", "/home/u/.config/app"},
      {"nothing usable", no, no, no, no, no, no, no, no, no},
      {"relative home", no, "/tmp/c", no, no, no, "home/u", no, "/tmp/c", no},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env;
    // All six are written for each row, so a value from the machine running the test cannot decide
    // the result.
    env.set("ZUN_DATA_DIR", c.data_dir)
        .set("ZUN_CACHE_DIR", c.cache_dir)
        .set("XDG_DATA_HOME", c.xdg_data)
        .set("XDG_CACHE_HOME", c.xdg_cache)
        .set("XDG_CONFIG_HOME", c.xdg_config)
        .set("HOME", c.home);
    // Compared as strings, because path equality ignores repeated separators and the text has to
    // match exactly.
    auto as_text = [](const std::optional<std::filesystem::path>& p) {
      return p ? std::optional<std::string>(p->string()) : std::nullopt;
    };
    EXPECT_EQ(as_text(app_dir(DirKind::Data, "app")), c.data);
    EXPECT_EQ(as_text(app_dir(DirKind::Cache, "app")), c.cache);
    EXPECT_EQ(as_text(app_dir(DirKind::Config, "app")), c.config);
  }
}

TEST(AppConfigDir, UsesTheApplicationsDirectoryName) {
  ScopedEnv env;
  // Both unset variables would win over HOME if the machine had them.
  env.unset("ZUN_DATA_DIR").unset("XDG_CONFIG_HOME").set("HOME", "/home/u");
  env.set("ZUN_APP_ID", "my:app/x");
  EXPECT_EQ(zun_spec::app_config_dir(), std::filesystem::path("/home/u/.config/my_app_x"));
  // With HOME gone no source is left, and the answer is none instead of a relative path.
  env.unset("HOME");
  EXPECT_EQ(zun_spec::app_config_dir(), std::nullopt);
}

}  // namespace
