#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun_spec/theme.hpp>

namespace zun_spec::theme {
namespace {

using zun_geometry::Rgba;

TEST(ThemePalettes, TheEnvironmentChoosesTheDefaultUntilAPaletteIsInstalled) {
  zun::testing::ScopedEnv env;
  env.unset("ZUN_THEME");
  EXPECT_EQ(current_palette(), builtin_palette(false));
  EXPECT_EQ(current_palette()[ThemeRole::Background], (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(current_palette()[ThemeRole::Label], (Rgba{29 / 255.0, 29 / 255.0, 31 / 255.0, 1}));
  EXPECT_EQ(current_palette()[ThemeRole::Separator].alpha, 0.29);

  for (std::optional<std::string> value :
       {std::optional<std::string>("Dark"), std::optional<std::string>("light"),
        std::optional<std::string>(" dark")}) {
    env.set("ZUN_THEME", value);
    EXPECT_FALSE(current_palette().dark) << *value;
  }
  env.set("ZUN_THEME", "dark");  // read on every call
  EXPECT_TRUE(current_palette().dark);
  EXPECT_EQ(current_palette()[ThemeRole::Background],
            (Rgba{30 / 255.0, 30 / 255.0, 32 / 255.0, 1}));
  EXPECT_EQ(current_palette()[ThemeRole::Separator].alpha, 0.6);

  // An installed palette holds on its thread whatever the environment says, and only there.
  std::thread([] {
    ThemePalette mine = builtin_palette(false);
    mine.colors[0] = Rgba{0.5, 0.5, 0.5, 1};
    set_palette(mine);
    EXPECT_EQ(current_palette(), mine);
  }).join();
  EXPECT_TRUE(current_palette().dark);
}

TEST(ThemeColors, ResolveByKindAgainstTheCurrentPalette) {
  const Rgba red{1, 0, 0, 1};
  const Rgba blue{0, 0, 1, 0.5};
  std::thread([&] {
    for (bool dark : {false, true}) {
      ThemePalette palette = builtin_palette(dark);
      set_palette(palette);
      SCOPED_TRACE(dark ? "dark" : "light");
      EXPECT_EQ(resolve_color(red), red);
      EXPECT_EQ(resolve_color(zun_geometry::LightDark{red, blue}), dark ? blue : red);
      EXPECT_EQ(resolve_color(RoleColor{ThemeRole::Separator, std::nullopt}),
                palette[ThemeRole::Separator]);
      Rgba overridden = palette[ThemeRole::Accent];
      overridden.alpha = 0.25;
      EXPECT_EQ(resolve_color(RoleColor{ThemeRole::Accent, 0.25}), overridden);
    }
  }).join();
}

}  // namespace
}  // namespace zun_spec::theme
