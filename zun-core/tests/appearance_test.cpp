/*
 * Exercises the direction, dark style, palette, reduced motion and tint settings, then the edit
 * commands and a few automation helpers. State kept per thread is tested through on_fresh_thread,
 * so no test sees what another one cached. The reduced motion override is read once per process,
 * so its cases start child processes instead. Where a tree is needed, TreeHarness supplies a fake
 * backend: a test changes the backend's fields, calls a refresh function, and then checks both the
 * plain getter and the signal behind it.
 */
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core {
namespace {

using AppearanceInChild = zun::testing::ChildProcessTest;

using testing::on_fresh_thread;
using testing::TreeHarness;
using zun_geometry::Rgba;

// Only the part before the first '-' or '_' counts, and case is ignored: "HE_il" is read as "he".
// That part must match as a whole, which is why "arc" and "Hebrew" are not taken for "ar" or "he".
// "-ar" has an empty first part and so gives left to right.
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
    // The variable has to be in place before the thread starts, because the thread's first
    // question fixes its answer.
    if (c.locale)
      setenv("ZUN_LOCALE", c.locale, 1);
    else
      unsetenv("ZUN_LOCALE");
    on_fresh_thread([&] {
      EXPECT_EQ(is_rtl(), c.rtl) << (c.locale ? c.locale : "(unset)");
      setenv("ZUN_LOCALE", "ar", 1);  // read once: a later change is not seen
      EXPECT_EQ(locale_is_rtl_cached(), c.rtl);
      // Setting the opposite of the cached answer proves that the explicit value wins: for "fr"
      // the cache holds false, and is_rtl() must now be true.
      set_rtl_cached(!c.rtl);
      EXPECT_EQ(is_rtl(), !c.rtl);
    });
  }
  // With "ar" in the environment a read would give true, so the false below can only come from the
  // explicit setting.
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

TEST(Appearance, DarkStyleAndPaletteFollowTheTree) {
  on_fresh_thread([] {
    TreeHarness h;
    h.backend->dark = true;
    // Each role's number is stored in its red channel, so a colour in the palette shows which role
    // was asked for. Role 15 gives 15 / 15.0 = 1, the value checked in palette.colors[15]. The
    // divisor is a double, since integer division would give 0 for the roles below 15.
    h.backend->role_color = [](std::uint8_t role) { return Rgba{role / 15.0, 0, 0, 1}; };
    h.install();  // reads the appearance once
    EXPECT_TRUE(is_dark_appearance());
    zun_spec::theme::ThemePalette palette = palette_signal().get_untracked();
    EXPECT_TRUE(palette.dark);
    EXPECT_EQ(palette.colors[15], (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(zun_spec::theme::current_palette(), palette);

    std::vector<bool> dark_seen;
    std::vector<bool> palette_seen;
    // Both effects run once when they are created, which records the first true and subscribes
    // them to what they read. The second entry appears only if the refresh really reaches the
    // signals.
    zun_reactive::create_effect([&] { dark_seen.push_back(is_dark_appearance()); });
    zun_reactive::create_effect([&] { palette_seen.push_back(palette_signal().get().dark); });
    // Changing the backend's field notifies nobody. refresh_appearance() reads it again and writes
    // the signals, and flush_effects() then runs the effects that depend on them.
    h.backend->dark = false;
    refresh_appearance();
    zun_reactive::flush_effects();
    EXPECT_EQ(dark_seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(palette_seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(zun_spec::theme::current_palette().dark);
  });
}

TEST(Appearance, WithoutATreeTheThemeDefaultsHold) {
  zun::testing::ScopedEnv env;
  // The two answers have different sources here: ZUN_THEME selects the built-in dark palette,
  // while is_dark_appearance() stays false because no tree has reported a dark style.
  env.set("ZUN_THEME", "dark");
  on_fresh_thread([] {
    refresh_appearance();  // nothing to ask: nothing happens
    EXPECT_FALSE(is_dark_appearance());
    EXPECT_EQ(palette_signal().get_untracked(), zun_spec::theme::builtin_palette(true));
    refresh_reduced_motion();
    EXPECT_FALSE(reduced_motion_signal().get_untracked());
  });
}

TEST(Appearance, ReducedMotionFollowsTheBackendWithoutAnOverride) {
  // Each case runs in a child process, since the override is read once per process.
  struct Case {
    std::vector<std::string> env;
    const char* expect_override;
  };
  // Either variable turns the override on, but only with the exact value "1": "true" and "yes"
  // leave it off. ZUN_TEST_FAST=0 does not cancel ZUN_REDUCE_MOTION=1.
  for (const Case& c : {Case{{"ZUN_TEST_FAST=1", "ZUN_REDUCE_MOTION"}, "1"},
                        Case{{"ZUN_TEST_FAST=0", "ZUN_REDUCE_MOTION=1"}, "1"},
                        Case{{"ZUN_TEST_FAST", "ZUN_REDUCE_MOTION=true"}, "0"},
                        Case{{"ZUN_TEST_FAST=yes", "ZUN_REDUCE_MOTION"}, "0"}}) {
    std::vector<std::string> env = c.env;
    env.push_back(std::string("ZUN_EXPECT_OVERRIDE=") + c.expect_override);
    // The child is chosen by its full test name as a string, so renaming the fixture or the test
    // below means changing this too. A result of 0 means the child's checks passed.
    EXPECT_EQ(zun::testing::run_child("AppearanceInChild.ReducedMotion", env), 0) << c.env[0];
  }
}

TEST_F(AppearanceInChild, ReducedMotion) {
  // A string_view cannot be built from a null pointer, so the parent has to pass
  // ZUN_EXPECT_OVERRIDE in every case.
  const bool override_on = std::string_view(std::getenv("ZUN_EXPECT_OVERRIDE")) == "1";
  TreeHarness h;
  h.backend->reduced_motion = false;
  h.install();
  EXPECT_EQ(reduced_motion(), override_on);
  // This handle is taken once and kept across both refreshes, which shows that a refresh writes to
  // the existing signal and does not replace it.
  zun_reactive::Signal<bool> signal = reduced_motion_signal();
  EXPECT_EQ(signal.get_untracked(), override_on);
  h.backend->reduced_motion = true;
  refresh_reduced_motion();
  EXPECT_TRUE(reduced_motion());
  EXPECT_TRUE(signal.get_untracked());
  // The override and the backend's setting combine as an "or". With the override on, the answer
  // stays true after the backend goes back to false; with it off, the answer goes false, true,
  // false.
  h.backend->reduced_motion = false;
  refresh_reduced_motion();
  EXPECT_EQ(reduced_motion(), override_on);
  EXPECT_EQ(signal.get_untracked(), override_on);
}

TEST(EditCommands, IdsAreRegisteredOnceAndWriteTheApplicationsSignals) {
  on_fresh_thread([] {
    // An id is made on the first request and handed out again afterwards, and the menu's own
    // lookup must agree with it. Zero is not a valid id.
    const std::uint64_t paste = edit_command_id(EditCommand::Paste);
    EXPECT_NE(paste, 0u);
    EXPECT_EQ(edit_command_id(EditCommand::Paste), paste);
    EXPECT_EQ(menu::edit_command_action(zun_core::EditCommand::Paste), paste);
    EXPECT_NE(edit_command_id(EditCommand::SelectAll), paste);
    const std::uint64_t redo = history_command_id(HistoryCommand::Redo);
    EXPECT_EQ(menu::history_action(HistoryCommand::Redo), redo);

    // Without the application's signals the commands go nowhere.
    menu::run_action(paste);
    EXPECT_FALSE(send_history_command(HistoryCommand::Undo));

    auto edit = zun_reactive::create_signal(zun_reactive::root_owner(), EditCommand::SelectAll);
    auto history = zun_reactive::create_signal(zun_reactive::root_owner(), HistoryCommand::Undo);
    set_edit_command_signal(edit);
    set_history_command_signal(history);
    std::vector<EditCommand> edits;
    // The effect records the signal's initial SelectAll when it is created. Running the paste
    // action then adds the second entry with no explicit flush in between.
    zun_reactive::create_effect([&] { edits.push_back(edit.get()); });
    menu::run_action(paste);
    EXPECT_EQ(edits, (std::vector<EditCommand>{EditCommand::SelectAll, EditCommand::Paste}));
    on_edit_command(EditCommand::Cut);
    EXPECT_EQ(edit.get_untracked(), EditCommand::Cut);
    menu::run_action(redo);
    EXPECT_EQ(history.get_untracked(), HistoryCommand::Redo);
    EXPECT_TRUE(send_history_command(HistoryCommand::Undo));
    EXPECT_EQ(history.get_untracked(), HistoryCommand::Undo);
    // Request 1 means redo. The signal held Undo just before, so the change is visible, and the
    // unknown request 2 must then leave Redo in place.
    request_undo_redo(1);
    EXPECT_EQ(history.get_untracked(), HistoryCommand::Redo);
    request_undo_redo(2);
    EXPECT_EQ(history.get_untracked(), HistoryCommand::Redo) << "no such request";

    // Casts let a value outside the enum through, so the id functions check the range themselves.
    // 4 and 2 are the first values past the end of each enum.
    EXPECT_PANIC(edit_command_id(static_cast<EditCommand>(4)), "edit command kind 4 is not 0 to 3");
    EXPECT_PANIC(history_command_id(static_cast<HistoryCommand>(2)),
                 "history command kind 2 is not 0 or 1");
  });
}

TEST(Appearance, TheTintComesFromTheEnvironmentOnEveryCall) {
  zun::testing::ScopedEnv env;
  env.unset("ZUN_APP_TINT");
  EXPECT_FALSE(app_tint_override());
  // Two colours joined by '/' are the light one and the dark one, in that order. Each pair of hex
  // digits becomes a channel by dividing by 255, and alpha is 1.
  env.set("ZUN_APP_TINT", "#112233/#445566");
  EXPECT_EQ(app_tint_override(),
            (zun_geometry::LightDark{Rgba{0x11 / 255.0, 0x22 / 255.0, 0x33 / 255.0, 1},
                                     Rgba{0x44 / 255.0, 0x55 / 255.0, 0x66 / 255.0, 1}}));
  // A single colour is accepted too: 0x33 is 51, and 51 / 255 = 0.2; likewise 0x66 gives 0.4 and
  // 0x99 gives 0.6.
  env.set("ZUN_APP_TINT", "#336699");
  ASSERT_TRUE(app_tint_override());
  EXPECT_EQ(app_tint_override()->light, (Rgba{0.2, 0.4, 0.6, 1}));
  // These lack the '#', are a colour name, or have the right length of seven bytes but end in one
  // that is no hex digit. A refused value counts as no override at all.
  for (const char* refused : {"336699", "blue", "#33669\xff"}) {
    env.set("ZUN_APP_TINT", refused);
    EXPECT_FALSE(app_tint_override()) << refused;
  }
}

TEST(Automation, TextInputModifiersSizeClassesAndTheBackendName) {
  on_fresh_thread([] {
    TreeHarness h;
    tree::NodeId label = h.add(h.root(), "zun.label", "label");
    h.install();
    std::vector<NativeEvent> posted;
    tree::set_event_observer([&](std::uint64_t target, const NativeEvent& e) {
      if (target == label.to_u64()) posted.push_back(e);
    });
    synthesize_text_input(label, "typed");
    // The count is asserted because the next lines index both entries. The control value is posted
    // before the text change.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ControlValue>(posted[0]));
    EXPECT_EQ(posted[1], NativeEvent(TextChanged{"typed"}));

    EXPECT_EQ(synthetic_modifiers(), SyntheticModifiers{});
    set_synthetic_modifiers(true, 5);
    EXPECT_EQ(synthetic_modifiers(), (SyntheticModifiers{true, 5}));

    EXPECT_EQ(current_size_classes(), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
    // The pair comes back in the opposite order to the arguments: setting 1, 3 is read as {3, 1}.
    ambient::set_size_classes(h.root(), 1, 3);
    EXPECT_EQ(current_size_classes(), (std::pair<std::uint8_t, std::uint8_t>{3, 1}));
  });
  // The first name given stays, and a later call does not replace it.
  set_backend_name("gtk");
  set_backend_name("other");
  EXPECT_EQ(backend_name(), "gtk");
}

}  // namespace
}  // namespace zun_core
