// Toolbar items in a real window's header bar: the boxes as the list changes, and item updates
// reaching the right widget without coming back as events.

#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_spec/toolbar.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

#include "shell_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_spec::ToolbarItem;
using zun_spec::ToolbarUpdate;

// The id doubles as the label, so a button's text shows whether an update touched it: an item made
// with the id "button" reads "button" until a Label update renames it.
ToolbarItem item(std::string id, std::uint8_t placement, ToolbarItem::Control control,
                 std::uint64_t command = 7) {
  ToolbarItem i;
  i.id = id;
  i.label = id;
  i.placement = placement;
  i.control = std::move(control);
  i.command = command;
  return i;
}

// Puts each item into the form pack_header_bar takes: id, placement and a function that builds the
// widget from the updating flag it is handed. The item is captured by value, so a builder does not
// depend on the caller's vector still being there.
std::vector<shell::HeaderBarItem> entries(const std::vector<ToolbarItem>& items) {
  std::vector<shell::HeaderBarItem> out;
  for (const ToolbarItem& i : items) {
    out.push_back(shell::HeaderBarItem{i.id, i.placement, [i](const SharedFlag& updating) {
                                         GtkWidget* w = build_toolbar_item(i, updating);
                                         // The id becomes the widget name, which is how names_in
                                         // later reads back which items a box holds and in what
                                         // order.
                                         gtk_widget_set_name(w, i.id.c_str());
                                         return w;
                                       }});
  }
  return out;
}

// Copies the names out, so the result stays valid after the box or its children are gone. A child
// that was never named gives its type name, which matches none of the ids used here.
std::vector<std::string> names_in(GtkWidget* box) {
  std::vector<std::string> names;
  for (GtkWidget* c = gtk_widget_get_first_child(box); c != nullptr;
       c = gtk_widget_get_next_sibling(c))
    names.emplace_back(gtk_widget_get_name(c));
  return names;
}

// How many times the signal was emitted on the object from now on.
int* count_emissions(gpointer object, const char* signal) {
  // The connection owns the counter: the closure's destroy notify deletes it. The returned pointer
  // may be read only while the object lives and the handler is connected.
  int* count = new int(0);
  // The callback takes the object and the user data and nothing between them, so it fits signals
  // without arguments of their own, such as "toggled" and "changed".
  g_signal_connect_data(
      object, signal, G_CALLBACK(+[](GObject*, int* n) { ++*n; }), count,
      [](gpointer data, GClosure*) { delete static_cast<int*>(data); }, G_CONNECT_DEFAULT);
  return count;
}

class HeaderBarItemsTest : public testing::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    made = main_window();
  }

  // Looks the window up again at each call. An empty result means that the window has no packed
  // items, not that the window is gone.
  std::optional<HeaderBarItems> record() const {
    return zun_spec::widget_table_get(header_bar_group().items, made.window);
  }
  // Null both when the window has no record and when the record lacks the id. The pointer is
  // borrowed: the local copy of the record ends on return, so the header bar must keep the widget
  // alive.
  GtkWidget* widget_of(const std::string& id) const {
    std::optional<HeaderBarItems> r = record();
    if (!r) return nullptr;
    auto it = r->widgets.find(id);
    return it == r->widgets.end() ? nullptr : it->second.get();
  }
  // The result tells whether the window has items to update, not whether anything changed: a
  // missing id or an update of the wrong kind in a packed window still gives true.
  bool apply(ToolbarUpdate update) { return update_toolbar_item(made.content_root, update); }

  shell::NewWindow made;
};

TEST_F(HeaderBarItemsTest, TheBoxesFollowTheListAndLeaveWithItsLastItem) {
  const ToolbarItem a = item("A", 1, ToolbarItem::Button{});
  const ToolbarItem b = item("B", 0, ToolbarItem::Button{});
  const ToolbarItem c = item("C", 2, ToolbarItem::Button{});
  const ToolbarItem d = item("D", 1, ToolbarItem::Button{});
  ASSERT_TRUE(pack_header_bar(made.content_root, entries({a, b, c})));
  std::optional<HeaderBarItems> first = record();
  ASSERT_TRUE(first);
  GtkWidget* start = GTK_WIDGET(first->start_box.get());
  GtkWidget* end = GTK_WIDGET(first->end_box.get());
  // Placements 1 and 2 both go to the start box and placement 0 to the end box. Within a box the
  // order of the list is kept, so A comes before C although B stood between them.
  EXPECT_EQ(names_in(start), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(names_in(end), (std::vector<std::string>{"B"}));

  // The checks after this call read the box pointers taken after the first pack, so they also show
  // that a changed list is applied to the same two boxes and does not replace them.
  ASSERT_TRUE(pack_header_bar(made.content_root, entries({a, d, b, c})));
  EXPECT_EQ(names_in(start), (std::vector<std::string>{"A", "D", "C"})) << "D right after A";
  EXPECT_EQ(names_in(end), (std::vector<std::string>{"B"}));

  // A reference of its own keeps the old box alive once it leaves the bar. Without it the parent
  // check would read a freed widget, and a new box could get the same address and spoil the
  // comparison further down.
  GRef<GtkWidget> old_start = GRef<GtkWidget>::retain(start);
  first.reset();
  ASSERT_TRUE(pack_header_bar(made.content_root, {}));
  EXPECT_FALSE(record()) << "no entry for an empty list";
  EXPECT_EQ(gtk_widget_get_parent(old_start.get()), nullptr) << "the start box left the bar";

  ASSERT_TRUE(pack_header_bar(made.content_root, entries({b})));
  std::optional<HeaderBarItems> again = record();
  ASSERT_TRUE(again);
  EXPECT_NE(GTK_WIDGET(again->start_box.get()), old_start.get()) << "two new boxes";
  EXPECT_TRUE(
      gtk_widget_is_ancestor(GTK_WIDGET(again->start_box.get()), GTK_WIDGET(made.header_bar)));
  EXPECT_TRUE(
      gtk_widget_is_ancestor(GTK_WIDGET(again->end_box.get()), GTK_WIDGET(made.header_bar)));
  EXPECT_EQ(names_in(GTK_WIDGET(again->end_box.get())), (std::vector<std::string>{"B"}));
}

TEST_F(HeaderBarItemsTest, AnUpdateWithoutItsWidgetOrOfTheWrongKindChangesNothing) {
  // Asked before anything is packed, so there is no record for the window. This is the one case in
  // the test that answers false.
  EXPECT_FALSE(apply({"A", ToolbarUpdate::On{true}})) << "a window without items";
  ASSERT_TRUE(
      pack_header_bar(made.content_root, entries({item("button", 0, ToolbarItem::Button{}),
                                                  item("toggle", 0, ToolbarItem::Toggle{false})})));
  GtkWidget* toggle = widget_of("toggle");
  GtkWidget* button = widget_of("button");
  EXPECT_TRUE(apply({"missing", ToolbarUpdate::On{true}}));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));

  // The update finds its widget but is of a kind that a button does not take: it is accepted, and
  // the label must stay as it was built.
  EXPECT_TRUE(apply({"button", ToolbarUpdate::Text{"typed"}}));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "button") << "a search text on a button";
  EXPECT_TRUE(apply({"button", ToolbarUpdate::On{true}}));
  EXPECT_TRUE(apply({"button", ToolbarUpdate::SecondText{"hint"}}));
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "button");
  EXPECT_TRUE(events.empty());
}

TEST_F(HeaderBarItemsTest, UpdatesReachTheirWidgetsWithoutEcho) {
  ToolbarItem::TextField field;
  field.text = "shown";
  ASSERT_TRUE(pack_header_bar(
      made.content_root,
      entries({item("toggle", 1, ToolbarItem::Toggle{false}), item("search", 0, field),
               item("button", 0, ToolbarItem::Button{}), item("label", 0, ToolbarItem::Label{}),
               item("segments", 1,
                    ToolbarItem::Segmented{{{"One", {}}, {"Two", {}}, {"Three", {}}}, 0})})));
  GtkWidget* toggle = widget_of("toggle");
  GtkWidget* search = widget_of("search");
  // The counters are attached after packing, so signals emitted while the widgets were built do
  // not count.
  int* toggled = count_emissions(toggle, "toggled");
  int* changed = count_emissions(search, "changed");

  // Values equal to the shown ones are not set again.
  EXPECT_TRUE(apply({"toggle", ToolbarUpdate::On{false}}));
  EXPECT_TRUE(apply({"search", ToolbarUpdate::Text{"shown"}}));
  EXPECT_EQ(*toggled, 0);
  EXPECT_EQ(*changed, 0);

  // New ones are, with the handlers silent.
  EXPECT_TRUE(apply({"toggle", ToolbarUpdate::On{true}}));
  EXPECT_TRUE(apply({"search", ToolbarUpdate::Text{"new"}}));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(search)), "new");
  // The signal itself does fire, once. What stays quiet is the backend's own handler, as the empty
  // event list further down confirms.
  EXPECT_EQ(*toggled, 1);
  // Replacing the text of an editable may be signalled as a deletion and an insertion, so the
  // exact count is left open.
  EXPECT_GT(*changed, 0);
  EXPECT_TRUE(apply({"search", ToolbarUpdate::SecondText{"Find"}}));
  gchar* placeholder = nullptr;
  g_object_get(search, "placeholder-text", &placeholder, nullptr);
  EXPECT_STREQ(placeholder, "Find");
  g_free(placeholder);

  GtkWidget* segments = widget_of("segments");
  // The box's second child is the segment "Two", which is position 1 because positions count from
  // 0.
  GtkWidget* second = gtk_widget_get_next_sibling(gtk_widget_get_first_child(segments));
  EXPECT_TRUE(apply({"segments", ToolbarUpdate::Selected{1}}));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(second)));

  EXPECT_TRUE(apply({"button", ToolbarUpdate::Label{"Renamed", std::nullopt}}));
  GtkWidget* button = widget_of("button");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(button)), "Renamed");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(button), "Renamed") << "no tooltip: the label";
  EXPECT_TRUE(apply({"label", ToolbarUpdate::Label{"Status", std::string("More")}}));
  EXPECT_STREQ(gtk_label_get_label(GTK_LABEL(widget_of("label"))), "Status");
  EXPECT_STREQ(gtk_widget_get_tooltip_text(widget_of("label")), "More");

  EXPECT_TRUE(apply({"button", ToolbarUpdate::Enabled{false}}));
  EXPECT_FALSE(gtk_widget_get_sensitive(button));
  EXPECT_TRUE(events.empty()) << "nothing the backend set came back";

  // The user's own toggle is still reported.
  g_signal_emit_by_name(toggle, "clicked");
  // The toggle was switched on by the update above, so the click switches it off. Exactly one
  // event shows that the silence kept during updates ended with them.
  EXPECT_EQ(events.size(), 1u);
}

TEST_F(HeaderBarItemsTest, ASegmentUpdateCountsEveryChildOfTheBox) {
  // A box of a toggle, a label and a toggle: position 1 is the label, so no toggle stays on.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  GtkWidget* first = gtk_toggle_button_new();
  GtkWidget* last = gtk_toggle_button_new();
  gtk_box_append(GTK_BOX(box), first);
  gtk_box_append(GTK_BOX(box), gtk_label_new("between"));
  gtk_box_append(GTK_BOX(box), last);
  // Both toggles start on, which grouped toggles could not do. Selecting position 1 must therefore
  // switch both off actively, not merely leave them alone.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(first), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(last), TRUE);
  // The builder ignores the flag and hands over the box made above, so the test controls the
  // children exactly and no build_toolbar_item handlers are involved.
  shell::HeaderBarItem entry{"mixed", 1, [box](const SharedFlag&) { return box; }};
  ASSERT_TRUE(pack_header_bar(made.content_root, {entry}));

  EXPECT_TRUE(apply({"mixed", ToolbarUpdate::Selected{1}}));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(first)));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(last)));
  // The last toggle is the second toggle but the third child. Position 2 reaches it only because
  // the label takes up position 1.
  EXPECT_TRUE(apply({"mixed", ToolbarUpdate::Selected{2}}));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(first)));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(last)));
}

}  // namespace
}  // namespace zun_toolkit_gtk
