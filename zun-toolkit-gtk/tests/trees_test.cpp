// Tree lists built as the element tree builds them, pinned section headers over flat lists, and
// the drop side of row reordering, on real widgets in real windows.

#include <algorithm>
#include <any>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/list.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/transfer.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "gtk_fixture.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::list::ListBinding;
using zun_core::tree::ListScrollRequest;
using zun_core::tree::ListUpdate;
using zun_core::tree::TreeItems;
using zun_core::tree::TreeUpdate;
using zun_core::tree_driver::TreeBinding;
using Keys = std::vector<std::uint64_t>;

// Passed to create_widget as the tree's node; the events the tests expect from the tree carry this
// id, so a report under another node fails the comparison.
constexpr std::uint64_t kTreeNode = 41;
constexpr std::uint64_t kListNode = 42;

// The cell bound to the key in the tree cell map, if any.
GtkWidget* tree_cell_of(std::uint64_t key) {
  // The map runs from widget to key, so a lookup by key has to scan it. A null result means that
  // no cell is bound to the key at the moment, which is why callers wait for a cell before they
  // use it.
  return zun_spec::widget_table_with(
      list_group().tree_cells, [key](const zun_spec::WidgetMap<std::uint64_t>& cells) {
        for (const auto& [widget, k] : cells)
          if (k == key) return static_cast<GtkWidget*>(const_cast<void*>(widget));
        return static_cast<GtkWidget*>(nullptr);
      });
}

// Drives a tree whose rows come from children_ and records what the toolkit calls back: keys bound
// in bound_, context menus in menus_. Tests change the tree either through update() or directly on
// the GTK model, and then compare the visible rows and the queued events.
class TreeViews : public testing::WidgetTest {
 protected:
  // The callbacks given to the tree capture this fixture, so the widgets are removed while its
  // members still exist and before the base class tears down.
  void TearDown() override {
    for (GRef<GtkWidget>& widget : widgets_)
      remove_widget(backend_, widget.get());
    WidgetTest::TearDown();
  }

  // A "zun.tree" through create_widget, shown, with callbacks over children_ (0: the top level).
  std::shared_ptr<TreeState> make(bool multi_selection) {
    GtkWidget* widget =
        create_widget(backend_, "zun.tree", std::any(zun_spec::ListProps{}), kTreeNode);
    // A new GTK widget has a floating reference. Sinking it makes that an owned reference, and
    // adopt takes it over without adding a second one.
    widgets_.push_back(GRef<GtkWidget>::adopt(g_object_ref_sink(widget)));
    widget_ = widget;
    std::shared_ptr<TreeState> tree =
        zun_spec::widget_table_get(list_group().trees, widget).value_or(nullptr);
    auto callbacks = std::make_shared<TreeBinding>();
    // Key 0 stands for "no parent", so no row may use it as its own key. Looking up a leaf such as
    // 3 inserts an empty list into children_, which gives a count of 0 rather than a failure.
    callbacks->rows.child_count = [this](std::optional<std::uint64_t> parent) {
      return children_[parent.value_or(0)].size();
    };
    callbacks->rows.child_key = [this](std::optional<std::uint64_t> parent, std::uint64_t i) {
      return children_[parent.value_or(0)][i];
    };
    callbacks->rows.has_children = [this](std::uint64_t key) { return !children_[key].empty(); };
    callbacks->rows.context_menu = [this](std::uint64_t key, double, double) {
      menus_.push_back(key);
    };
    callbacks->bind_row = [this](std::uint64_t key, const zun_core::Widget&) {
      bound_.push_back(key);
    };
    callbacks->multi_selection = multi_selection;
    set_tree_callbacks(backend_, widget, callbacks);
    show(widget, 300, 400);
    // Rows are bound from the main loop and not by set_tree_callbacks itself, so the tree is ready
    // for a test once it has a model and at least one row was bound.
    EXPECT_TRUE(wait_until([&] { return model() != nullptr && !bound_.empty(); }));
    return tree;
  }

  GtkListView* view() const {
    return GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget_)));
  }
  GtkSelectionModel* model() const { return gtk_list_view_get_model(view()); }

  // The index counts the rows visible now, not the keys: with everything collapsed, index 1 is key
  // 2, and once row 1 is open it is key 11. The pointer is borrowed and is good as long as the row
  // stays in the model.
  GtkTreeListRow* row_at(guint i) const {
    auto* row = static_cast<GtkTreeListRow*>(g_list_model_get_item(G_LIST_MODEL(model()), i));
    g_object_unref(row);  // the model holds it
    return row;
  }

  // Reads the flattened model from top to bottom, so children of collapsed rows are absent and the
  // result is in display order, also for the selected rows. A row whose key can't be read shows up
  // as 0.
  Keys shown(bool selected_only = false) const {
    Keys keys;
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(model())); ++i)
      if (!selected_only || gtk_selection_model_is_selected(model(), i))
        keys.push_back(tree_row_key(row_at(i)).value_or(0));
    return keys;
  }

  void update(const TreeUpdate& u) {
    update_piece(backend_, widget_, "zun.tree", std::any(u), std::nullopt);
  }

  GtkBackend backend_{zun_spec::register_renderers({})};
  std::vector<GRef<GtkWidget>> widgets_;
  GtkWidget* widget_ = nullptr;
  // Key 1 holds 11 and 12, 11 holds 111, 2 holds 21, and 3 is a leaf. Row 1 gives two nested
  // levels to expand, while row 2 can be opened independently of it.
  std::map<std::uint64_t, Keys> children_{{0, {1, 2, 3}}, {1, {11, 12}}, {11, {111}}, {2, {21}}};
  Keys bound_;
  Keys menus_;
};

TEST_F(TreeViews, ATreeIsAScrolledListViewOfExpandersAndWrongPropsAPlaceholder) {
  make(false);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(widget_));
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(view()), "zun-list"));
  EXPECT_TRUE(GTK_IS_SINGLE_SELECTION(model()));
  // The rows start collapsed, so the top level is all that shows.
  EXPECT_EQ(shown(), (Keys{1, 2, 3}));
  GtkWidget* cell = tree_cell_of(1);
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(GTK_IS_TREE_EXPANDER(gtk_widget_get_parent(cell)));

  // The std::any holds an int instead of ListProps. The result must still be a widget, here a
  // label, and not null.
  GtkWidget* wrong = create_widget(backend_, "zun.tree", std::any(0), kTreeNode);
  EXPECT_TRUE(GTK_IS_LABEL(wrong));
  // This widget is not in widgets_, so the test takes over the floating reference and releases it
  // itself.
  g_object_ref_sink(wrong);
  g_object_unref(wrong);
}

TEST_F(TreeViews, KeysThatAreNotDecimalNumbersLeaveTheirRowsUnbound) {
  std::shared_ptr<TreeState> tree = make(false);
  // Forgets the rows that make() bound, so that the wait below reacts to the replacement model.
  bound_.clear();
  GtkStringList* keys = gtk_string_list_new(nullptr);
  // Of these, "+5" alone is read as a key, 5. The others fail on a minus sign, a trailing letter,
  // no digits at all, and a value of 21 digits, while the largest 64-bit number has 20.
  for (const char* text : {"+5", "-5", "5a", "", "123456789012345678901"})
    gtk_string_list_append(keys, text);
  // With passthrough off, the items are GtkTreeListRow objects around the strings, the same kind
  // of item that row_at() expects. The callback returns null, so no row has children.
  GtkTreeListModel* rows = gtk_tree_list_model_new(
      G_LIST_MODEL(keys), FALSE, FALSE, +[](gpointer, gpointer) -> GListModel* { return nullptr; },
      nullptr, nullptr);
  gtk_list_view_set_model(view(), GTK_SELECTION_MODEL(gtk_multi_selection_new(G_LIST_MODEL(rows))));
  ASSERT_TRUE(wait_until([&] { return !bound_.empty(); }));
  // The wait ends with the first bind. A few more turns of the main loop give wrongly accepted
  // keys the chance to appear in bound_ before it is compared.
  for (int i = 0; i < 5; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(bound_, (Keys{5}));
  // Nor do expansion and selection see them.
  tree->selected = {5};
  sync_list_selection(*tree);
  EXPECT_EQ(read_list_selection(model()), (Keys{5}));
  // All five rows are now selected in GTK, yet reading the selection back yields the one row with
  // a usable key; the rest are skipped rather than reported as 0.
  gtk_selection_model_select_all(model());
  EXPECT_EQ(read_list_selection(model()), (Keys{5}));
}

TEST_F(TreeViews, FrameworkExpansionSendsNothingAndTheUsersIsReportedOnce) {
  std::shared_ptr<TreeState> tree = make(false);
  // Drops whatever was queued while the tree was set up, so that the check for no events below
  // covers the expansion alone.
  take_events();
  // A parent and its child, both collapsed, open in one pass.
  tree->expanded = {1, 11};
  // Key 11 is not in the model until row 1 is open, so the pass must also reach rows that it has
  // just added: 1, 2, 3 becomes 1, 11, 12, 2, 3 and then 1, 11, 111, 12, 2, 3.
  sync_tree_expansion(*tree);
  EXPECT_EQ(shown(), (Keys{1, 11, 111, 12, 2, 3}));
  // Leaves time for a report that is sent late from the main loop.
  for (int i = 0; i < 5; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_TRUE(take_events().empty());

  // The user opens row 2 (its expander's row, which the bound item watches).
  ASSERT_TRUE(wait_until([&] { return tree_cell_of(2) != nullptr; }));
  // Index 4 is key 2 in the expanded order 1, 11, 111, 12, 2, 3. Besides the event, the change
  // must enter tree->expanded, the set that sync_tree_expansion applies.
  gtk_tree_list_row_set_expanded(row_at(4), TRUE);
  EXPECT_EQ(take_events(), (std::vector<Event>{{kTreeNode, zun_core::TreeItemExpanded{2, true}}}));
  EXPECT_TRUE(tree->expanded.contains(2));
  // Index 0 is key 1. Its child 11 was open as well, but closing the parent yields a single event,
  // for the parent.
  gtk_tree_list_row_set_expanded(row_at(0), FALSE);
  EXPECT_EQ(take_events(), (std::vector<Event>{{kTreeNode, zun_core::TreeItemExpanded{1, false}}}));
  EXPECT_FALSE(tree->expanded.contains(1));
}

TEST_F(TreeViews, AMultiSelectionTreeSelectsExactlyTheFrameworksKeysAndReportsThemInOrder) {
  std::shared_ptr<TreeState> tree = make(true);
  ASSERT_TRUE(GTK_IS_MULTI_SELECTION(model()));
  // Index 1 is key 2, which is not among the keys sent next. If the update merely added its keys,
  // three rows would end up selected and the wait for two would time out.
  gtk_selection_model_select_item(model(), 1, TRUE);  // left over, to be unselected
  take_events();
  // The keys are sent as 3, 1 but read back as 1, 3: the selection follows row order, not the
  // order of the request.
  update(TreeUpdate{TreeUpdate::Items{std::make_shared<TreeItems>(TreeItems{{3, 1}})}});
  ASSERT_TRUE(wait_until([&] { return shown(true).size() == 2; }));
  EXPECT_EQ(shown(true), (Keys{1, 3}));
  EXPECT_EQ(read_list_selection(model()), (Keys{1, 3}));
  EXPECT_TRUE(take_events().empty()) << "the framework's selection is not reported back";

  // FALSE keeps the other rows selected, so the user's click on key 2 adds to 1 and 3. The event
  // lists the whole selection in row order, not just the row that changed.
  gtk_selection_model_select_item(model(), 1, FALSE);
  EXPECT_EQ(take_events(), (std::vector<Event>{{kTreeNode, zun_core::ListSelection{{1, 2, 3}}}}));
}

TEST_F(TreeViews, ASingleSelectionTreeStaysSingle) {
  make(false);
  // Two keys go to a model that can hold one. The test requires that exactly one row stays
  // selected and leaves open which of the two it is.
  update(TreeUpdate{TreeUpdate::Items{std::make_shared<TreeItems>(TreeItems{{1, 3}})}});
  ASSERT_TRUE(wait_until([&] { return !shown(true).empty(); }));
  EXPECT_EQ(shown(true).size(), 1u);
  take_events();
  // FALSE asks to keep the other rows, but a GtkSingleSelection has room for one, so key 2
  // replaces the earlier row and is the sole key in the event.
  gtk_selection_model_select_item(model(), 1, FALSE);
  EXPECT_EQ(take_events(), (std::vector<Event>{{kTreeNode, zun_core::ListSelection{{2}}}}));
}

TEST_F(TreeViews, ALongPressOpensTheMenuOfTheRowUnderThePointAndNothingOffTheRows) {
  std::shared_ptr<TreeState> tree = make(false);
  // The bounds used below mean something only after layout, so this waits for the row's expander
  // to have a height, not just for the cell to be bound.
  ASSERT_TRUE(wait_until([&] {
    GtkWidget* cell = tree_cell_of(2);
    return cell != nullptr && gtk_widget_get_height(gtk_widget_get_parent(cell)) > 0;
  }));
  GtkWidget* cell = tree_cell_of(2);
  graphene_rect_t bounds{};
  // Measured relative to the list view, because the pick takes its point in the view's
  // coordinates. The expander around the cell is used since it is the part that fills the row.
  ASSERT_TRUE(gtk_widget_compute_bounds(gtk_widget_get_parent(cell), GTK_WIDGET(view()), &bounds));
  tree_long_press_pick(*tree, bounds.origin.x + bounds.size.width / 2,
                       bounds.origin.y + bounds.size.height / 2);
  EXPECT_EQ(menus_, (Keys{2}));
  // Two pixels above the bottom edge of a view shown 400 pixels tall, far below its three
  // collapsed rows. The recorded menus must stay as they were.
  tree_long_press_pick(*tree, 5.0, gtk_widget_get_height(GTK_WIDGET(view())) - 2.0);
  EXPECT_EQ(menus_, (Keys{2})) << "below the last row";
}

// --- pinned section headers ---

class PinnedHeaders : public testing::WidgetTest {
 protected:
  // The row source captures this fixture, so the list goes before the fixture's members do.
  void TearDown() override {
    for (GRef<GtkWidget>& widget : widgets_)
      remove_widget(backend_, widget.get());
    WidgetTest::TearDown();
  }

  // A list of 100 rows of 30 pixels with pinned headers, shown 300 pixels tall; a section header
  // every tenth row unless `sections` is off.
  std::shared_ptr<ListState> make(bool sections) {
    zun_spec::ListProps props;
    props.pinned_headers = true;
    GtkWidget* widget = create_widget(backend_, "zun.list", std::any(props), kListNode);
    widgets_.push_back(GRef<GtkWidget>::adopt(g_object_ref_sink(widget)));
    widget_ = widget;
    std::shared_ptr<ListState> list =
        zun_spec::widget_table_get(list_group().lists, widget).value_or(nullptr);
    auto source = std::make_shared<ListBinding>();
    source->row_count = [] { return 100; };
    // Returning the cell with a fixed height makes positions plain arithmetic: row n starts at n x
    // 30, so the tests can work out each expected offset.
    source->row_height = [](const zun_core::Widget& cell) {
      return zun_core::list::RowHeight{cell, 30.0};
    };
    source->bind_row = [this](std::uint64_t row, const zun_core::Widget&) {
      bound_.push_back(row);
    };
    // With sections off, the predicate is left unset, which is a different case from one that
    // answers false for each row.
    if (sections) source->is_section_header_row = [](std::uint64_t row) { return row % 10 == 0; };
    set_list_row_source(backend_, widget, source);
    show(widget, 300, 300);
    // Rows can be bound before they have their final height. The list counts as settled when no
    // update is scheduled and the bound rows have reached 30 pixels, with half a pixel of slack
    // for rounding.
    EXPECT_TRUE(wait_until([&] {
      const std::vector<ListRowGeometry> rows = bound_row_geometry(*list);
      return !list->scheduled && !rows.empty() &&
             std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.height > 29.5; });
    }));
    return list;
  }

  // The widget is an overlay whose main child is the scrolled window; the pinned header lies on
  // top of it, so scrolling goes through that child.
  GtkAdjustment* adjustment() const {
    GtkWidget* window = gtk_overlay_get_child(GTK_OVERLAY(widget_));
    return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(window));
  }

  // Scrolls and waits until the rows are placed for the new value.
  void scroll_to(const ListState& list, double value) {
    gtk_adjustment_set_value(adjustment(), value);
    GRef<GtkListView> view = list.list_view.upgrade();
    const std::uint32_t top = static_cast<std::uint32_t>(value / 30.0);
    ASSERT_TRUE(wait_until([&] {
      for (const ListRowGeometry& row : bound_row_geometry(list))
        if (row.position == top) return std::abs(row.top - (top * 30.0 - value)) < 0.5;
      return false;
    }));
  }

  GtkBackend backend_{zun_spec::register_renderers({})};
  std::vector<GRef<GtkWidget>> widgets_;
  GtkWidget* widget_ = nullptr;
  std::vector<std::uint64_t> bound_;
};

TEST_F(PinnedHeaders, WithoutASectionHeaderPredicateBothChildrenStayOutOfView) {
  std::shared_ptr<ListState> list = make(false);
  ASSERT_TRUE(GTK_IS_OVERLAY(widget_));
  ASSERT_TRUE(list->pinned);
  const PinnedLayout layout = pinned_header_layout(*list->pinned);
  // Backdrop and cell are parked at y -2 with height 1, so they end one pixel above the overlay's
  // top edge. They keep a valid size and the full width while out of sight.
  for (const GdkRectangle& r : {layout.backdrop, layout.cell}) {
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, -2);
    EXPECT_EQ(r.height, 1);
    EXPECT_EQ(r.width, gtk_widget_get_width(widget_));
  }
  EXPECT_EQ(pinned_header_height_above(*list, 5), 0.0);
}

TEST_F(PinnedHeaders, TheHeaderAboveTheTopRowIsPinnedAndPushedUpByTheNextOne) {
  std::shared_ptr<ListState> list = make(true);
  PinnedHeaderRecord& pinned = *list->pinned;
  // At the top the header row itself shows: the pinned one hides above.
  PinnedLayout layout = pinned_header_layout(pinned);
  GRef<GtkWidget> cell = pinned.pinned_cell.upgrade();
  // The hidden cell may have no height yet; the layout then counts it as one pixel, as in the
  // parked case, where -1 - 1 gives -2.
  const int h = std::max(gtk_widget_get_height(cell.get()), 1);
  EXPECT_EQ(layout.cell.y, -h - 1);
  EXPECT_EQ(layout.cell.height, h);
  EXPECT_EQ(layout.backdrop.y, -h - 1);

  // Rows 1 and on at the top: row 0 is bound into the pinned cell and shown at the top.
  bound_.clear();
  // At 45 the header row 0, which spans 0 to 30, has scrolled out entirely and the top row is row
  // 1.
  scroll_to(*list, 45.0);
  ASSERT_TRUE(wait_until([&] { return pinned.bound_row == std::optional<std::uint64_t>(0); }));
  EXPECT_NE(std::find(bound_.begin(), bound_.end(), 0u), bound_.end());
  layout = pinned_header_layout(pinned);
  EXPECT_EQ(layout.cell.y, 0);
  EXPECT_EQ(layout.cell.height, 30);
  EXPECT_EQ(layout.backdrop.height, 30);
  // The backdrop is as wide as the list view, not as the overlay, in contrast to the parked
  // layout.
  EXPECT_EQ(layout.backdrop.width,
            gtk_widget_get_width(GTK_WIDGET(list->list_view.upgrade().get())));
  // The layout is computed on request, while the widget takes on its new height in a later
  // allocation. The check of the height above row 5 comes after that.
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_height(cell.get()) == 30; }));
  EXPECT_EQ(pinned_header_height_above(*list, 5), 30.0);
  EXPECT_EQ(pinned_header_height_above(*list, 10), 0.0) << "a header has none above it";

  // Row 10, the next header, 15 pixels below the top pushes the pinned one up by 15.
  scroll_to(*list, 285.0);
  layout = pinned_header_layout(pinned);
  EXPECT_EQ(layout.cell.y, -15);
  EXPECT_EQ(layout.backdrop.y, -15);
  EXPECT_EQ(layout.cell.height, 30);

  // A queued change drops the search and binds the header again.
  bound_.clear();
  update_piece(backend_, widget_, "zun.list", std::any(ListUpdate{ListUpdate::Reload{}}),
               std::nullopt);
  // The two waits belong in this order. Without the first, the second would pass at once on the
  // old value and prove nothing about the reload.
  ASSERT_TRUE(wait_until([&] { return !pinned.bound_row; }));
  ASSERT_TRUE(wait_until([&] { return pinned.bound_row == std::optional<std::uint64_t>(0); }));
  EXPECT_NE(std::find(bound_.begin(), bound_.end(), 0u), bound_.end());
}

// A glide to the start of a row ends with the row just below the pinned header, and moves
// through the places between rather than jumping; a section header glided to has no pinned
// header above it and ends at the top.
TEST_F(PinnedHeaders, AGlideEndsWithTheRowJustBelowThePinnedHeader) {
  std::shared_ptr<ListState> list = make(true);
  GtkAdjustment* a = adjustment();
  std::vector<double> values;
  // The handler writes into a local vector, so it has to be disconnected before the test returns.
  const gulong watch = connect_signal(a, "value-changed", [&values](GtkAdjustment* changed) {
    values.push_back(gtk_adjustment_get_value(changed));
  });
  GtkWidget* scrolled = gtk_overlay_get_child(GTK_OVERLAY(widget_));
  // An unbound row gives no value. The checks replace that with -1, which is outside the tolerance
  // of both expected positions, 30 and 0, so a missing row fails.
  auto top_of = [&](std::uint32_t position) -> std::optional<double> {
    for (const ListRowGeometry& row : bound_row_geometry(*list))
      if (row.position == position) return row.top;
    return std::nullopt;
  };
  // A glide keeps a ticket for its scrolled window while it runs; the ticket's disappearance marks
  // the end.
  auto glided = [&] {
    return wait_until(
        [&] { return !zun_spec::widget_table_contains(glide_tickets().tickets, scrolled); });
  };

  ASSERT_TRUE(glide_list(backend_, widget_, ListScrollRequest{true, 45, true, 1}));
  ASSERT_TRUE(glided());
  GRef<GtkWidget> cell = list->pinned->pinned_cell.upgrade();
  // The end of the glide does not mean that the header is ready: row 40, the last section header
  // before 45, must still be bound into the pinned cell and given its height.
  ASSERT_TRUE(wait_until([&] {
    return list->pinned->bound_row == std::optional<std::uint64_t>(40) &&
           gtk_widget_get_height(cell.get()) == 30;
  }));
  // Row 45 starts at 1350. Stopping 30 short of that, at 1320, leaves it clear of the header that
  // covers the top 30 pixels.
  EXPECT_NEAR(gtk_adjustment_get_value(a), 45 * 30.0 - 30.0, 0.5);
  EXPECT_NEAR(top_of(45).value_or(-1.0), 30.0, 0.5) << "just below the pinned header";
  // Counts values strictly between the start at 0 and the end at 1320, leaving out a margin of one
  // pixel at both ends. A jump would produce none.
  const std::size_t between = static_cast<std::size_t>(std::count_if(
      values.begin(), values.end(), [](double v) { return v > 1.0 && v < 45 * 30.0 - 31.0; }));
  EXPECT_GE(between, 3u) << "the glide passes through the places between";

  values.clear();
  // Row 70 is a header itself, since 70 % 10 is 0, so nothing is taken off and the glide stops at
  // 70 x 30 = 2100.
  ASSERT_TRUE(glide_list(backend_, widget_, ListScrollRequest{true, 70, false, 1}));
  ASSERT_TRUE(glided());
  EXPECT_NEAR(gtk_adjustment_get_value(a), 70 * 30.0, 0.5) << "a section header";
  EXPECT_NEAR(top_of(70).value_or(-1.0), 0.0, 0.5);
  g_signal_handler_disconnect(a, watch);
}

// --- reordering: the drop side ---

class RowDrops : public testing::WidgetTest {
 protected:
  void TearDown() override {
    // The drag state lives in the shared list_group(), not in the list, so a drag left open by one
    // test would still be in progress in the next.
    list_row_drag_end();
    for (GRef<GtkWidget>& widget : widgets_)
      remove_widget(backend_, widget.get());
    WidgetTest::TearDown();
  }

  // A reorderable list of 10 rows of 20 pixels, shown; row 0 is a decoration row and row 1 a
  // section header. Each row's cell carries the node id 9 - row, so that node ids and rows meet.
  std::shared_ptr<ListState> make() {
    zun_spec::ListProps props;
    props.exact_row_height = 20.0;
    props.reorderable = true;
    GtkWidget* widget = create_widget(backend_, "zun.list", std::any(props), kListNode);
    widgets_.push_back(GRef<GtkWidget>::adopt(g_object_ref_sink(widget)));
    std::shared_ptr<ListState> list =
        zun_spec::widget_table_get(list_group().lists, widget).value_or(nullptr);
    auto source = std::make_shared<ListBinding>();
    source->row_count = [] { return 10; };
    source->row_height = [](const zun_core::Widget& cell) {
      return zun_core::list::RowHeight{cell, 20.0};
    };
    // As the element tree does when it binds a row.
    source->bind_row = [](std::uint64_t row, const zun_core::Widget& cell) {
      // The reversed ids expose a mix-up of ids and rows: row 2 carries node 7, while row 7
      // carries node 2. The last argument is true when a node is bound to the cell and false when
      // it goes away.
      record_row_cell_node(gtk_widget_of(cell), NodeId::from_u64(9 - row), true);
    };
    source->is_decoration_row = [](std::uint64_t row) { return row == 0; };
    source->is_section_header_row = [](std::uint64_t row) { return row == 1; };
    // A source can redirect or refuse a drop here. This one accepts the proposed row as it is, or
    // answers with a negative number to refuse.
    source->reorder_target = [this](std::uint64_t, std::uint64_t proposed) -> std::int64_t {
      return refuse_ ? -1 : static_cast<std::int64_t>(proposed);
    };
    source->reorder_commit = [this](std::uint64_t from, std::uint64_t to) {
      moves_.emplace_back(from, to);
    };
    set_list_row_source(backend_, widget, source);
    show(widget, 300, 300);
    // Ten rows of 20 pixels take 200 of the 300 shown, so all of them are bound and cell_of()
    // finds a cell for each.
    EXPECT_TRUE(
        wait_until([&] { return !list->scheduled && bound_row_geometry(*list).size() >= 10; }));
    return list;
  }

  static GtkWidget* cell_of(const ListState& list, std::uint32_t row) {
    for (const GRef<GtkListItem>& item : bound_list_items(list))
      if (gtk_list_item_get_position(item.get()) == row) return gtk_list_item_get_child(item.get());
    return nullptr;
  }

  // Starts a drag of the row's cell as its drag source's "prepare" does.
  static bool prepare(ListState& list, std::uint32_t row) {
    // A null content provider means that the row may not be dragged. On success the drag is
    // recorded in list_group().row_drag, which the drop functions consult; the provider itself is
    // not needed and is released.
    GdkContentProvider* content = list_row_drag_prepare(list, nullptr, cell_of(list, row), 1, 1);
    if (content == nullptr) return false;
    g_object_unref(content);
    return true;
  }

  static double middle_of(std::uint32_t row) { return row * 20.0 + 10.0; }

  GtkBackend backend_{zun_spec::register_renderers({})};
  std::vector<GRef<GtkWidget>> widgets_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moves_;
  bool refuse_ = false;
};

TEST_F(RowDrops, TheDropComparesAndMovesDisplayRows) {
  std::shared_ptr<ListState> list = make();
  ASSERT_TRUE(prepare(*list, 2));
  EXPECT_EQ(list_group().row_drag.tag, RowDragTag::Dragging);
  EXPECT_EQ(list_group().row_drag.node, 7u);
  EXPECT_EQ(list_group().row_drag.row, 2u);
  EXPECT_EQ(list_drop_motion(*list, middle_of(7)), GDK_ACTION_MOVE);
  // Row 7 is where the dragged cell's node id would point: the row is what counts.
  EXPECT_EQ(list_drop_row(*list, middle_of(7)), std::optional<std::int64_t>(7));
  EXPECT_TRUE(list_drop(*list, middle_of(7)));
  EXPECT_EQ(moves_, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 7}}));
  // Onto its own place: accepted, nothing moves.
  EXPECT_TRUE(list_drop(*list, middle_of(2)));
  EXPECT_EQ(moves_.size(), 1u);
  // Below the last row the last row takes it.
  EXPECT_EQ(list_drop_row(*list, 1000.0), std::optional<std::int64_t>(9));
}

TEST_F(RowDrops, DropsWithoutADragFromAnotherListOrRefusedMoveNothing) {
  std::shared_ptr<ListState> list = make();
  // Both lists are created with the same node id and have equal rows, so a drag can't be told
  // apart by those numbers; it has to be tied to the list it started in.
  std::shared_ptr<ListState> other = make();
  EXPECT_FALSE(list_drop_row(*list, middle_of(4))) << "no drag in progress";
  EXPECT_FALSE(list_drop(*list, middle_of(4)));
  ASSERT_TRUE(prepare(*other, 3));
  EXPECT_FALSE(list_drop_row(*list, middle_of(4))) << "a row of another list";
  // An action of 0 tells GTK that the drop is not accepted at this point.
  EXPECT_EQ(list_drop_motion(*list, middle_of(4)), static_cast<GdkDragAction>(0));
  EXPECT_FALSE(list_drop(*list, middle_of(4)));
  // Starting a drag in this list replaces the other list's drag. The refusal below is then due to
  // the negative target alone.
  ASSERT_TRUE(prepare(*list, 3));
  refuse_ = true;
  EXPECT_FALSE(list_drop_row(*list, middle_of(4))) << "a negative target";
  EXPECT_FALSE(list_drop(*list, middle_of(4)));
  refuse_ = false;
  list_row_drag_end();
  EXPECT_EQ(list_group().row_drag.tag, RowDragTag::Idle);
  EXPECT_FALSE(list_drop(*list, middle_of(4))) << "after the drag ended";
  EXPECT_TRUE(moves_.empty());
}

TEST_F(RowDrops, DecorationRowsSectionHeadersAndCellsWithoutANodeAreNotDragged) {
  std::shared_ptr<ListState> list = make();
  EXPECT_FALSE(prepare(*list, 0)) << "a decoration row";
  EXPECT_FALSE(prepare(*list, 1)) << "a section header";
  // A node that goes after its cell was bound to another one leaves the cell's node alone.
  record_row_cell_node(cell_of(*list, 4), NodeId::from_u64(77), false);
  // Row 4 carries node 9 - 4 = 5. The departure of node 77 doesn't match it, so the cell keeps 5
  // and can still be dragged.
  ASSERT_TRUE(prepare(*list, 4));
  EXPECT_EQ(list_group().row_drag.node, 5u);
  list_row_drag_end();
  record_row_cell_node(cell_of(*list, 4), NodeId::from_u64(5), false);
  EXPECT_FALSE(prepare(*list, 4)) << "a cell without a node id";
  // A refused prepare must not leave a half-started drag behind.
  EXPECT_EQ(list_group().row_drag.tag, RowDragTag::Idle);
}

TEST(RowDragIcon, TheHotspotSaturatesAndNanGivesZero) {
  // Fractions are cut towards zero, so -3.5 gives -3 and not -4. Converting 1e300 or NaN to int
  // directly is undefined in C++, so these values need to be handled before the cast.
  const std::vector<std::pair<double, int>> cases = {{12.7, 12},
                                                     {-3.5, -3},
                                                     {1e300, INT_MAX},
                                                     {-1e300, INT_MIN},
                                                     {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& [value, hotspot] : cases)
    EXPECT_EQ(transfer::hotspot_coordinate(value), hotspot) << value;
}

}  // namespace
}  // namespace zun_toolkit_gtk
