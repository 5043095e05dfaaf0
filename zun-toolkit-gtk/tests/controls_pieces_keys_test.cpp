// The search field, disclosure, date, time and colour pickers in a real window on a display of
// this test's own, driven with real keys and clicks through XTest: each change the user makes is
// reported once, in its fixed form.

#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun_core/native_event.hpp>
#include <zun_spec/calendar.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/controls.hpp>
#include <zun_toolkit_gtk/placement.hpp>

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
using zun_core::NativeEvent;

// Five controls are made by their renderers, stacked in one window and used one after the other,
// while a single handler records each event under its node number. Popovers and the colour chooser
// are windows of their own, so the helpers search widget trees and toplevels for the parts to
// click. Most steps wait for their event before the next begins, as input arrives through the
// display and not by a direct call. Updates from the framework are mixed in, and the lists
// compared at the end must hold only the user's changes. The last test runs all this in a child
// process.
constexpr std::uint64_t kSearch = 1;
constexpr std::uint64_t kDisclosure = 2;
constexpr std::uint64_t kDate = 3;
constexpr std::uint64_t kTime = 4;
constexpr std::uint64_t kColor = 5;

// The first widget at or below the root, depth first, that matches.
GtkWidget* find_widget(GtkWidget* root, const std::function<bool(GtkWidget*)>& matches) {
  // The root itself is tested first, then each child's subtree in order. Null means that nothing
  // matched, so callers check before they use the result.
  if (matches(root)) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c != nullptr;
       c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* found = find_widget(c, matches)) return found;
  return nullptr;
}

// The shown toplevel that matches, if any.
GtkWindow* shown_toplevel(const std::function<bool(GtkWindow*)>& matches) {
  GListModel* toplevels = gtk_window_get_toplevels();
  GtkWindow* found = nullptr;
  for (guint i = 0; i < g_list_model_get_n_items(toplevels) && found == nullptr; ++i) {
    // Each item comes with a reference, which is dropped in the same turn, also for the match. The
    // result is therefore borrowed and lasts only as long as the toplevel is open.
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (gtk_widget_get_mapped(GTK_WIDGET(window)) && matches(window)) found = window;
    g_object_unref(window);
  }
  return found;
}

using PieceControlsInChild = zun::testing::ChildProcessTest;
TEST_F(PieceControlsInChild, UsersChangesAreReportedOnceInTheirForms) {
  gtk_init();
  Events events;
  set_native_event_handler(
      [&](std::uint64_t node, zun_core::NativeEvent event) { events.emplace_back(node, event); });
  RendererContext context;
  auto build = [&](const RendererRecord& record, std::any props, std::uint64_t node) {
    return static_cast<GtkWidget*>(record.create(context, props, node));
  };
  GtkWidget* search = build(searchfield_renderer(), SearchProps{"", "Find"}, kSearch);
  GtkWidget* disclosure =
      build(disclosure_renderer(), DisclosureProps{"Details", false}, kDisclosure);
  GtkWidget* content = gtk_label_new("the details");
  // Attached as the disclosure's child at index 0; the test later waits for this label to be
  // mapped.
  attach_child(disclosure, content, 0);
  GtkWidget* date =
      build(datepicker_renderer(), DateProps{Date::new_checked(2024, 2, 10).value()}, kDate);
  GtkWidget* time = build(timepicker_renderer(), TimeProps{false, true, 10, 59, 0}, kTime);
  GtkWidget* color = build(colorpicker_renderer(),
                           ColorProps{"Pick", zun_geometry::Rgba{0, 0, 1, 1}, false}, kColor);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 700);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  for (GtkWidget* w : {search, disclosure, date, time, color}) {
    // The box must take its own reference before the renderer's is dropped in the next line.
    gtk_box_append(GTK_BOX(column), w);
    g_object_unref(w);  // the renderers' references; the box holds its own
  }
  gtk_window_set_child(GTK_WINDOW(window), column);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(window)));
  // The last control having a width shows that the column has been laid out, so the clicks below
  // have real places to aim at.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_width(color) > 0; }));

  // The search field: each letter typed is one change.
  ASSERT_TRUE(focus(window, search));
  testing::xdotool("type a");
  // A search entry announces changes after a short delay, and letters typed quickly would merge
  // into one change. Waiting after "a" is what makes "a" and "ab" two events.
  ASSERT_TRUE(testing::wait_for([&] { return events_of(events, kSearch).size() == 1; }));
  testing::xdotool("type b");
  ASSERT_TRUE(testing::wait_for([&] { return events_of(events, kSearch).size() == 2; }));
  // The framework's text is announced after the search delay too, and not reported.
  bool announced = false;
  // The swapped form passes the flag's address as the first argument, and the plus sign turns the
  // lambda into the plain function pointer that the macro can cast.
  g_signal_connect_swapped(search, "search-changed", G_CALLBACK(+[](bool* seen) { *seen = true; }),
                           &announced);
  searchfield_renderer().update(context, search, std::any(SearchUpdate{"set"}));
  // Only after the signal has come can the final list show that "set" was not reported; checked
  // earlier, it might merely be late.
  ASSERT_TRUE(testing::wait_for([&] { return announced; }));

  // The disclosure opens on a click on its title and shows its content.
  GtkWidget* title = gtk_expander_get_label_widget(GTK_EXPANDER(disclosure));
  ASSERT_NE(title, nullptr);
  click(window, title);
  ASSERT_TRUE(testing::wait_for([&] { return !events_of(events, kDisclosure).empty(); }));
  EXPECT_TRUE(testing::wait_for([&] { return gtk_widget_get_mapped(content); }));

  // The date button's calendar: 29 February of the month it shows.
  click(window, date);
  ASSERT_TRUE(testing::wait_for([&] { return popover_open(date); }));
  GtkWidget* calendar = gtk_popover_get_child(gtk_menu_button_get_popover(GTK_MENU_BUTTON(date)));
  // February 2024 has 29 days, but the calendar also shows days of the months around it, and 29
  // January would match by its text. The style class of those days rules them out.
  GtkWidget* day = find_widget(calendar, [](GtkWidget* w) {
    return GTK_IS_LABEL(w) && g_strcmp0(gtk_label_get_text(GTK_LABEL(w)), "29") == 0 &&
           !gtk_widget_has_css_class(w, "other-month");
  });
  ASSERT_NE(day, nullptr);
  // Being mapped is not enough for a click: the day also needs a size, which the next line waits
  // for.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_mapped(day); }));
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_width(day) > 0; }));
  // The popover has a surface of its own, so the click is placed relative to the popover and not
  // to the main window.
  GtkWidget* popover_window = GTK_WIDGET(gtk_widget_get_native(day));
  click(popover_window, day);
  ASSERT_TRUE(testing::wait_for([&] { return !events_of(events, kDate).empty(); }));
  // Picking a day may leave the popover open. It is closed before the next step, since it would
  // otherwise take the clicks and keys meant for the window.
  testing::xdotool("key Escape");
  ASSERT_TRUE(testing::wait_for([&] { return !popover_open(date); }));
  // The framework moves on to 1 March; the list for this node must still hold 29 February alone.
  datepicker_renderer().update(
      context, date, std::any(DateUpdate{DateUpdate::Day{Date::new_checked(2024, 3, 1).value()}}));

  // The time picker's minutes step up from 59 to 0; the hour stays.
  GtkWidget* minutes =
      gtk_widget_get_next_sibling(gtk_widget_get_next_sibling(gtk_widget_get_first_child(time)));
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(minutes));
  ASSERT_TRUE(focus(window, minutes));
  // One step up from 10:59 wraps the minutes to 0 without carrying into the hour, so the event
  // reads "10:00" and not "11:00".
  testing::xdotool("key Up");
  ASSERT_TRUE(testing::wait_for([&] { return !events_of(events, kTime).empty(); }));

  // The colour chooser: opaque red, typed into its editor.
  click(window, color);
  GtkWindow* chooser = nullptr;
  ASSERT_TRUE(testing::wait_for([&] {
    // The dialog opens as a separate toplevel some time after the click, so each turn of the wait
    // looks through the shown windows again.
    chooser = shown_toplevel([](GtkWindow* w) { return GTK_IS_COLOR_CHOOSER_DIALOG(w); });
    return chooser != nullptr;
  }));
  GtkWidget* chooser_widget = GTK_WIDGET(chooser);
  auto named = [chooser_widget](const char* name) {
    return find_widget(chooser_widget, [name](GtkWidget* w) {
      return g_strcmp0(gtk_widget_get_name(w), name) == 0;
    });
  };
  // This name and the editor's come from inside GTK's colour chooser, not from this toolkit. The
  // assertions stop the test if a GTK release names them differently.
  GtkWidget* custom = named("add-color-button");
  ASSERT_NE(custom, nullptr);
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_width(custom) > 0; }));
  click(chooser_widget, custom);
  GtkWidget* editor = named("GtkColorEditor");
  ASSERT_NE(editor, nullptr);
  // The first entry found depth first in the editor is taken as the one for the colour's code.
  GtkWidget* hex = find_widget(editor, [](GtkWidget* w) { return GTK_IS_ENTRY(w); });
  ASSERT_NE(hex, nullptr);
  ASSERT_TRUE(testing::wait_for([&] { return gtk_widget_get_width(hex) > 0; }));
  click(chooser_widget, hex);
  // Selects the old code so that the new one replaces it.
  testing::xdotool("key ctrl+a");
  testing::xdotool("type '#FF0000'");
  testing::xdotool("key Return");
  // The dialog's confirming button is recognised by its style class, which does not depend on the
  // language of its label.
  GtkWidget* select = find_widget(chooser_widget, [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_has_css_class(w, "suggested-action");
  });
  ASSERT_NE(select, nullptr);
  click(chooser_widget, select);
  ASSERT_TRUE(testing::wait_for([&] { return !events_of(events, kColor).empty(); }));
  // Green from the framework, after the user's red: the control takes it, and no second event may
  // follow.
  colorpicker_renderer().update(context, color,
                                std::any(ColorUpdate{zun_geometry::Rgba{0, 1, 0, 1}}));
  timepicker_renderer().update(context, time, std::any(TimeUpdate{TimeUpdate::Clock{{8, 0, 0}}}));

  // Gives late events a chance to arrive before the lists are compared; the loop never blocks when
  // there is nothing to do.
  for (int i = 0; i < 50; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(events_of(events, kSearch),
            (std::vector<NativeEvent>{zun_core::TextChanged{"a"}, zun_core::TextChanged{"ab"}}));
  EXPECT_EQ(events_of(events, kDisclosure), (std::vector<NativeEvent>{zun_core::Toggled{true}}));
  EXPECT_EQ(
      events_of(events, kDate),
      (std::vector<NativeEvent>{zun_core::ControlValue{"2024-02-29", "datepicker:value", 0.0}}));
  EXPECT_EQ(events_of(events, kTime),
            (std::vector<NativeEvent>{zun_core::ControlValue{"10:00", "timepicker:value", 0.0}}));
  // The value lists red, green, blue and alpha as parts of one: FF is 255 of 255, so opaque
  // #FF0000 becomes "1 0 0 1".
  EXPECT_EQ(
      events_of(events, kColor),
      (std::vector<NativeEvent>{zun_core::ControlValue{"1 0 0 1", "colorpicker:value", 0.0}}));
  gtk_window_destroy(GTK_WINDOW(window));
  // The handler refers to the local list, so it must not outlive this function.
  set_native_event_handler(nullptr);
}

TEST(RealPieceControls, TakeKeysAndClicksFromTheUser) {
  // The name has to be that of the test above, letter for letter. A result of 0 means that the
  // child ended without a failure.
  EXPECT_EQ(testing::run_child_on_own_display(
                "PieceControlsInChild.UsersChangesAreReportedOnceInTheirForms",
                {"GTK_IM_MODULE=gtk-im-context-simple"}),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
