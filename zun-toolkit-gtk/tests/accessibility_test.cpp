// Capabilities, accessibility records on real widgets (read back through GTK's test
// accessibility API), announcements, text direction and the inspection of live widget state.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_spec/capabilities.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/accessibility.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/placement.hpp>

#include "compat.hpp"
#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_spec::Accessibility;
using zun_spec::AccessibilityRole;

// Fixture for tests that read accessibility data back from real widgets. It selects GTK's
// recording accessibility backend for the suite, undoes the process-wide hooks after each test,
// and owns the widgets that a test never puts in a window.
class AccessibilityTest : public testing::WidgetTest {
 protected:
  static void SetUpTestSuite() {
    // GTK's test AT context records what is set, for gtk_test_accessible_*.
    g_setenv("GTK_A11Y", "test", TRUE);
    // Comes after the environment variable, because GTK reads it when it chooses its accessibility
    // backend; set later, it could be missed.
    WidgetTest::SetUpTestSuite();
  }
  // The symbol lookup and the status item hook outlast a test. Clearing them here also covers a
  // test that a failed ASSERT ended early, so the next one starts with the real toolkit and no
  // hook.
  void TearDown() override {
    compat::set_symbol_lookup(nullptr);
    register_status_item_hook(nullptr);
    WidgetTest::TearDown();
  }

  // A floating widget held for the test.
  GtkWidget* keep(GtkWidget* widget) {
    // ref_sink turns the floating reference into an owned one, and adopt takes that over without
    // adding another.
    kept_.push_back(GRef<GtkWidget>::adopt(g_object_ref_sink(widget)));
    return widget;
  }

  // Released with the fixture object, which googletest creates anew for each test and destroys
  // after TearDown.
  std::vector<GRef<GtkWidget>> kept_;
};

// An error text of GTK's accessible checks, or "" when the check holds.
std::string checked(char* error) {
  // The text is copied before its buffer is freed. A check that holds returns null, which g_free
  // accepts.
  std::string text = error != nullptr ? error : "";
  g_free(error);
  return text;
}

// --- capabilities ---

TEST_F(AccessibilityTest, CapabilitiesAreAnsweredByTheTable) {
  // One digit per capability 0..108, as the backend supports it here: natively, emulated or not
  // at all. 64 Announce (no announcements before GTK 4.14), 82 TransparentWindow (Xvfb has no
  // compositor) and 85 StatusItem (no watcher hook) are the run-time entries.
  const std::string expected =
      "0001011100"
      "0000220220"
      "1222002000"
      "0220002202"
      "0000001220"
      "1020122000"
      "0000200200"
      "0022202222"
      "0022021202"
      "1200222200"
      "000002222";
  // The string is indexed by the capability's number, ten to a row: 64 is the fifth digit of the
  // seventh row, a 2. Ten full rows and one of nine make 109, so a capability added to the table
  // fails here first, before the loop could read past the string.
  ASSERT_EQ(expected.size(), zun_spec::kCapCount);
  // From GTK 4.14 on the toolkit can announce, and digit 64 would no longer hold.
  ASSERT_LT(gtk_get_minor_version(), 14u) << "this toolkit can announce: the table below differs";
  for (std::size_t cap = 0; cap < zun_spec::kCapCount; ++cap) {
    // Subtracting '0' turns the digit into its number: 0 is native, 1 emulated and 2 unsupported.
    EXPECT_EQ(capability_support(static_cast<std::uint8_t>(cap)), expected[cap] - '0')
        << "Cap " << cap << " " << zun_spec::kCapNames[cap];
  }
  // Numbers outside the table count as unsupported. 109 is the first one past its end and 255 the
  // largest the parameter can hold.
  for (int cap : {109, 110, 200, 255})
    EXPECT_EQ(capability_support(static_cast<std::uint8_t>(cap)), 2) << cap;
}

// The answer is worked out from the hook that is registered at the time: the same query gives 2,
// 0, 2 and 2 again as the hook changes, so an earlier answer must not be kept.
TEST_F(AccessibilityTest, TheStatusItemFollowsTheRegisteredWatcherCheck) {
  const auto status_item = static_cast<std::uint8_t>(zun_spec::Cap::StatusItem);
  EXPECT_EQ(capability_support(status_item), 2) << "no hook";
  register_status_item_hook([] { return true; });
  EXPECT_EQ(capability_support(status_item), 0) << "a watcher is there";
  register_status_item_hook([] { return false; });
  EXPECT_EQ(capability_support(status_item), 2) << "no watcher or no bus";
  // Null takes the hook away and brings back the answer of the start.
  register_status_item_hook(nullptr);
  EXPECT_EQ(capability_support(status_item), 2);
}

// --- accessibility records ---

TEST_F(AccessibilityTest, AHeadingGetsItsRoleAndLevelBeforeRooting) {
  // A heading level as it stands in the record, and the level GTK must end up with. Level 0 is
  // raised to 1, while 1 and 3 pass through.
  struct Case {
    std::uint8_t level;
    int expected;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}}) {
    // A button has a role of its own, so finding HEADING below proves that the record replaced it.
    // The button is in no window, which is when the role can still change; the next test covers
    // the other case.
    GtkWidget* button = keep(gtk_button_new());
    Accessibility record;
    record.role = AccessibilityRole::Heading;
    record.heading_level = c.level;
    record.label = "Title";
    record.identifier = "main-title";
    apply_accessibility(button, record);
    EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_ROLE_HEADING));
    EXPECT_EQ(checked(gtk_test_accessible_check_property(
                  GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LEVEL, c.expected)),
              "")
        << "level " << int{c.level};
    EXPECT_EQ(checked(gtk_test_accessible_check_property(GTK_ACCESSIBLE(button),
                                                         GTK_ACCESSIBLE_PROPERTY_LABEL, "Title")),
              "");
    // The identifier becomes the widget's name, which is also what GTK style sheets match by id.
    EXPECT_STREQ(gtk_widget_get_name(button), "main-title");
  }
}

TEST_F(AccessibilityTest, ARootedWidgetKeepsItsRoleWhileLabelAndStatesChange) {
  GtkWidget* button = gtk_button_new_with_label("Open");
  // Puts the button in a window before the record is applied. From then on its role is settled, so
  // the HEADING asked for below must have no effect while the other fields still do.
  show(button);
  Accessibility record;
  record.role = AccessibilityRole::Heading;
  record.label = "Open file";
  record.description = "Opens a file";
  record.value_text = "none";
  record.expanded = zun_spec::kTriTrue;
  // An explicit false, unlike an unset value, must arrive as a state that is set to FALSE.
  record.selected = zun_spec::kTriFalse;
  apply_accessibility(button, record);
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_ROLE_BUTTON));
  EXPECT_EQ(checked(gtk_test_accessible_check_property(GTK_ACCESSIBLE(button),
                                                       GTK_ACCESSIBLE_PROPERTY_LABEL, "Open file")),
            "");
  EXPECT_EQ(checked(gtk_test_accessible_check_property(
                GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "Opens a file")),
            "");
  EXPECT_EQ(checked(gtk_test_accessible_check_property(GTK_ACCESSIBLE(button),
                                                       GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, "none")),
            "");
  EXPECT_EQ(checked(gtk_test_accessible_check_state(GTK_ACCESSIBLE(button),
                                                    GTK_ACCESSIBLE_STATE_EXPANDED, TRUE)),
            "");
  EXPECT_EQ(checked(gtk_test_accessible_check_state(GTK_ACCESSIBLE(button),
                                                    GTK_ACCESSIBLE_STATE_SELECTED, FALSE)),
            "");
}

// The flag works one way: true sets the HIDDEN state, and a later record without it does not take
// the state back.
TEST_F(AccessibilityTest, TheHiddenFlagNeverShowsAWidgetAgain) {
  GtkWidget* label = keep(gtk_label_new("secret"));
  Accessibility hidden;
  hidden.hidden = true;
  apply_accessibility(label, hidden);
  EXPECT_EQ(checked(gtk_test_accessible_check_state(GTK_ACCESSIBLE(label),
                                                    GTK_ACCESSIBLE_STATE_HIDDEN, TRUE)),
            "");
  apply_accessibility(label, Accessibility{});
  EXPECT_EQ(checked(gtk_test_accessible_check_state(GTK_ACCESSIBLE(label),
                                                    GTK_ACCESSIBLE_STATE_HIDDEN, TRUE)),
            "")
      << "an unset flag leaves HIDDEN alone";
}

TEST_F(AccessibilityTest, UnknownRolesBecomeSwitchesAndNoneLeavesTheRole) {
  // The cast makes a role value straight from a number, to show that it is answered with the
  // switch role.
  EXPECT_EQ(gtk_role_of(static_cast<AccessibilityRole>(13)), GTK_ACCESSIBLE_ROLE_SWITCH);
  // No role is an empty optional and not some neutral GTK role, so that applying such a record can
  // leave the widget's own role in place.
  EXPECT_EQ(gtk_role_of(AccessibilityRole::None), std::nullopt);
  GtkWidget* button = keep(gtk_button_new());
  Accessibility record;
  record.label = "plain";
  // The record carries a label and no role, so the button must still be a button afterwards.
  apply_accessibility(button, record);
  EXPECT_TRUE(gtk_test_accessible_has_role(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_ROLE_BUTTON));
}

// --- announcements ---

struct Spoken {
  // A copy of the text, since the pointer handed to the fake need not outlive the call.
  std::string text;
  int priority = 0;
};
// Global because the fakes are plain function pointers, which cannot capture. The test clears it
// before it starts to count.
std::vector<Spoken> spoken;
// Decides which type of context fake_toolkit hands out, and with it whether an assistive
// technology seems to listen.
bool bridge_active = false;

// A stand-in of the AT-SPI bridge's context type: only its name is looked at.
GType fake_bridge = 0;
// Registers the type on first use and answers the same one afterwards. Type names are unique in a
// process, so if GTK has registered its own GtkAtSpiContext this answers 0, and the test skips
// itself.
GType fake_bridge_type() {
  if (fake_bridge == 0 && g_type_from_name("GtkAtSpiContext") == 0) {
    // The sizes are those of GObject itself: the type adds nothing but its name.
    fake_bridge = g_type_register_static_simple(G_TYPE_OBJECT, "GtkAtSpiContext",
                                                sizeof(GObjectClass), nullptr, sizeof(GObject),
                                                nullptr, static_cast<GTypeFlags>(0));
  }
  return fake_bridge;
}

// Takes the place of the symbol lookup. It answers the two functions that announcing needs and
// null for any other name, as if the toolkit lacked it. The unary plus turns each lambda into a
// function pointer, which the cast requires.
void* fake_toolkit(const char* name) {
  if (std::strcmp(name, "gtk_accessible_announce") == 0) {
    return reinterpret_cast<void*>(+[](GtkAccessible*, const char* text, int priority) {
      spoken.push_back(Spoken{text, priority});
    });
  }
  if (std::strcmp(name, "gtk_accessible_get_at_context") == 0) {
    return reinterpret_cast<void*>(+[](GtkAccessible*) -> GObject* {
      // Each call makes a new object and gives its reference to the caller, as GTK's own function
      // does.
      return G_OBJECT(g_object_new(bridge_active ? fake_bridge_type() : G_TYPE_OBJECT, nullptr));
    });
  }
  return nullptr;
}

TEST_F(AccessibilityTest, AnnouncementsSpeakOnlyThroughAnActiveBridge) {
  GtkWidget* container = keep(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // Made with the real toolkit, where the function does not exist: the call must simply do
  // nothing.
  announce(container, "Saved", 0);
  EXPECT_FALSE(compat::can_announce()) << "GTK 4.8 has no announcements";

  if (fake_bridge_type() == 0) GTEST_SKIP() << "the real bridge is in use";
  spoken.clear();
  compat::set_symbol_lookup(&fake_toolkit);
  // The support of a capability follows the replaced lookup at once, so it turns native as soon as
  // the symbols are found.
  EXPECT_EQ(capability_support(static_cast<std::uint8_t>(zun_spec::Cap::Announce)), 0);
  bridge_active = false;
  announce(container, "Saved", 0);
  // Having the function is not enough: with a plain GObject as the context the text is dropped.
  EXPECT_TRUE(spoken.empty()) << "no assistive technology listens";

  bridge_active = true;
  announce(container, "Saved", 0);
  announce(container, "Failed", 1);
  // The length of 6 is given because a conversion from a C string would stop at the NUL and pass
  // just "Sav".
  announce(container, std::string_view("Sav\0ed", 6), 1);
  announce(nullptr, "Nowhere", 0);
  // Four calls were made, and the last two must leave no trace.
  ASSERT_EQ(spoken.size(), 2u) << "a text with a NUL byte or no window is not announced";
  EXPECT_EQ(spoken[0].text, "Saved");
  // The framework's priorities 0 and 1 arrive as GTK's 1 and 2.
  EXPECT_EQ(spoken[0].priority, 1) << "medium";
  EXPECT_EQ(spoken[1].text, "Failed");
  EXPECT_EQ(spoken[1].priority, 2) << "high";
}

// --- text direction ---

TEST_F(AccessibilityTest, RightToLeftStopsAtContainersThatLayOutTheirOwnChildren) {
  GtkWidget* box = keep(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* label = gtk_label_new("a");
  GtkWidget* fixed = gtk_fixed_new();
  GtkWidget* in_fixed = gtk_label_new("b");
  gtk_box_append(GTK_BOX(box), label);
  gtk_box_append(GTK_BOX(box), fixed);
  gtk_fixed_put(GTK_FIXED(fixed), in_fixed, 0, 0);
  // Reads all four directions in the order box, label, fixed, in_fixed, which is the order of the
  // vectors below.
  auto directions = [&] {
    return std::vector<GtkTextDirection>{
        gtk_widget_get_direction(box), gtk_widget_get_direction(label),
        gtk_widget_get_direction(fixed), gtk_widget_get_direction(in_fixed)};
  };
  constexpr GtkTextDirection L = GTK_TEXT_DIR_LTR;
  constexpr GtkTextDirection R = GTK_TEXT_DIR_RTL;
  // Each widget gets its direction explicitly, because one without its own answers the default,
  // which depends on the locale.
  gtk_widget_set_direction(box, L);
  gtk_widget_set_direction(label, L);
  gtk_widget_set_direction(fixed, L);
  gtk_widget_set_direction(in_fixed, L);

  // The kind's name decides, not the widget's type: the same box that ignores the call as a list
  // follows it as a container further down.
  set_text_direction(box, "zun.list", 1);
  EXPECT_EQ(directions(), (std::vector{L, L, L, L})) << "a list lays out its own rows";
  set_text_direction(fixed, "zun.container", 1);
  EXPECT_EQ(directions(), (std::vector{L, L, R, L})) << "a fixed layout changes alone";
  // The third entry is R from the call before, not from this one.
  set_text_direction(box, "zun.container", 1);
  EXPECT_EQ(directions(), (std::vector{R, R, R, L})) << "the walk does not enter a fixed layout";
  // Shows that the walk passes over the fixed layout itself as well as its child: the box and its
  // label go back to L while the fixed layout stays R.
  set_text_direction(box, "zun.container", 0);
  EXPECT_EQ(directions(), (std::vector{L, L, R, L}));
}

// --- inspection ---

TEST_F(AccessibilityTest, NativeStateReadsEachKindOfWidget) {
  GtkWidget* secure = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(secure), "hunter2");
  // An entry that hides its characters must not give away its text, so the table expects none even
  // though one was set.
  gtk_entry_set_visibility(GTK_ENTRY(secure), FALSE);
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), "visible");
  GtkWidget* toggle = gtk_toggle_button_new_with_label("Bold");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
  GtkWidget* toggled_switch = gtk_switch_new();
  gtk_switch_set_active(GTK_SWITCH(toggled_switch), TRUE);
  GtkWidget* check = gtk_check_button_new_with_label("Wrap");
  GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 1);
  gtk_range_set_value(GTK_RANGE(slider), 4);
  GtkWidget* progress = gtk_progress_bar_new();
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), 0.25);
  GtkWidget* boxed = gtk_button_new();
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_append(GTK_BOX(content), gtk_image_new());
  gtk_box_append(GTK_BOX(content), gtk_label_new("Save"));
  // The button has no label of its own. Its text has to be found inside the box, past the image
  // that comes first.
  gtk_button_set_child(GTK_BUTTON(boxed), content);
  GtkWidget* disabled = gtk_label_new("Off");
  gtk_widget_set_sensitive(disabled, FALSE);

  // One widget with the state expected of it. An empty text or value means that the kind has none
  // to report, which differs from an empty string or 0.
  struct Case {
    const char* what;
    GtkWidget* widget;
    std::optional<std::string> text;
    ActiveState active;
    std::optional<double> value;
    bool sensitive;
  };
  // Some rows are easy to get wrong: a check button reports no text despite its label, and an
  // ordinary button counts as two-state and inactive, not as NotTwoState.
  const Case cases[] = {
      {"secure entry", secure, std::nullopt, ActiveState::NotTwoState, std::nullopt, true},
      {"entry", entry, "visible", ActiveState::NotTwoState, std::nullopt, true},
      {"toggle", toggle, "Bold", ActiveState::Active, std::nullopt, true},
      {"switch", toggled_switch, std::nullopt, ActiveState::Active, std::nullopt, true},
      {"check", check, std::nullopt, ActiveState::Inactive, std::nullopt, true},
      {"slider", slider, std::nullopt, ActiveState::NotTwoState, 4.0, true},
      {"progress", progress, std::nullopt, ActiveState::NotTwoState, 0.25, true},
      {"button with a box", boxed, "Save", ActiveState::Inactive, std::nullopt, true},
      {"disabled label", disabled, "Off", ActiveState::NotTwoState, std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The widgets are still floating here, so the test takes ownership of each before its state is
    // read.
    keep(c.widget);
    const WidgetState state = native_state(c.widget);
    EXPECT_EQ(state.text, c.text) << c.what;
    EXPECT_EQ(state.active, c.active) << c.what;
    EXPECT_EQ(state.value, c.value) << c.what;
    EXPECT_EQ(state.sensitive, c.sensitive) << c.what;
    EXPECT_FALSE(state.is_control) << c.what;
  }
}

TEST_F(AccessibilityTest, TheTreeReadsTheStateInItsOwnTerms) {
  // No renderers are registered: reading the state of a widget does not need any.
  GtkBackend backend(zun_spec::register_renderers({}));
  GtkWidget* toggle = keep(gtk_toggle_button_new_with_label("Bold"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), TRUE);
  gtk_widget_set_sensitive(toggle, FALSE);
  // The backend translates the toolkit's reading: an active toggle is checked, an insensitive
  // widget is not enabled, and what cannot be known stays empty.
  std::optional<zun_core::tree::NativeState> state = backend.native_state(retain_widget(toggle));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->checked, true);
  EXPECT_FALSE(state->enabled);
  EXPECT_EQ(state->text, "Bold");
  EXPECT_EQ(state->visible, std::nullopt) << "in no window: the toolkit cannot tell";
  EXPECT_EQ(state->bounds, std::nullopt);

  GtkWidget* hidden = keep(gtk_label_new("gone"));
  gtk_widget_set_visible(hidden, FALSE);
  state = backend.native_state(retain_widget(hidden));
  ASSERT_TRUE(state);
  // Its own visible flag is off, which settles the answer even outside a window, unlike the toggle
  // above.
  EXPECT_EQ(state->visible, false);
  EXPECT_EQ(state->checked, std::nullopt) << "not a two-state widget";
  // An empty handle gives no state at all, as opposed to a state with empty fields.
  EXPECT_EQ(backend.native_state(zun_core::Widget{}), std::nullopt);
}

TEST_F(AccessibilityTest, ShowingTellsUnrootedFromHidden) {
  GtkWidget* box = keep(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  GtkWidget* label = gtk_label_new("a");
  gtk_box_append(GTK_BOX(box), label);
  EXPECT_EQ(native_state(label).showing, Showing::Unrooted) << "all ancestors visible";
  // Hides the parent and leaves the label's own flag on, so the answer must come from looking up
  // through the ancestors.
  gtk_widget_set_visible(box, FALSE);
  EXPECT_EQ(native_state(label).showing, Showing::Hidden) << "an ancestor is hidden";

  GtkWidget* shown = gtk_label_new("b");
  GtkWidget* window = show(shown);
  EXPECT_EQ(native_state(shown).showing, Showing::Shown);
  gtk_widget_set_visible(window, FALSE);
  // The test lets the main loop run until the window is unmapped before it reads the state again.
  ASSERT_TRUE(wait_until([&] { return !gtk_widget_get_mapped(window); }));
  EXPECT_EQ(native_state(shown).showing, Showing::Hidden) << "its window is hidden";
}

TEST_F(AccessibilityTest, FramesAreRelativeToTheContentBelowTheHeaderBar) {
  compat::ToolbarView view = compat::ToolbarView::create();
  GtkWidget* bar = gtk_label_new("header");
  // A header of known height: if it were counted, each y below would be 40 too large.
  gtk_widget_set_size_request(bar, -1, 40);
  view.add_top_bar(bar);
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_margin_start(fixed, 10);
  gtk_widget_set_margin_top(fixed, 5);
  gtk_widget_set_vexpand(fixed, TRUE);
  GtkWidget* placed = gtk_label_new("placed");
  gtk_widget_set_opacity(placed, 0.5);
  gtk_fixed_put(GTK_FIXED(fixed), placed, 30, 40);
  gtk_box_append(GTK_BOX(content), fixed);
  view.set_content(content);
  show(view.widget());
  // Frames need a finished layout, so the test waits until the innermost widget is mapped.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(placed); }));

  const std::optional<zun_geometry::Rect> fixed_frame = native_state(fixed).frame;
  ASSERT_TRUE(fixed_frame);
  EXPECT_DOUBLE_EQ(fixed_frame->x, 10.0);
  // The 5 is the top margin alone; measured from the top of the view it would be 45.
  EXPECT_DOUBLE_EQ(fixed_frame->y, 5.0) << "the header bar is not counted";

  const PresentationFrame presented = presentation_frame(placed);
  // Half of 255 is no whole number, so the stored value is off by up to half a step; the tolerance
  // is one step.
  EXPECT_NEAR(presented.opacity, 0.5, 1.0 / 255) << "GTK keeps opacity in a byte";
  ASSERT_TRUE(presented.frame);
  EXPECT_DOUBLE_EQ(presented.frame->x, 40.0);
  EXPECT_DOUBLE_EQ(presented.frame->y, 45.0);
  EXPECT_DOUBLE_EQ(presented.frame->width, gtk_widget_get_width(placed));

  GtkWidget* outside = gtk_label_new("no toolbar view");
  show(outside);
  // A widget outside a toolbar view has no content area to measure from, so it has no frame even
  // though it is shown.
  EXPECT_EQ(native_state(outside).frame, std::nullopt);
  EXPECT_EQ(native_state(keep(gtk_label_new("unmapped"))).frame, std::nullopt);
}

TEST_F(AccessibilityTest, APlacedWidgetPresentsItsPositionTransformAndBackground) {
  compat::ToolbarView view = compat::ToolbarView::create();
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_vexpand(fixed, TRUE);
  view.set_content(fixed);
  GtkWidget* placed = gtk_label_new("placed");
  // Starts at the origin, so the 20 and 30 checked below can only come from place_widget.
  gtk_fixed_put(GTK_FIXED(fixed), placed, 0, 0);
  show(view.widget());
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(placed); }));

  place_widget(placed, zun_geometry::Rect{20, 30, 80, 24}, std::nullopt);
  zun_core::tree::NodeTransform turned;
  // A quarter turn would move the corners of the widget's bounds, so it shows whether the frame is
  // taken before or after the transform.
  turned.rotation = 90;
  turned.translate_x = 6;
  turned.translate_y = 4;
  // The 80 by 24 repeats the size it was placed with. Position and transform are set by separate
  // calls and must be read back separately.
  set_widget_transform(placed, turned, std::nullopt, 80, 24);
  zun_spec::SurfaceStyle style;
  style.background = zun_spec::paint::Paint(zun_spec::theme::Color(zun_geometry::Rgba{1, 0, 0, 1}));
  apply_node_style(placed, style);

  const PresentationFrame presented = presentation_frame(placed);
  ASSERT_TRUE(presented.frame);
  EXPECT_DOUBLE_EQ(presented.frame->x, 20.0) << "the placed origin, whatever the transform";
  EXPECT_DOUBLE_EQ(presented.frame->y, 30.0);
  EXPECT_EQ(presented.transform, turned);
  EXPECT_EQ(presented.background, (zun_geometry::Rgba{1, 0, 0, 1}));
  // The placement was given no animation, so none may be reported as running.
  EXPECT_EQ(presented.frame_animation, std::nullopt) << "placed at once";

  GtkBackend backend(zun_spec::register_renderers({}));
  const zun_core::tree::VisualState visual = backend.visual_state(retain_widget(placed));
  // The visual state holds the translation as a pair of its own, taken from translate_x and
  // translate_y; the rotation has no part in it.
  EXPECT_EQ(visual.translation, (std::pair{6.0, 4.0}));
  // The frame and the background must be the same through the backend as when read directly.
  EXPECT_EQ(visual.frame, presented.frame);
  EXPECT_EQ(visual.background, presented.background);
}

}  // namespace
}  // namespace zun_toolkit_gtk
