// The native controls in a real window on a display of this test's own, driven with real keys
// and clicks through XTest: what a user does is reported once, in its fixed form; what the
// framework sets is not reported at all.

#include <algorithm>
#include <any>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/picker.hpp>
#include <zun_toolkit_gtk/textarea.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

// Last: the X11 headers it takes in define names that clash with the ones above.
#include "own_display_input.hpp"

namespace zun_toolkit_gtk {
namespace {

using namespace zun_spec;
using testing::click;
using testing::Events;
using testing::events_of;
using testing::focus;
using testing::popover_open;

// The controls are built through the toolkit's own renderers and functions, placed in one window
// and operated in turn with simulated keys and clicks. Each is a node with its own number, and one
// handler collects the events of all of them. After most user actions the framework sets something
// on the same control, and the comparisons at the end would show any event this caused. The body
// runs in a child process, which the last test starts on a separate display.
constexpr std::uint64_t kStepper = 1;
constexpr std::uint64_t kCombo = 2;
constexpr std::uint64_t kArea = 3;
constexpr std::uint64_t kSubmitArea = 4;
constexpr std::uint64_t kPicker = 5;

using ControlsInChild = zun::testing::ChildProcessTest;
TEST_F(ControlsInChild, UsersChangesAreReportedOnceAndTheFrameworksNever) {
  gtk_init();
  Events events;
  // The handler refers to the local list, so it is removed again at the end of the test.
  set_native_event_handler(
      [&](std::uint64_t node, zun_core::NativeEvent event) { events.emplace_back(node, event); });
  RendererContext context;
  const RendererRecord stepper = stepper_renderer();
  const RendererRecord combo = combobox_renderer();
  GtkWidget* spin = static_cast<GtkWidget*>(
      stepper.create(context, std::any(StepperProps{0.0, 0.0, 10.0, 0.5, 1}), kStepper));
  GtkWidget* combo_box = static_cast<GtkWidget*>(
      combo.create(context, std::any(ComboProps{{"alpha", "beta", "gamma"}, "", ""}), kCombo));
  TextAreaProps lines;
  lines.min_lines = 1;
  lines.max_lines = 3;
  GtkWidget* area = text_area_create(lines, kArea);
  TextAreaProps submitting;
  submitting.submit_on_enter = true;
  GtkWidget* submit_area = text_area_create(submitting, kSubmitArea);
  GtkWidget* picker = picker_create(PickerProps{{"one", "two", "three"}, 0, true, 1}, kPicker);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 700);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  for (GtkWidget* w : {spin, combo_box, area, submit_area, picker})
    gtk_box_append(GTK_BOX(column), w);
  // Only after the append: before it, this could have been the last reference and the control
  // would be gone.
  g_object_unref(spin);  // the renderers' references; the box holds its own
  g_object_unref(combo_box);
  gtk_widget_set_size_request(area, -1, 120);
  gtk_window_set_child(GTK_WINDOW(window), column);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(window)));
  // A width above zero shows that the window has been laid out. Clicks are aimed at a widget's
  // place, which means nothing before that.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_width(picker) > 0; }));

  // The stepper: "2.5" and Enter give one value, in its shortest form.
  ASSERT_TRUE(focus(window, spin));
  // Selects the text already there, so that typing replaces it instead of adding to it.
  testing::xdotool("key ctrl+a");
  testing::xdotool("type 2.5");
  testing::xdotool("key Return");
  ASSERT_TRUE(testing::wait_for([&] { return !events_of(events, kStepper).empty(); }));
  // The framework's 7 must not appear as an event; the final list for this node holds "2.5" alone.
  stepper.update(context, spin, std::any(StepperUpdate{7.0}));

  // The combo box: an entry picked from its list.
  GtkWidget* arrow = nullptr;
  for (GtkWidget* c = gtk_widget_get_first_child(combo_box); c != nullptr;
       c = gtk_widget_get_next_sibling(c))
    for (GtkWidget* d = gtk_widget_get_first_child(c); d != nullptr;
         d = gtk_widget_get_next_sibling(d))
      if (GTK_IS_TOGGLE_BUTTON(d)) arrow = d;
  ASSERT_NE(arrow, nullptr);
  click(window, arrow);
  // The keys go to the list only once it is open; sent too early they would reach something else.
  ASSERT_TRUE(testing::wait_for([&] { return popover_open(combo_box); }));
  testing::xdotool("key Down Return");
  ASSERT_TRUE(testing::wait_for([&] { return !events_of(events, kCombo).empty(); }));
  GtkEditable* entry = GTK_EDITABLE(gtk_combo_box_get_child(GTK_COMBO_BOX(combo_box)));
  const std::string picked = gtk_editable_get_text(entry);
  // Which entry the Down key reaches is left open. The text found here is what the event must
  // carry.
  EXPECT_TRUE(picked == "alpha" || picked == "beta" || picked == "gamma") << picked;
  // New items replace the list but must leave the entry's text alone, even though it is no longer
  // among them.
  combo.update(context, combo_box, std::any(ComboUpdate{ComboUpdate::Items{{"delta"}}}));
  EXPECT_EQ(gtk_editable_get_text(entry), picked);

  // The text area grows from one line to its maximum of three.
  GtkWidget* view = GTK_WIDGET(widget_table_get(text_area_group().controls, area)->view.get());
  const double line = widget_table_get(text_area_group().controls, area)->line_height;
  // The height is the line height times the lines shown, plus 8. With a line of 20 that is 28 for
  // one line and 68 for three, where it stops.
  EXPECT_EQ(text_area_measure(area, 300.0).height, line + 8);
  ASSERT_TRUE(focus(window, view));
  testing::xdotool("type one");
  testing::xdotool("key Return");
  testing::xdotool("type two");
  testing::xdotool("key Return");
  testing::xdotool("type three");
  ASSERT_TRUE(testing::wait_for([&] { return text_area_text(area) == "one\ntwo\nthree"; }));
  // The height may follow the text a little later, so it is waited for. More than two lines'
  // height proves that the third line counts.
  EXPECT_TRUE(testing::wait_for([&] {
    return text_area_measure(area, 300.0).height > 2 * line + 8;
  })) << text_area_measure(area, 300.0).height;
  testing::xdotool("key Return");
  testing::xdotool("type four");
  ASSERT_TRUE(testing::wait_for([&] { return text_area_text(area) == "one\ntwo\nthree\nfour"; }));
  // Four lines of text still measure as three, the maximum set above.
  EXPECT_TRUE(testing::wait_for([&] {
    return text_area_measure(area, 300.0).height == 3 * line + 8;
  })) << "held at three lines: "
      << text_area_measure(area, 300.0).height;
  // With copying off, select-all and the context menu do nothing.
  text_area_apply(area, TextAreaUpdate{TextAreaUpdate::CopyAllowed{false}});
  testing::xdotool("key ctrl+a");
  click(window, view, 3);
  // Something that must not happen cannot be waited for, so the loop gets twenty turns in which a
  // selection or a menu could appear.
  for (int i = 0; i < 20; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(gtk_text_buffer_get_has_selection(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
  EXPECT_FALSE(popover_open(view));
  // If this were reported, it would be the last event of the area, and the comparison with the
  // typed text at the end would fail.
  text_area_apply(area, TextAreaUpdate{TextAreaUpdate::Text{"set by the framework"}});

  // Enter submits the other area and adds no line.
  GtkWidget* submit_view =
      GTK_WIDGET(widget_table_get(text_area_group().controls, submit_area)->view.get());
  ASSERT_TRUE(focus(window, submit_view));
  testing::xdotool("type go");
  testing::xdotool("key Return");
  // Three events are due: the text "g", the text "go", and the activation from Enter. The text is
  // then still "go", without a line break.
  ASSERT_TRUE(testing::wait_for([&] { return events_of(events, kSubmitArea).size() == 3; }));
  EXPECT_EQ(text_area_text(submit_area), "go");

  // The third option of the picker, clicked.
  std::vector<GtkWidget*> options;
  for (GtkWidget* c = gtk_widget_get_first_child(picker); c != nullptr;
       c = gtk_widget_get_next_sibling(c))
    options.push_back(c);
  // Guards the indexes used below; the options are the picker's direct children.
  ASSERT_EQ(options.size(), 3u);
  click(window, options[2]);
  ASSERT_TRUE(testing::wait_for([&] { return !events_of(events, kPicker).empty(); }));
  // Moves the choice from the third option back to the first. The button must follow, but the only
  // event stays the user's Selected{2}.
  picker_update(picker, std::any(PickerUpdate{PickerUpdate::Select{0}}));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(options[0])));

  // Let anything late arrive before the count.
  for (int i = 0; i < 50; ++i)
    g_main_context_iteration(nullptr, FALSE);
  using zun_core::NativeEvent;
  EXPECT_EQ(events_of(events, kStepper),
            (std::vector<NativeEvent>{zun_core::ControlValue{"2.5", "stepper:value", 0.0}}));
  EXPECT_EQ(events_of(events, kCombo), (std::vector<NativeEvent>{zun_core::TextChanged{picked}}));
  const std::vector<NativeEvent> typed = events_of(events, kArea);
  // Typing sends many changes, so only the last one is compared, and last() needs at least one.
  ASSERT_FALSE(typed.empty());
  EXPECT_EQ(typed.back(), NativeEvent(zun_core::TextChanged{"one\ntwo\nthree\nfour"}));
  EXPECT_EQ(events_of(events, kSubmitArea),
            (std::vector<NativeEvent>{zun_core::TextChanged{"g"}, zun_core::TextChanged{"go"},
                                      zun_core::Activated{}}));
  EXPECT_EQ(events_of(events, kPicker), (std::vector<NativeEvent>{zun_core::Selected{2}}));
  gtk_window_destroy(GTK_WINDOW(window));
  // Comes after the window is destroyed, so events sent during that still find a handler, and
  // before the list it refers to goes away.
  set_native_event_handler(nullptr);
}

TEST(RealControls, TakeKeysAndClicksFromTheUser) {
  // The name must match the test above exactly, as it selects what the child runs. The variable
  // picks GTK's built-in input method, so typed keys do not depend on an input service of the
  // desktop.
  EXPECT_EQ(testing::run_child_on_own_display(
                "ControlsInChild.UsersChangesAreReportedOnceAndTheFrameworksNever",
                {"GTK_IM_MODULE=gtk-im-context-simple"}),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
