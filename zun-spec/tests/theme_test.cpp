/*
 * Checks which palette is current and how the kinds of colour resolve against it. Without an
 * installed palette, ZUN_THEME is read again on each call; set_palette overrides that for the
 * calling thread. The tests therefore install palettes inside short-lived threads, so that the
 * main thread keeps following the environment.
 */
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

  // Only the exact word "dark" selects the dark palette; a capital or a leading space leaves it
  // light.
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
    // One changed colour makes this palette differ from the built-in ones, so the comparison below
    // can succeed only if the installed copy is returned.
    mine.colors[0] = Rgba{0.5, 0.5, 0.5, 1};
    set_palette(mine);
    EXPECT_EQ(current_palette(), mine);
  }).join();
  // The variable is still "dark", and the light palette installed on the other thread must not
  // show here.
  EXPECT_TRUE(current_palette().dark);
}

TEST(ThemePalettes, ColoursResolveAgainstTheCurrentPalette) {
  zun::testing::ScopedEnv env;
  const Rgba red{1, 0, 0, 1};
  const Rgba blue{0, 0, 1, 1};
  const Color literal = Rgba{0.2, 0.4, 0.6, 0.5};
  const Color adaptive = Color::Adaptive{red, blue};
  // An alpha given with the role is used in the result, 0.5 here; without one the palette's own
  // alpha stays, such as 0.29 for the light Separator.
  const Color accent_half = Color::Role{ThemeRole::Accent, 0.5};
  const Color separator = Color::Role{ThemeRole::Separator};

  env.unset("ZUN_THEME");
  EXPECT_EQ(resolve_color(literal), (Rgba{0.2, 0.4, 0.6, 0.5}));
  EXPECT_EQ(resolve_color(adaptive), red);
  EXPECT_EQ(resolve_color(accent_half), (Rgba{10 / 255.0, 102 / 255.0, 1, 0.5}));
  EXPECT_EQ(resolve_color(Color::Role{ThemeRole::Accent}).alpha, 1.0);
  EXPECT_EQ(resolve_color(separator).alpha, 0.29);

  env.set("ZUN_THEME", "dark");  // no palette installed: read again on every call
  EXPECT_EQ(resolve_color(adaptive), blue);
  EXPECT_EQ(resolve_color(separator).alpha, 0.6);
  EXPECT_EQ(resolve_color(Color::Role{ThemeRole::Background}),
            (Rgba{30 / 255.0, 30 / 255.0, 32 / 255.0, 1}));

  // An explicit palette wins; a tint pair converts to the adaptive member.
  EXPECT_EQ(resolve_color(adaptive, builtin_palette(false)), red);
  EXPECT_EQ(Color(zun_geometry::LightDark{red, blue}), adaptive);
  // Index 1 is the adaptive alternative, so the pair is kept whole and not resolved early.
  EXPECT_EQ(adaptive.value.index(), 1u);

  // The environment belongs to the whole process, but the main thread waits in join while this
  // thread changes it.
  std::thread([&] {
    env.unset("ZUN_THEME");
    ThemePalette dark = builtin_palette(false);
    dark.dark = true;  // the flag alone decides the adaptive member
    set_palette(dark);
    // Set after the palette was installed, so it must have no effect on this thread.
    env.set("ZUN_THEME", "light");
    EXPECT_EQ(resolve_color(adaptive), blue);
    EXPECT_EQ(resolve_color(literal), (Rgba{0.2, 0.4, 0.6, 0.5}));
    // The colour entries are still those of the light palette: the dark flag does not swap role
    // colours.
    EXPECT_EQ(resolve_color(accent_half), (Rgba{10 / 255.0, 102 / 255.0, 1, 0.5}));
  }).join();
}

}  // namespace
}  // namespace zun_spec::theme
