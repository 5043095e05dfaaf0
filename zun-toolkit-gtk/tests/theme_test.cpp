// The theme: colours as CSS by libadwaita version, the role probe and its fallback, the accent
// tint, the start-up steps read from the environment, the animation and text-scale settings and
// the coalesced appearance refresh.

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun_geometry/color.hpp>
#include <zun_spec/theme.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_geometry::Rgba;
using zun_spec::theme::Color;
using zun_spec::theme::ThemeRole;

// The version on the older side of the boundary that these cases probe: below 1.6 a role is
// written as a named colour (@accent_bg_color), from 1.6 on as a CSS variable
// (var(--accent-bg-color)).
constexpr AdwaitaVersion kOld{1, 2};

TEST(ThemeCss, ColoursBecomeRoleExpressionsOrRgbaTexts) {
  // Channels outside 0 to 1 are clamped before they are scaled: 1.2 becomes 255 and -0.1 becomes
  // 0. The middle value shows the rounding, as 0.5 * 255 = 127.5 must give 128, not 127. Alpha 1.5
  // is clamped to 1.
  const Color literal(Rgba{1.2, -0.1, 0.5, 1.5});
  const Color accent(Color::Role{ThemeRole::Accent, std::nullopt});
  // The second member of a Role overrides its alpha; std::nullopt, as in the line above, leaves
  // the role as the theme has it.
  const Color faded_accent(Color::Role{ThemeRole::Accent, 0.5});
  struct Case {
    const char* name;
    Color color;
    AdwaitaVersion version;
    std::string css;
  };
  // The last row guards the order of comparison: version 2.0 has a minor number below 6, so a
  // check of the minor number alone would wrongly pick the named colour.
  const Case cases[] = {
      {"a literal is clamped and rounded", literal, kOld, "rgba(255,0,128,1)"},
      {"a role on 1.2 is a named colour", accent, kOld, "@accent_bg_color"},
      {"a role on 1.5 is still a named colour", accent, {1, 5}, "@accent_bg_color"},
      {"a role on 1.6 is a CSS variable", accent, {1, 6}, "var(--accent-bg-color)"},
      {"a major version 2 counts as new", accent, {2, 0}, "var(--accent-bg-color)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(css_color(c.color, c.version), c.css) << c.name;
  // An alpha override is resolved: the expression cannot carry it.
  EXPECT_EQ(css_color(faded_accent, kOld).rfind("rgba(", 0), 0u);
  // With position 0, rfind answers 0 for a text that starts with the prefix and npos for any
  // other. The channels are left unchecked because they come from the resolved accent, which
  // depends on where the test runs.
  EXPECT_EQ(css_color(faded_accent, {1, 6}).rfind("rgba(", 0), 0u);
}

// The class number in the sheet is the role number, so a label with the class zun-role-N shows the
// colour of role N. The other tests in these files rely on that pairing when they put such a class
// on labels of their own.
TEST(ThemeCss, TheRoleSheetStylesSixteenProbeLabels) {
  const std::string css = role_sheet_css(kOld);
  EXPECT_EQ(css.rfind("label.zun-role-0 { color: @accent_bg_color; }\n", 0), 0u);
  EXPECT_NE(css.find("label.zun-role-15 { color: @warning_color; }\n"), std::string::npos);
  EXPECT_EQ(css.find("zun-role-16"), std::string::npos);
  // Roles 3 and 10 are one colour.
  EXPECT_EQ(role_expression(3, kOld), role_expression(10, kOld));
  // One past the last role gives an empty expression instead of a neighbour's colour, which is why
  // the sheet must stop at 15.
  EXPECT_EQ(role_expression(16, kOld), "");
  EXPECT_NE(role_sheet_css({1, 6}).find("label.zun-role-1 { color: var(--window-fg-color); }"),
            std::string::npos);
}

// The hex colour that follows `name` in the accent style sheet.
Rgba hex_after(const std::string& css, const std::string& name) {
  // The " #" is part of the search so that a place where the name stands without a hex value
  // behind it is passed over.
  const std::size_t at = css.find(name + " #");
  EXPECT_NE(at, std::string::npos) << name;
  // Adding 2 skips the space and the '#', which leaves the six digits alone.
  const std::string hex = css.substr(at + name.size() + 2, 6);
  // Channel i is the two digits at 2 * i. In "0066cc", byte(1) reads "66", which is 102, and 102 /
  // 255 = 0.4.
  const auto byte = [&](int i) { return std::stoi(hex.substr(i * 2, 2), nullptr, 16) / 255.0; };
  return Rgba{byte(0), byte(1), byte(2), 1.0};
}

// A dark grey tint is fine as a background but unreadable as text on the dark style. The old style
// sheet therefore carries two colours: the tint itself as accent_bg_color, and a lightened one as
// accent_color.
TEST(ThemeCss, ADarkTintGetsAReadableAccentInTheOldStyle) {
  // 40 is 0x28, so this grey is the #282828 expected further down.
  const Rgba grey{40.0 / 255.0, 40.0 / 255.0, 40.0 / 255.0, 1.0};
  // The light colour comes first and the dark one second; the flag passed to accent_css picks
  // between them, with true for dark.
  const zun_geometry::LightDark tint{Rgba{0.0, 0.4, 0.8, 1.0}, grey};
  const std::string css = accent_css(tint, true, kOld);
  const Rgba background = hex_after(css, "accent_bg_color");
  const Rgba text = hex_after(css, "accent_color");
  EXPECT_EQ(background.to_hex(), grey.to_hex());
  // The grey has equal channels, so a larger red is enough to show that the text colour was
  // lightened. The contrast check after it, 4.5 being the usual minimum for body text, says how
  // far it has to go.
  EXPECT_GT(text.red, background.red);
  EXPECT_GE(zun_geometry::contrast_ratio(text, zun_geometry::TINT_DARK_BACKGROUND), 4.5);
  EXPECT_EQ(hex_after(css, "accent_fg_color").to_hex(), "#ffffff");
  // From 1.6 on only the two variables, from the colour of the style shown.
  EXPECT_EQ(accent_css(tint, true, {1, 6}),
            ":root { --accent-bg-color: #282828; --accent-fg-color: #ffffff; }");
  // The same tint with the flag off gives the light colour: 0.0, 0.4 and 0.8 times 255 are 0, 102
  // and 204, or 00, 66 and cc.
  EXPECT_NE(accent_css(tint, false, {1, 6}).find("--accent-bg-color: #0066cc;"), std::string::npos);
}

class Theme : public testing::GtkTest {
 protected:
  // This static function hides the one of the base class, and GoogleTest calls just the one it
  // finds here, so the base's set-up has to be called by hand. libadwaita is initialised after it
  // because the tests below use its style manager.
  static void SetUpTestSuite() {
    GtkTest::SetUpTestSuite();
    adw_init();
  }
};

TEST_F(Theme, TheRoleProbeAnswersTheLiveAccent) {
  AdwStyleManager* manager = adw_style_manager_get_default();
  // The scheme is forced so that a desktop that prefers dark can't change the colours expected
  // below.
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
  const Rgba accent = resolve_role_color(0);
  // The three values are 53, 132 and 228 out of 255. One step of 1/255 is about 0.0039, so a
  // tolerance of 0.002 accepts that 8-bit value and neither of its neighbours.
  EXPECT_NEAR(accent.red, 0.2078, 0.002);
  EXPECT_NEAR(accent.green, 0.5176, 0.002);
  EXPECT_NEAR(accent.blue, 0.8941, 0.002);
  EXPECT_DOUBLE_EQ(accent.alpha, 1.0);
  // A role out of range has no colour.
  EXPECT_EQ(resolve_role_color(16), Rgba{});
  // The style manager is shared by the whole process, so the forced scheme is taken back before
  // other tests run.
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
}

// A stand-in for gtk_widget_get_color.
void fake_get_color(GtkWidget*, GdkRGBA* color) {
  *color = GdkRGBA{0.25f, 0.5f, 0.75f, 1.0f};
}
void* finds_get_color(const char*) {
  return reinterpret_cast<void*>(&fake_get_color);
}
// Answers as a GTK without the function would, which sends compat::widget_color down its older
// path.
void* finds_nothing(const char*) {
  return nullptr;
}

TEST_F(Theme, TheWidgetColourUsesTheNewerCallWhereItExists) {
  // A new widget has a floating reference. Sinking it makes the test the owner, as no parent ever
  // takes this label, and the unref at the end releases it.
  GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
  gtk_widget_add_css_class(label, "zun-role-13");
  resolve_role_color(13);  // installs the role sheet

  compat::set_symbol_lookup(finds_get_color);
  const GdkRGBA newer = compat::widget_color(label);
  EXPECT_FLOAT_EQ(newer.red, 0.25f);
  EXPECT_FLOAT_EQ(newer.blue, 0.75f);

  // Without it, the style context answers the role sheet's destructive colour.
  compat::set_symbol_lookup(finds_nothing);
  // Same label, same class: what differs from the call above is the lookup, so the older path has
  // to find the colour by itself from the installed sheet.
  const GdkRGBA older = compat::widget_color(label);
  compat::set_symbol_lookup(nullptr);
  const Rgba destructive = resolve_role_color(13);
  EXPECT_NEAR(older.red, destructive.red, 1e-6);
  EXPECT_NEAR(older.green, destructive.green, 1e-6);
  EXPECT_GT(older.red, older.blue);  // a red
  g_object_unref(label);
}

// gtk-xft-dpi holds dots per inch times 1024. The normal 96 dpi is 98304, and 147456 / 98304 =
// 1.5. Zero and -1, which means unset, must give 1.0 and not a zero or negative scale.
TEST_F(Theme, TheTextScaleFollowsTheFontResolution) {
  GtkSettings* settings = gtk_settings_get_default();
  gint saved = 0;
  // The settings object is shared by the tests of this process, so the value found here is put
  // back at the end.
  g_object_get(settings, "gtk-xft-dpi", &saved, nullptr);
  struct Case {
    gint xft_dpi;
    double scale;
  };
  for (const Case c : {Case{147456, 1.5}, Case{98304, 1.0}, Case{0, 1.0}, Case{-1, 1.0}}) {
    g_object_set(settings, "gtk-xft-dpi", c.xft_dpi, nullptr);
    EXPECT_DOUBLE_EQ(text_scale_factor(), c.scale) << c.xft_dpi;
  }
  g_object_set(settings, "gtk-xft-dpi", saved, nullptr);
}

// A page that draws its own cursor takes the desktop's blink over. GTK's blinking in the process
// (which the web process follows) must stay on: with it off, WebKit repaints a focused editable
// page at every frame while idle.
TEST_F(Theme, ATakenCursorBlinkKeepsTheDesktopsValuesAndStillsGtksWithoutTurningItOff) {
  GtkSettings* settings = gtk_settings_get_default();
  // Known values, different from GTK's defaults of 1200 ms and 10 s, so that the answers below
  // can't be right by accident.
  g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", 800,
               "gtk-cursor-blink-timeout", 5, nullptr);
  const CursorBlink taken = take_cursor_blink();
  EXPECT_TRUE(taken.blink);
  EXPECT_EQ(taken.time_ms, 800);
  EXPECT_EQ(taken.timeout_s, 5);

  // Starts out as FALSE, so the check that blinking is on can pass only if the property was really
  // read as TRUE.
  gboolean blink = FALSE;
  gint time_ms = 0;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time_ms, nullptr);
  EXPECT_TRUE(blink) << "turned off, the web process repaints at every frame";
  // The stilling is done through the period alone: the blink switch stays on while the time
  // between blinks becomes kStillBlinkTimeMs.
  EXPECT_EQ(time_ms, kStillBlinkTimeMs);
  // By now the settings hold the stilled period, so a second call that simply read them would
  // answer kStillBlinkTimeMs. It must answer from what the first call found.
  const CursorBlink again = take_cursor_blink();
  EXPECT_EQ(again.time_ms, 800) << "the desktop's values, not the stilled ones";
  // Puts GTK's default period and timeout back for the tests that follow in this process.
  g_object_set(settings, "gtk-cursor-blink-time", 1200, "gtk-cursor-blink-timeout", 10, nullptr);
}

// The match is on the exact text: another case, a trailing space or an empty value leaves the
// scheme alone and raises no error.
TEST_F(Theme, OnlyExactThemeNamesForceTheColourScheme) {
  AdwStyleManager* manager = adw_style_manager_get_default();
  struct Case {
    const char* value;
    AdwColorScheme scheme;
  };
  const Case cases[] = {{"dark", ADW_COLOR_SCHEME_FORCE_DARK},
                        {"light", ADW_COLOR_SCHEME_FORCE_LIGHT},
                        {"Dark", ADW_COLOR_SCHEME_DEFAULT},
                        {"dark ", ADW_COLOR_SCHEME_DEFAULT},
                        {"", ADW_COLOR_SCHEME_DEFAULT}};
  for (const Case& c : cases) {
    // Needed in each round, since a name that isn't recognised changes nothing. Without the reset,
    // "Dark" would still show the forced light scheme of the row before it.
    adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
    setenv("ZUN_THEME", c.value, 1);
    apply_theme_env();
    EXPECT_EQ(adw_style_manager_get_color_scheme(manager), c.scheme) << '"' << c.value << '"';
  }
  unsetenv("ZUN_THEME");
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_DEFAULT);
}

TEST_F(Theme, TheFrameworkSetsTheColourScheme) {
  AdwStyleManager* manager = adw_style_manager_get_default();
  struct Case {
    std::uint8_t appearance;
    AdwColorScheme scheme;
  };
  // 0 is light, 1 is dark and 2 hands the choice back to the desktop. The 7 pins what happens
  // outside that range: it counts as dark and is not ignored.
  for (const Case c : {Case{0, ADW_COLOR_SCHEME_FORCE_LIGHT}, Case{1, ADW_COLOR_SCHEME_FORCE_DARK},
                       Case{2, ADW_COLOR_SCHEME_DEFAULT}, Case{7, ADW_COLOR_SCHEME_FORCE_DARK}}) {
    set_color_scheme(c.appearance);
    EXPECT_EQ(adw_style_manager_get_color_scheme(manager), c.scheme) << int(c.appearance);
  }
  // 2 maps to the default scheme, so this also undoes what the loop left behind.
  set_color_scheme(2);
}

TEST_F(Theme, AThemeChangeRestylesOnlyLabelsWithThemeColours) {
  // Makes a label that shows nothing yet and a record that says what it should show. The widget
  // and its record differ on purpose: the word turns up in the label only once a restyle has gone
  // through the record.
  const auto label_with = [](const Color& colour) {
    GtkLabel* label = GTK_LABEL(g_object_ref_sink(gtk_label_new("")));
    LabelTextRecord record;
    record.text = "word";
    zun_spec::text::TextRun run;
    // The run ends at 4, the length of "word", so the colour covers the whole text.
    run.end = 4;
    run.style.foreground = colour;
    record.runs.push_back(run);
    record.label = WeakRef<GtkLabel>(label);
    zun_spec::widget_table_insert(label_group().records, label, record);
    return label;
  };
  GtkLabel* themed = label_with(Color(Color::Role{ThemeRole::Label, std::nullopt}));
  GtkLabel* literal = label_with(Color(Rgba{0.5, 0.0, 0.0, 1.0}));
  reapply_label_styles(LabelRestyle::ThemeColoured);
  // A search and not a comparison, because the label may hold markup around the word.
  EXPECT_NE(std::string(gtk_label_get_label(themed)).find("word"), std::string::npos);
  // Still empty, so the pass for theme colours skipped the literal one: a change of theme can't
  // alter it. The full pass below has to reach it.
  EXPECT_STREQ(gtk_label_get_label(literal), "");
  reapply_label_styles(LabelRestyle::All);
  EXPECT_NE(std::string(gtk_label_get_label(literal)).find("word"), std::string::npos);
  g_object_unref(themed);
  g_object_unref(literal);
}

// The parts that change process-wide state run in child processes of their own.
using ThemeInChild = zun::testing::ChildProcessTest;

TEST_F(ThemeInChild, ScriptedRunsSwitchAnimationsOffButAnswerTheUsersSetting) {
  gtk_init();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  // The order matters. The user's TRUE is in the settings before this call overwrites it, and the
  // watcher is connected after the overwriting, with the first answer below still being the
  // user's.
  force_animations_off_if_asked();
  watch_animation_setting();
  gboolean enabled = TRUE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  // From here on there are two values: GTK's setting, held at FALSE, and the user's choice, still
  // TRUE. Reduced motion must follow the second, or a scripted run would look like a user who
  // wants no motion.
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(prefers_reduced_motion());

  // The user turns animations off, then on again: each choice is remembered, and GTK's own
  // setting stays off.
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  // GTK's value was already FALSE before this write, so the value alone shows no difference. The
  // write itself has to be noticed for the answer to change.
  EXPECT_TRUE(prefers_reduced_motion());
  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  // The user's TRUE was noted and then overwritten again, inside the g_object_set call: the test
  // runs no main loop between the write and this read.
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(prefers_reduced_motion());
  // And off once more: the backend's own write before did not hide this one.
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  EXPECT_TRUE(prefers_reduced_motion());
  // The child leaves from inside the test body, and its exit status is what the parent test
  // compares with 0. Failed expectations don't stop the body, so they have to be turned into a
  // status here.
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(ThemeInChild, UnscriptedRunsLeaveAnimationsAlone) {
  gtk_init();
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  // With none of the asking variables set this must do nothing. No watcher is connected in this
  // test either, so the answers below come from GTK's setting as it stands.
  force_animations_off_if_asked();
  gboolean enabled = FALSE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(prefers_reduced_motion());
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  EXPECT_TRUE(prefers_reduced_motion());
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(ThemeInChild, ABurstOfNotificationsRefreshesOnce) {
  gtk_init();
  adw_init();
  install_theme();
  AdwStyleManager* manager = adw_style_manager_get_default();
  // Counted after install_theme, so refreshes made during the installation don't matter; the
  // checks below use differences.
  const std::uint64_t before = appearance_refresh_count();
  // g_object_notify sends the signal without any change of the property, which gives a burst of
  // three from two properties, one of them twice.
  g_object_notify(G_OBJECT(manager), "dark");
  g_object_notify(G_OBJECT(manager), "high-contrast");
  g_object_notify(G_OBJECT(manager), "dark");
  EXPECT_EQ(appearance_refresh_count(), before);  // never inside the emission
  EXPECT_TRUE(testing::wait_for([&] { return appearance_refresh_count() > before; },
                                std::chrono::seconds(20)));
  // Runs whatever is still waiting without blocking. A second refresh queued by the burst would
  // happen here and break the exact count that follows.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(appearance_refresh_count(), before + 1);
  // A later notification refreshes again.
  g_object_notify(G_OBJECT(manager), "dark");
  // Shows that the refresh can be queued again after it has run: a pending mark left set would
  // swallow this notification and the wait would time out.
  EXPECT_TRUE(testing::wait_for([&] { return appearance_refresh_count() == before + 2; },
                                std::chrono::seconds(20)));
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(ThemeInChild, WithoutADisplayTheFallbacksAnswer) {
  // The precondition for the whole test, provided by the parent, which takes the display variables
  // away. With a display the probe would answer and the fallbacks would go untested.
  ASSERT_FALSE(gtk_init_check());
  ASSERT_EQ(gdk_display_get_default(), nullptr);
  // Read once, so that the expected fallback is taken for the same style in each round.
  const bool dark = is_dark();
  for (std::uint8_t role : {0, 5, 15})
    EXPECT_EQ(resolve_role_color(role), fallback_role_color(role, dark)) << int(role);
  EXPECT_EQ(fallback_role_color(0, false), (Rgba{10 / 255.0, 102 / 255.0, 1.0, 1.0}));
  // A fallback can have an alpha of its own: role 12 is translucent at 0.35, so callers can't
  // assume an opaque colour.
  EXPECT_EQ(fallback_role_color(12, true), (Rgba{63 / 255.0, 131 / 255.0, 1.0, 0.35}));
  // GTK has no default settings object without a display, so this answer and the scale below are
  // the built-in ones: motion allowed, text at its normal size.
  EXPECT_FALSE(prefers_reduced_motion());
  EXPECT_DOUBLE_EQ(text_scale_factor(), 1.0);
  // Nothing to add style sheets to: these do nothing, and throw nothing.
  apply_accent_tint(zun_geometry::LightDark{Rgba{1, 0, 0, 1}, Rgba{0, 1, 0, 1}}, false);
  install_focus_css();
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(ThemeInChild, TheAppTintFollowsTheDarkStyleAndTheLayoutItsDirection) {
  gtk_init();
  adw_init();
  AdwStyleManager* manager = adw_style_manager_get_default();
  // Set before install_theme, so that the first tint applied is the light one.
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_LIGHT);
  install_theme();
  // The direction comes from the locale the parent passes, ar_EG, which is written from right to
  // left.
  EXPECT_EQ(gtk_widget_get_default_direction(), GTK_TEXT_DIR_RTL);
  const auto accent_is = [](const Rgba& expected) {
    const Rgba accent = resolve_role_color(0);
    return std::abs(accent.red - expected.red) < 0.01 &&
           std::abs(accent.green - expected.green) < 0.01 &&
           std::abs(accent.blue - expected.blue) < 0.01;
  };
  // "#ff0000/#00ff00": red in the light style, green in the dark one.
  EXPECT_TRUE(accent_is(Rgba{1.0, 0.0, 0.0, 1.0}));
  adw_style_manager_set_color_scheme(manager, ADW_COLOR_SCHEME_FORCE_DARK);
  // Asked directly after the switch, with no turn of the main loop in the test: the tint has to
  // change along with the scheme and can't wait for the coalesced refresh.
  EXPECT_TRUE(accent_is(Rgba{0.0, 1.0, 0.0, 1.0}));
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST_F(ThemeInChild, AFontResolutionChangeRestylesEveryLabel) {
  gtk_init();
  // This test calls nothing else of the theme's start-up, so the same watcher must also follow the
  // font resolution, whatever its name says.
  watch_animation_setting();
  GtkLabel* label = GTK_LABEL(g_object_ref_sink(gtk_label_new("")));
  LabelTextRecord record;
  record.text = "plain";
  record.label = WeakRef<GtkLabel>(label);
  zun_spec::widget_table_insert(label_group().records, label, record);
  // Each notification restyles from the main loop, never inside GTK's emission.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", 147456, nullptr);
  // The record has no runs and the label no attributes, so attributes appearing later are the sign
  // that the restyle for the new resolution has been done.
  EXPECT_EQ(gtk_label_get_attributes(label), nullptr);
  EXPECT_TRUE(testing::wait_for([&] { return gtk_label_get_attributes(label) != nullptr; },
                                std::chrono::seconds(10)));
  g_object_unref(label);
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

// Starts this test program again for the one named test and expects exit status 0. The name must
// match the child test exactly, and the empty list asks for no change to the environment.
TEST(ThemeProcess, AFontResolutionChangeRestylesEveryLabel) {
  EXPECT_EQ(zun::testing::run_child("ThemeInChild.AFontResolutionChangeRestylesEveryLabel", {}), 0);
}

TEST(ThemeProcess, TheAppTintFollowsTheDarkStyleAndTheLayoutItsDirection) {
  // An entry with a value sets a variable and a bare name removes it. ZUN_THEME is removed so that
  // a value from the developer's shell can't force a scheme against the one the child sets.
  EXPECT_EQ(
      zun::testing::run_child("ThemeInChild.TheAppTintFollowsTheDarkStyleAndTheLayoutItsDirection",
                              {"ZUN_APP_TINT=#ff0000/#00ff00", "ZUN_LOCALE=ar_EG", "ZUN_THEME"}),
      0);
}

TEST(ThemeProcess, ScriptedRunsSwitchAnimationsOffButAnswerTheUsersSetting) {
  // One variable is set and the other two are removed, so it is ZUN_SCRIPT that has to switch the
  // animations off.
  EXPECT_EQ(zun::testing::run_child(
                "ThemeInChild.ScriptedRunsSwitchAnimationsOffButAnswerTheUsersSetting",
                {"ZUN_SCRIPT=1", "ZUN_TEST_FAST", "ZUN_REDUCE_MOTION"}),
            0);
}

TEST(ThemeProcess, UnscriptedRunsLeaveAnimationsAlone) {
  // The three variables are removed, whatever the caller's environment holds, so that the child
  // counts as a run nobody scripted.
  EXPECT_EQ(zun::testing::run_child("ThemeInChild.UnscriptedRunsLeaveAnimationsAlone",
                                    {"ZUN_SCRIPT", "ZUN_TEST_FAST", "ZUN_REDUCE_MOTION"}),
            0);
}

TEST(ThemeProcess, ABurstOfNotificationsRefreshesOnce) {
  EXPECT_EQ(zun::testing::run_child("ThemeInChild.ABurstOfNotificationsRefreshesOnce", {}), 0);
}

TEST(ThemeProcess, WithoutADisplayTheFallbacksAnswer) {
  // Both display variables have to go: with either one left, GTK could still connect and the
  // child's first assertion would fail.
  EXPECT_EQ(zun::testing::run_child("ThemeInChild.WithoutADisplayTheFallbacksAnswer",
                                    {"DISPLAY", "WAYLAND_DISPLAY"}),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
