// The closures of controls and lists on bare widgets: the
// events they send, to which node, what a raised suppress flag silences, and failures contained
// at the boundary.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/closures.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun::log::Level;
using zun_core::NativeEvent;
using Event = std::pair<std::uint64_t, NativeEvent>;
using Events = std::vector<Event>;

// Each test connects closures to bare widgets, changes the widgets or emits their signals by hand,
// and compares what arrives in one shared list. SetUp installs a handler that appends each event
// with its node to that list, so a test that checks in several steps has to empty it in between.
// Controls that accept a suppress flag are mostly driven through one helper, which makes the same
// change with the flag up and then down. The rest covers commits on release, placeholders,
// selections, list boxes, section headings and view stack pages.
class Closures : public testing::GtkTest {
 protected:
  void SetUp() override {
    set_native_event_handler([this](std::uint64_t node, NativeEvent event) {
      events.emplace_back(node, std::move(event));
    });
  }
  // The handler captures the fixture, so it has to go before the fixture is destroyed; a later
  // event would otherwise write into a list that no longer exists.
  void TearDown() override { set_native_event_handler(nullptr); }

  // Runs the change with the suppress flag raised, then lowered; answers the events of each.
  template <class F>
  std::pair<Events, Events> raised_then_lowered(const SharedFlag& flag, F&& change) {
    *flag = true;
    // The change runs twice, so a caller must pass one that really alters the widget both times,
    // such as a counter or a toggle. Setting the same value again would leave the second run with
    // nothing to report.
    change();
    // Taking the list leaves it empty, so the second result holds only what the lowered run sent.
    // The list is not emptied before the first run: events left by an earlier step would show up
    // as if sent while the flag was raised.
    Events while_raised = std::exchange(events, {});
    *flag = false;
    change();
    return {std::move(while_raised), std::exchange(events, {})};
  }

  Events events;
};

// A new widget starts with a floating reference. Sinking it makes the test an owner, so the widget
// lives without a parent until the test drops the reference with g_object_unref.
template <class W>
W* owned(W* widget) {
  g_object_ref_sink(widget);
  return widget;
}

TEST_F(Closures, ControlsReportTheirValuesUnlessTheBackendSetsThem) {
  auto flag = std::make_shared<bool>(false);

  GtkWidget* scale = owned(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 1));
  connect_range_value_changed(GTK_RANGE(scale), 3, flag);
  double value = 0;
  // The counter gives 1 while the flag is raised and 2 once it is lowered, so the one event
  // expected is ValueChanged{2}.
  auto [silent, sent] =
      raised_then_lowered(flag, [&] { gtk_range_set_value(GTK_RANGE(scale), ++value); });
  EXPECT_TRUE(silent.empty());
  EXPECT_EQ(sent, (Events{{3, zun_core::ValueChanged{2}}}));

  GtkWidget* check = owned(gtk_check_button_new());
  connect_active_toggled(check, 4, flag);
  bool on = false;
  // The state goes to true in silence and back to false with the flag lowered, hence
  // Toggled{false}.
  std::tie(silent, sent) = raised_then_lowered(
      flag, [&] { gtk_check_button_set_active(GTK_CHECK_BUTTON(check), on = !on); });
  EXPECT_TRUE(silent.empty());
  EXPECT_EQ(sent, (Events{{4, zun_core::Toggled{false}}}));

  GtkWidget* toggle = owned(gtk_switch_new());
  // A null flag is accepted here and means that nothing is ever suppressed. The same function
  // serves the check button above and this switch.
  connect_active_toggled(toggle, 5, nullptr);
  gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
  EXPECT_EQ(events, (Events{{5, zun_core::Toggled{true}}}));
  // Without this the switch's event would be returned as a silent event of the entry below.
  events.clear();

  GtkWidget* entry = owned(gtk_entry_new());
  connect_entry_changed(GTK_EDITABLE(entry), 6, flag);
  connect_entry_activated(GTK_ENTRY(entry), 6);
  // The position is read and moved on by each insert: 0, then 1, then 2. The text is "a" after the
  // silent run and "aa" after the second, and the event carries the whole text, not the letter
  // added.
  int end = 0;  // typing appends, with one "changed" per change
  std::tie(silent, sent) = raised_then_lowered(
      flag, [&] { gtk_editable_insert_text(GTK_EDITABLE(entry), "a", 1, &end); });
  EXPECT_TRUE(silent.empty());
  EXPECT_EQ(sent, (Events{{6, zun_core::TextChanged{"aa"}}}));
  // Activation is connected without a flag, so it takes only the signal itself to report it.
  g_signal_emit_by_name(entry, "activate");
  EXPECT_EQ(events, (Events{{6, zun_core::Activated{}}}));
  events.clear();

  // Options of a group: only the one that became active reports, with its index.
  GtkWidget* first = owned(gtk_toggle_button_new_with_label("a"));
  GtkWidget* second = owned(gtk_toggle_button_new_with_label("b"));
  gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(second), GTK_TOGGLE_BUTTON(first));
  connect_option_toggled(first, 0, 7, flag);
  connect_option_toggled(second, 1, 7, flag);
  // Neither button is active at first. The raised run activates the second; the lowered run finds
  // it active and picks the first, which also switches the second off. Both buttons toggle then,
  // yet only index 0 may be reported.
  std::tie(silent, sent) = raised_then_lowered(flag, [&] {
    GtkWidget* next = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(second)) ? first : second;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(next), TRUE);
  });
  EXPECT_TRUE(silent.empty());
  EXPECT_EQ(sent, (Events{{7, zun_core::Selected{0}}}));

  GtkWidget* button = owned(gtk_button_new());
  connect_button_clicked(GTK_BUTTON(button), 8);
  g_signal_emit_by_name(button, "clicked");
  EXPECT_EQ(events, (Events{{8, zun_core::Activated{}}}));

  for (GtkWidget* w : {scale, check, toggle, entry, first, second, button})
    g_object_unref(w);
}

TEST_F(Closures, ARangeCommitsItsValueWhenTheDragOrKeyIsReleased) {
  GtkWidget* scale = owned(gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 10, 1));
  gtk_range_set_value(GTK_RANGE(scale), 4);
  // The scale's controllers (it keeps them), before and after the closures join.
  auto controllers_of = [&] {
    std::vector<GObject*> out;
    // The model is a new reference for the caller, and so is each item taken from it. Both are
    // released here; the bare pointers stay valid because the scale holds its controllers.
    GListModel* controllers = gtk_widget_observe_controllers(scale);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      out.push_back(static_cast<GObject*>(g_list_model_get_item(controllers, i)));
      g_object_unref(out.back());
    }
    g_object_unref(controllers);
    return out;
  };
  // A scale may have click and key controllers of its own, so the new ones are told apart by
  // comparing with this earlier list, not by type alone.
  const std::vector<GObject*> own = controllers_of();
  connect_range_committed(GTK_RANGE(scale), 9);
  GObject* click = nullptr;
  GObject* keys = nullptr;
  for (GObject* c : controllers_of()) {
    if (std::find(own.begin(), own.end(), c) != own.end()) continue;
    if (GTK_IS_GESTURE_CLICK(c)) click = c;
    if (GTK_IS_EVENT_CONTROLLER_KEY(c)) keys = c;
  }
  ASSERT_TRUE(click && keys);
  // The arguments are the press count and the pointer's position. The event must carry the range's
  // value, 4, and none of these numbers.
  g_signal_emit_by_name(click, "released", 1, 2.0, 3.0);
  // Changing the value sends nothing by itself, as only the commit closures are connected. The key
  // release that follows reads the 5.
  gtk_range_set_value(GTK_RANGE(scale), 5);
  g_signal_emit_by_name(keys, "key-released", GDK_KEY_Right, 0u, GdkModifierType{});
  EXPECT_EQ(events, (Events{{9, zun_core::ValueCommitted{4}}, {9, zun_core::ValueCommitted{5}}}));
  g_object_unref(scale);
}

TEST_F(Closures, ATextAreaShowsItsPlaceholderWhileEmptyAndReportsItsWholeText) {
  // A text buffer is not a widget and has no floating reference, so it is already owned and needs
  // no sinking.
  GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
  GtkWidget* placeholder = owned(gtk_label_new("Type here"));
  auto flag = std::make_shared<bool>(false);
  connect_text_buffer_changed(buffer, placeholder, 10, flag);
  gtk_text_buffer_set_text(buffer, "line one\nline two", -1);
  EXPECT_FALSE(gtk_widget_get_visible(placeholder));
  EXPECT_EQ(events, (Events{{10, zun_core::TextChanged{"line one\nline two"}}}));
  events.clear();

  // Hidden text is not the user's text.
  GtkTextTag* hidden = gtk_text_buffer_create_tag(buffer, nullptr, "invisible", TRUE, nullptr);
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert_with_tags(buffer, &end, " (hidden)", -1, hidden, nullptr);
  EXPECT_EQ(text_buffer_string(buffer), "line one\nline two");

  *flag = true;  // the backend empties it: the placeholder still follows, nothing is reported
  // Inserting the hidden text changed the buffer too and may have sent an event; only what the
  // emptying sends is to be counted.
  events.clear();
  gtk_text_buffer_set_text(buffer, "", -1);
  EXPECT_TRUE(gtk_widget_get_visible(placeholder));
  EXPECT_TRUE(events.empty());
  g_object_unref(buffer);
  g_object_unref(placeholder);
}

TEST_F(Closures, SelectionsReportPositionsAndNoneAsMinusOne) {
  // A drop-down without a selection sends nothing.
  GtkStringList* options = gtk_string_list_new((const char* const[]){"a", "b", "c", nullptr});
  // The drop-down takes over the reference it is given. The extra one keeps the options alive for
  // the selection model further down.
  GtkWidget* drop_down = owned(gtk_drop_down_new(G_LIST_MODEL(g_object_ref(options)), nullptr));
  auto flag = std::make_shared<bool>(false);
  connect_drop_down_selected(GTK_DROP_DOWN(drop_down), 11, flag);
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down), 2);
  // Three changes lead to one event: position 2 is reported, the invalid position is skipped, and
  // position 1 falls under the raised flag.
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down), GTK_INVALID_LIST_POSITION);
  *flag = true;
  gtk_drop_down_set_selected(GTK_DROP_DOWN(drop_down), 1);
  EXPECT_EQ(events, (Events{{11, zun_core::Selected{2}}}));
  events.clear();

  // A list's selection model: nothing selected is -1.
  GtkSingleSelection* selection = gtk_single_selection_new(G_LIST_MODEL(g_object_ref(options)));
  // Both settings are needed for an empty selection: with autoselect on, or unselecting forbidden,
  // the model would hold on to an item and -1 could not be seen.
  gtk_single_selection_set_autoselect(selection, FALSE);
  gtk_single_selection_set_can_unselect(selection, TRUE);
  connect_selection_selected(selection, 12, nullptr);
  gtk_single_selection_set_selected(selection, 1);
  gtk_single_selection_set_selected(selection, GTK_INVALID_LIST_POSITION);
  EXPECT_EQ(events, (Events{{12, zun_core::Selected{1}}, {12, zun_core::Selected{-1}}}));
  events.clear();

  // A list view's activation.
  GtkWidget* view = owned(gtk_list_view_new(GTK_SELECTION_MODEL(g_object_ref(selection)), nullptr));
  connect_list_view_activated(GTK_LIST_VIEW(view), 13);
  g_signal_emit_by_name(view, "activate", 2u);
  EXPECT_EQ(events, (Events{{13, zun_core::ItemActivated{2}}}));

  g_object_unref(view);
  g_object_unref(selection);
  g_object_unref(drop_down);
  g_object_unref(options);
}

TEST_F(Closures, AListBoxReportsARowOnlyWhenItDiffersFromTheOneReported) {
  GtkWidget* list_box = owned(gtk_list_box_new());
  for (const char* text : {"a", "b", "c"})
    gtk_list_box_append(GTK_LIST_BOX(list_box), gtk_label_new(text));
  auto updating = std::make_shared<bool>(false);
  // Shared with the closure: the row last reported, empty until there is one.
  auto selection = std::make_shared<std::optional<int>>();
  connect_list_box_row_selected(GTK_LIST_BOX(list_box), 14, updating, selection);
  GtkListBoxRow* row1 = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 1);
  GtkListBoxRow* row2 = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), 2);
  // Emitting the signal directly hands the closure a chosen row whatever the box has selected. Of
  // these three emissions only the first counts: the second repeats row 1, and a null row is no
  // selection to report.
  g_signal_emit_by_name(list_box, "row-selected", row1);
  g_signal_emit_by_name(list_box, "row-selected", row1);  // the reported row again
  g_signal_emit_by_name(list_box, "row-selected", nullptr);
  EXPECT_EQ(events, (Events{{14, zun_core::Selected{1}}}));

  // The builder selects row 2 itself: recorded, not reported; the user's row 2 then is the same.
  *updating = true;
  gtk_list_box_select_row(GTK_LIST_BOX(list_box), row2);
  *updating = false;
  *selection = 2;
  // The test has just written 2 into the shared record, standing in for the builder, so row 2
  // equals the record and the count stays at one.
  g_signal_emit_by_name(list_box, "row-selected", row2);
  EXPECT_EQ(events.size(), 1u);
  g_object_unref(list_box);
}

TEST_F(Closures, AFailingHeaderFunctionIsContainedAndTheNextRowGetsItsHeading) {
  zun::log::Capture capture;
  GtkWidget* list_box = owned(gtk_list_box_new());
  // One function covers each outcome: rows 0 and 3 get a heading, row 1 throws an exception, row 2
  // throws a plain int, and row 4 has no heading.
  set_section_headings(GTK_LIST_BOX(list_box), [](int row) -> std::optional<std::string> {
    if (row == 1) throw std::runtime_error("boom");
    if (row == 2) throw 42;
    if (row == 0 || row == 3) return "Section " + std::to_string(row);
    return std::nullopt;
  });
  for (const char* text : {"a", "b", "c", "d", "e"})
    gtk_list_box_append(GTK_LIST_BOX(list_box), gtk_label_new(text));

  auto header = [&](int row) {
    return gtk_list_box_row_get_header(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_box), row));
  };
  ASSERT_TRUE(GTK_IS_LABEL(header(0)));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(header(0))), "Section 0");
  EXPECT_TRUE(gtk_widget_has_css_class(header(0), "heading"));
  EXPECT_TRUE(gtk_widget_has_css_class(header(0), "dim-label"));
  EXPECT_EQ(gtk_widget_get_margin_top(header(0)), 2) << "the first row's heading";
  // A row whose function failed is left without a header, just like row 4, which asked for none.
  EXPECT_EQ(header(1), nullptr);
  EXPECT_EQ(header(2), nullptr);
  ASSERT_TRUE(GTK_IS_LABEL(header(3))) << "the row after the failures is handled";
  EXPECT_EQ(gtk_widget_get_margin_top(header(3)), 10);
  EXPECT_EQ(gtk_widget_get_margin_bottom(header(3)), 2);
  EXPECT_EQ(gtk_widget_get_margin_start(header(3)), 4);
  EXPECT_EQ(header(4), nullptr);
  const std::vector<std::string> logged = capture.messages(Level::Error, "zun_process::ffi_guard");
  // Stops the test before front() would read an empty list.
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.front(), "panic contained at an FFI boundary: boom");
  // A thrown value that is no exception has no message, so a fixed text takes its place. The
  // search allows for repeated calls of the header function.
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "panic contained at an FFI boundary: <non-string panic>"),
            logged.end());
  g_object_unref(list_box);
}

TEST(ClosuresStack, PageNamesGiveTheirIndex) {
  // Page names count from one and indexes from zero, so "p12" gives 11. One plus sign is accepted;
  // zero, a minus sign, a space, trailing letters, another prefix and a number too large for 64
  // bits all give no index.
  struct Case {
    const char* name;
    std::optional<std::int64_t> index;
  } cases[] = {
      {"p1", 0},
      {"p+3", 2},
      {"p12", 11},
      {"p0", std::nullopt},
      {"p", std::nullopt},
      {"p+", std::nullopt},
      {"p-1", std::nullopt},
      {"p1x", std::nullopt},
      {"q1", std::nullopt},
      {"p++1", std::nullopt},
      {"p99999999999999999999", std::nullopt},
      {"p 1", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(stack_page_index(c.name), c.index) << c.name;
}

TEST_F(Closures, AViewStackReportsThePageItShowsToItsTarget) {
  GtkWidget* stack = owned(adw_view_stack_new());
  auto guard = std::make_shared<bool>(false);
  auto target = std::make_shared<std::uint64_t>(0);
  connect_stack_visible_child(ADW_VIEW_STACK(stack), guard, target);
  // The first page added becomes the visible one, which is a change the closure could report. A
  // target of 0 stands for none, so it stays silent.
  adw_view_stack_add_named(ADW_VIEW_STACK(stack), gtk_label_new("one"), "p1");
  adw_view_stack_add_named(ADW_VIEW_STACK(stack), gtk_label_new("two"), "p2");
  adw_view_stack_add_named(ADW_VIEW_STACK(stack), gtk_label_new("other"), "settings");
  EXPECT_TRUE(events.empty()) << "no target yet";
  *target = 15;
  adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack), "p2");
  // Only "p2" is reported, as index 1. "settings" is no numbered page, and the return to "p1"
  // happens with the guard raised.
  adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack), "settings");
  *guard = true;
  adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack), "p1");
  EXPECT_EQ(events, (Events{{15, zun_core::Selected{1}}}));
  g_object_unref(stack);
}

}  // namespace
}  // namespace zun_toolkit_gtk
