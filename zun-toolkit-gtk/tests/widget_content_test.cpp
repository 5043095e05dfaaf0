// The content widgets on real widgets: sliders, progress, buttons, controls and their closures,
// pickers, labels and text fields.

#include <algorithm>
#include <any>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/placeholder.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "widgets_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using zun::log::Level;
using zun_core::NativeEvent;

using Event = testing::WidgetTest::Event;
using testing::children_of;
using testing::kNode;
using testing::label_text;
using testing::recorded;
// Builds the content widgets from their props and checks what a user would see or trigger. Each
// test hands a kind name and a props value to make, then reads the result back through GTK getters
// and through the backend's per-widget tables. Where input matters, plain GTK calls play the user,
// and take_events returns the events queued since, tagged with the node number given to make. A
// change made while a programmatic flag is set has to stay out of that queue.
class WidgetContent : public testing::WidgetsFixture {};

// --- content widgets ---

TEST_F(WidgetContent, ASliderAlwaysGetsARangeAndAStep) {
  // The range inputs include values that a GtkAdjustment cannot work with, so the props have to be
  // sanitised before they reach GTK.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    SliderProps props;
    double lower, upper, step, value;
  };
  // With no step given, the range 0 to 10 yields 10 / 1000 = 0.01. A range without width would
  // yield a step of 0 by the same rule, so 1e-9 is expected instead. The reversed range 10 to 0
  // collapses to 10..10, which also pulls the value 3 up to 10.
  const Case cases[] = {
      {"no step: a thousandth of the range", {5.0, 0.0, 10.0}, 0.0, 10.0, 0.01, 5.0},
      {"the step given", {1.0, 0.0, 4.0, 0.5}, 0.0, 4.0, 0.5, 1.0},
      {"an empty range", {5.0, 5.0, 5.0}, 5.0, 5.0, 1e-9, 5.0},
      {"a reversed range starts at its minimum", {3.0, 10.0, 0.0}, 10.0, 10.0, 1e-9, 10.0},
      {"unbounded ends count as 0", {0.0, -kInf, kInf}, 0.0, 0.0, 1e-9, 0.0},
      {"a value that is no number sits at the minimum", {kNaN, 2.0, 2.0}, 2.0, 2.0, 1e-9, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GRef<GtkWidget> w = make("zun.slider", std::any(c.props));
    ASSERT_TRUE(GTK_IS_SCALE(w.get()));
    GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(w.get()));
    EXPECT_EQ(gtk_adjustment_get_lower(a), c.lower);
    EXPECT_EQ(gtk_adjustment_get_upper(a), c.upper);
    // The default step is calculated and may differ in the last bits, so it is compared with a
    // tolerance; the bounds and the value are compared exactly.
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_step_increment(a), c.step);
    EXPECT_EQ(gtk_range_get_value(GTK_RANGE(w.get())), c.value);
    EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(w.get())), GTK_ORIENTATION_HORIZONTAL);
  }
  // Setting up the range moves the value away from the adjustment's initial state, and none of
  // that may reach the framework as a user change. This one check covers the sliders of all cases.
  EXPECT_TRUE(take_events().empty());
}

TEST_F(WidgetContent, ProgressIsABarWithAFractionElseASpinnerOfItsSize) {
  GRef<GtkWidget> bar = make("zun.progress", std::any(ProgressProps{0.25}));
  ASSERT_TRUE(GTK_IS_PROGRESS_BAR(bar.get()));
  EXPECT_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar.get())), 0.25);
  // The side table belongs to the spinner form; a bar must not be entered there.
  EXPECT_FALSE(widget_table_contains(circular_progress().sides, bar.get()));

  struct Case {
    bool spinning, large;
    int side;
  };
  // The two cases flip both flags together: large gives a side of 48, otherwise 24.
  for (Case c : {Case{true, true, 48}, Case{false, false, 24}}) {
    // The empty first member is a missing fraction, and that is what selects a spinner over a bar.
    GRef<GtkWidget> spinner =
        make("zun.progress", std::any(ProgressProps{{}, c.spinning, c.large}));
    ASSERT_TRUE(GTK_IS_SPINNER(spinner.get()));
    int w = 0;
    int h = 0;
    gtk_widget_get_size_request(spinner.get(), &w, &h);
    EXPECT_EQ(w, c.side);
    EXPECT_EQ(h, c.side);
    // The table stores the side as a double, hence the cast. A missing entry comes back as an
    // empty optional, which compares unequal and fails here too.
    EXPECT_EQ(widget_table_get(circular_progress().sides, spinner.get()),
              static_cast<double>(c.side));
    EXPECT_EQ(gtk_spinner_get_spinning(GTK_SPINNER(spinner.get())), c.spinning);
  }
}

TEST_F(WidgetContent, AButtonShowsItsCheckedStateStyleAndIcon) {
  ButtonProps checked{"Bold"};
  checked.checked = true;
  GRef<GtkWidget> on = make("zun.button", std::any(checked));
  EXPECT_TRUE(gtk_widget_get_state_flags(on.get()) & GTK_STATE_FLAG_CHECKED);
  ASSERT_TRUE(
      gtk_test_accessible_has_state(GTK_ACCESSIBLE(on.get()), GTK_ACCESSIBLE_STATE_PRESSED));
  // GTK returns null when the state matches, and otherwise a newly allocated text with the actual
  // value. That text doubles as the failure message and has to be freed; g_free accepts null.
  char* mismatch = gtk_test_accessible_check_state(
      GTK_ACCESSIBLE(on.get()), GTK_ACCESSIBLE_STATE_PRESSED, GTK_ACCESSIBLE_TRISTATE_TRUE);
  EXPECT_EQ(mismatch, nullptr) << mismatch;
  g_free(mismatch);
  GRef<GtkWidget> off = make("zun.button", std::any(ButtonProps{"Bold"}));
  EXPECT_FALSE(gtk_widget_get_state_flags(off.get()) & GTK_STATE_FLAG_CHECKED);
  // The pressed state has to be absent, not merely false: a button that carries it is presented to
  // assistive technology as a toggle.
  EXPECT_FALSE(
      gtk_test_accessible_has_state(GTK_ACCESSIBLE(off.get()), GTK_ACCESSIBLE_STATE_PRESSED))
      << "an unchecked button tells nothing";

  struct Case {
    ButtonStyle style;
    const char* css_class;
  };
  const zun_geometry::Rgba red{1.0, 0.0, 0.0, 1.0};
  // The tint class is spelled from the colour's channels as two hex digits each, so red (1, 0, 0)
  // becomes ff0000.
  for (const Case& c : {Case{{ButtonProminence::Prominent}, "suggested-action"},
                        Case{{ButtonProminence::Flat}, "flat"},
                        Case{{ButtonProminence::Tinted, theme::Color(red)}, "zun-tint-ff0000"}}) {
    ButtonProps props{"Go"};
    props.style = c.style;
    GRef<GtkWidget> w = make("zun.button", std::any(props));
    EXPECT_TRUE(gtk_widget_has_css_class(w.get(), c.css_class)) << c.css_class;
    // The look is also kept in a table under the widget, beside the CSS class. The assertion below
    // guards the dereference of the optional.
    std::optional<ButtonLook> look = widget_table_get(backend_widget_state().button_looks, w.get());
    ASSERT_TRUE(look);
    EXPECT_EQ(look->style, c.style);
  }

  ButtonProps custom{"Card"};
  custom.custom_content = true;
  custom.enabled = false;
  GRef<GtkWidget> card = make("zun.button", std::any(custom));
  EXPECT_TRUE(gtk_widget_has_css_class(card.get(), "zun-custom-content"));
  EXPECT_FALSE(gtk_widget_get_sensitive(card.get()));

  zun::testing::ScratchDir dir;
  // The icon name "star" is resolved to star.svg below the directory named by the variable. File
  // and variable must therefore exist before the buttons are made, and both helpers stay in scope
  // until the last icon button is built.
  dir.file("star.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24">)"
                       R"(<rect width="24" height="24" fill="black"/></svg>)");
  zun::testing::ScopedEnv env;
  env.set("ZUN_VECTOR_SVG_ROOT", dir.str());
  ButtonProps icon_only{"Favourite", "star"};
  // Without a visible title the text moves to the tooltip; the button below with icon and title
  // shows its text and gets no tooltip.
  icon_only.icon_only = true;
  GRef<GtkWidget> star = make("zun.button", std::any(icon_only));
  GtkWidget* child = gtk_button_get_child(GTK_BUTTON(star.get()));
  ASSERT_TRUE(GTK_IS_IMAGE(child));
  // The picture is 24 units wide, so the 20 comes from the button and not from the file.
  EXPECT_EQ(gtk_image_get_pixel_size(GTK_IMAGE(child)), 20);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(star.get()), "Favourite");
  GRef<GtkWidget> both = make("zun.button", std::any(ButtonProps{"Favourite", "star"}));
  GtkWidget* box = gtk_button_get_child(GTK_BUTTON(both.get()));
  ASSERT_TRUE(GTK_IS_BOX(box));
  const std::vector<GtkWidget*> parts = children_of(box);
  // Asserted, since the indexing below would read past the end of a shorter list.
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_TRUE(GTK_IS_IMAGE(parts[0]));
  EXPECT_EQ(label_text(parts[1]), "Favourite");
  EXPECT_EQ(gtk_widget_get_tooltip_text(both.get()), nullptr);
}

TEST_F(WidgetContent, ControlsReportUserChangesAndNotTheBackendsOwn) {
  // The props read as checked, enabled, checkbox: this one starts off as a check button, while the
  // next is a switch that starts on and is disabled.
  GRef<GtkWidget> check = make("zun.toggle", std::any(ToggleProps{false, true, true}), 11);
  ASSERT_TRUE(GTK_IS_CHECK_BUTTON(check.get()));
  GRef<GtkWidget> toggle = make("zun.toggle", std::any(ToggleProps{true, false}), 12);
  ASSERT_TRUE(GTK_IS_SWITCH(toggle.get()));
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(toggle.get())));
  EXPECT_FALSE(gtk_widget_get_sensitive(toggle.get()));
  // Setting the state through GTK emits the same signals as a click, so it stands in for the user.
  // It works on the insensitive switch as well, because sensitivity blocks input and not calls.
  gtk_check_button_set_active(GTK_CHECK_BUTTON(check.get()), TRUE);
  gtk_switch_set_active(GTK_SWITCH(toggle.get()), FALSE);

  GRef<GtkWidget> slider = make("zun.slider", std::any(SliderProps{0.0, 0.0, 1.0}), 13);
  *programmatic_change().slider = true;
  // The value does change to 0.75 and GTK emits its signal, but the raised flag marks the change
  // as the backend's own. Once the flag is lowered, the move to 0.5 counts as the user's, so node
  // 13 reports 0.5 alone.
  gtk_range_set_value(GTK_RANGE(slider.get()), 0.75);
  *programmatic_change().slider = false;
  gtk_range_set_value(GTK_RANGE(slider.get()), 0.5);

  GRef<GtkWidget> field = make("zun.text_field", std::any(TextFieldProps{"a"}), 14);
  *programmatic_change().text_field = true;
  // A report of this text would show up in the final list ahead of the Activated event of node 14.
  gtk_editable_set_text(GTK_EDITABLE(field.get()), "set by the framework");
  *programmatic_change().text_field = false;
  g_signal_emit_by_name(field.get(), "activate");

  LabelProps linked{{}, "see docs"};
  // The run covers the characters from 4 up to but not including 8, the word "docs" in "see docs".
  linked.runs.push_back(text::TextRun{4, 8, std::string("https://example.org/docs")});
  GRef<GtkWidget> label = make("zun.label", std::any(linked), 15);
  EXPECT_TRUE(gtk_widget_get_can_target(label.get())) << "a text with links takes the pointer";
  gboolean handled = FALSE;
  // The signal has a boolean result, written to the location passed last. TRUE stops GTK's default
  // handler, which would otherwise open the address itself.
  g_signal_emit_by_name(label.get(), "activate-link", "https://example.org/docs", &handled);
  EXPECT_TRUE(handled) << "the framework opens links";

  // The whole queue is compared, so a surplus event or a changed order fails as surely as a
  // missing one. The order is that of the actions above.
  EXPECT_EQ(take_events(),
            (std::vector<Event>{{11, zun_core::Toggled{true}},
                                {12, zun_core::Toggled{false}},
                                {13, zun_core::ValueChanged{0.5}},
                                {14, zun_core::Activated{}},
                                {15, zun_core::LinkActivated{"https://example.org/docs"}}}));
}

TEST_F(WidgetContent, PickersSelectByTheirOptions) {
  // The selected index 7 lies outside the three options, which leaves every button off. The last
  // number picks the form: 2 gives check buttons, 1 linked toggle buttons, and leaving it out
  // gives a drop-down.
  GRef<GtkWidget> checks =
      make("zun.picker", std::any(PickerProps{{"a", "b", "c"}, 7, true, 2}), 21);
  ASSERT_TRUE(GTK_IS_BOX(checks.get()));
  const std::vector<GtkWidget*> buttons = children_of(checks.get());
  ASSERT_EQ(buttons.size(), 3u);
  for (GtkWidget* b : buttons)
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(b))) << "nothing chosen yet";
  gtk_check_button_set_active(GTK_CHECK_BUTTON(buttons[1]), TRUE);
  // This emits a toggled signal for c going on and another for b going off. The expected events
  // hold a single Selected{2} for it, so the button going off must stay silent.
  gtk_check_button_set_active(GTK_CHECK_BUTTON(buttons[2]), TRUE);  // grouped: b goes off

  // Index 1 is active from the start and the false disables the picker. Node 22 is missing from
  // the expected events, so the initial choice must not be reported.
  GRef<GtkWidget> toggles = make("zun.picker", std::any(PickerProps{{"x", "y"}, 1, false, 1}), 22);
  EXPECT_TRUE(gtk_widget_has_css_class(toggles.get(), "linked"));
  EXPECT_FALSE(gtk_widget_get_sensitive(toggles.get()));
  const std::vector<GtkWidget*> pair = children_of(toggles.get());
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(pair[1]))) << "set without a report";

  GRef<GtkWidget> drop = make("zun.picker", std::any(PickerProps{{"one", "two"}, 0}), 23);
  ASSERT_TRUE(GTK_IS_DROP_DOWN(drop.get()));
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop.get()), 1);
  // Clearing the selection also notifies, but there is no option index to report, so Selected{1}
  // stays the last event.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop.get()), GTK_INVALID_LIST_POSITION);
  // The table holds the node in its NodeId form, converted from the plain 64-bit number passed to
  // make.
  EXPECT_EQ(widget_table_get(picker_group().nodes, drop.get()), NodeId::from_u64(23));

  EXPECT_EQ(take_events(), (std::vector<Event>{{21, zun_core::Selected{1}},
                                               {21, zun_core::Selected{2}},
                                               {23, zun_core::Selected{1}}}));
}

TEST_F(WidgetContent, LabelsAndTextFieldsTakeTheirLayoutFromTheirProps) {
  struct LabelCase {
    std::uint8_t alignment;
    GtkJustification justify;
    float xalign;
  };
  // Justification places the lines relative to each other, while xalign places the whole text in
  // its widget, so both have to follow the alignment. Fill keeps an xalign of 0, the same as left.
  for (LabelCase c :
       {LabelCase{0, GTK_JUSTIFY_LEFT, 0.0f}, LabelCase{1, GTK_JUSTIFY_CENTER, 0.5f},
        LabelCase{2, GTK_JUSTIFY_RIGHT, 1.0f}, LabelCase{3, GTK_JUSTIFY_FILL, 0.0f}}) {
    LabelRecord record;
    record.alignment = c.alignment;
    GRef<GtkWidget> w = make("zun.label", std::any(LabelProps{record, "text"}));
    GtkLabel* label = GTK_LABEL(w.get());
    // The cast makes a failure print a number; a uint8_t would be streamed as a character.
    EXPECT_EQ(gtk_label_get_justify(label), c.justify) << int(c.alignment);
    EXPECT_EQ(gtk_label_get_xalign(label), c.xalign) << int(c.alignment);
    EXPECT_EQ(gtk_label_get_yalign(label), 0.0f);
    EXPECT_EQ(gtk_label_get_wrap_mode(label), PANGO_WRAP_WORD_CHAR);
  }
  LabelRecord dim;
  dim.dim = 1;
  dim.selectable = 1;
  GRef<GtkWidget> quiet = make("zun.label", std::any(LabelProps{dim, "quiet"}), 31);
  EXPECT_TRUE(gtk_widget_has_css_class(quiet.get(), "dim-label"));
  // The stored record keeps the text next to a weak reference to the label.
  std::optional<LabelTextRecord> record = widget_table_get(label_group().records, quiet.get());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->text, "quiet");
  EXPECT_EQ(record->label.upgrade().get(), GTK_LABEL(quiet.get()));
  // A second table lists selectable labels with their node, here still as the plain number 31.
  std::optional<SelectableLabel> watched = widget_table_get(label_group().selectable, quiet.get());
  ASSERT_TRUE(watched) << "a selectable label is watched";
  EXPECT_EQ(watched->node, 31u);

  LabelProps styled{{}, "plain bold"};
  // Characters 6 up to 10 are the word "bold" in "plain bold".
  text::TextRun bold{6, 10};
  bold.style.weight_class = 6;
  styled.runs.push_back(bold);
  GRef<GtkWidget> rich = make("zun.label", std::any(styled));
  // GTK returns the text without its markup, so styling a run must leave the characters as they
  // were.
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(rich.get())), "plain bold") << "the runs' text";
  EXPECT_FALSE(gtk_widget_get_can_target(rich.get())) << "no links";

  struct FieldCase {
    TextFieldAlignment alignment;
    float xalign;
  };
  for (FieldCase c :
       {FieldCase{TextFieldAlignment::Start, 0.0f}, FieldCase{TextFieldAlignment::Center, 0.5f},
        FieldCase{TextFieldAlignment::End, 1.0f}}) {
    TextFieldProps props{"x"};
    props.alignment = c.alignment;
    // The third case also drops the frame, which lets one loop cover both values of the flag.
    props.frameless = c.alignment == TextFieldAlignment::End;
    GRef<GtkWidget> w = make("zun.text_field", std::any(props));
    EXPECT_EQ(gtk_entry_get_alignment(GTK_ENTRY(w.get())), c.xalign);
    EXPECT_EQ(gtk_entry_get_has_frame(GTK_ENTRY(w.get())), !props.frameless);
  }
}

}  // namespace
}  // namespace zun_toolkit_gtk
