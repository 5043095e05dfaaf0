// Trees and reorderable, sectioned lists in a real window driven by the pointer (XTest): an
// expander click, Ctrl+click in a tree of several selected rows, the wheel under a pinned section
// header, and a row dragged to a new place.

#include <algorithm>
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/element_tree_ops.hpp>
#include <zun_core/list.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widget_updates.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

#include "own_display.hpp"

namespace zun_toolkit_gtk {
namespace {

using zun_core::list::ListBinding;
using zun_core::tree::TreeUpdate;
using zun_core::tree_driver::TreeBinding;
using Keys = std::vector<std::uint64_t>;
using Events = std::vector<std::pair<std::uint64_t, zun_core::NativeEvent>>;

// Node id given to the widgets that the first two tests create directly; each recorded event is
// expected to carry it back.
constexpr std::uint64_t kNode = 51;

// Returns as soon as the window is asked for, before its children have a size, so callers wait for
// widths or row counts before they aim the pointer. GTK keeps the toplevel alive until the caller
// destroys it.
GtkWidget* present(GtkWidget* child, int width, int height) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_child(GTK_WINDOW(window), child);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}

// The point of the widget (its own coordinates) on the screen.
graphene_point_t on_screen(GtkWidget* window, GtkWidget* widget, double x, double y) {
  const graphene_point_t in_widget =
      GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t at{};
  EXPECT_TRUE(gtk_widget_compute_point(widget, window, &in_widget, &at));
  double dx = 0;
  double dy = 0;
  // The computed point counts from the window widget's origin, but the surface can begin further
  // out, for instance around a client-side shadow. Adding the offset gives surface coordinates,
  // which `mousemove --window` in move_to measures from.
  gtk_native_get_surface_transform(GTK_NATIVE(window), &dx, &dy);
  at.x += static_cast<float>(dx);
  at.y += static_cast<float>(dy);
  return at;
}

// Only builds the command text; nothing moves until it is passed to testing::xdotool. Callers
// append " click 1" and the like, so one command moves and then acts, and `--sync` holds the
// second part back until the pointer has moved.
std::string move_to(GtkWidget* window, GtkWidget* widget, double x, double y) {
  const graphene_point_t at = on_screen(window, widget, x, y);
  const auto id = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  return "mousemove --sync --window " + std::to_string(id) + " " +
         std::to_string(static_cast<int>(at.x)) + " " + std::to_string(static_cast<int>(at.y));
}

// Searches the table backwards, since it maps cell to key. Null means that no cell currently shows
// the key. The table is not limited to one tree, so two live trees with equal keys could give
// either one's cell.
GtkWidget* tree_cell_of(std::uint64_t key) {
  return zun_spec::widget_table_with(
      list_group().tree_cells, [key](const zun_spec::WidgetMap<std::uint64_t>& cells) {
        for (const auto& [widget, k] : cells)
          if (k == key) return static_cast<GtkWidget*>(const_cast<void*>(widget));
        return static_cast<GtkWidget*>(nullptr);
      });
}

// The first descendant whose CSS name is the name.
GtkWidget* descendant_named(GtkWidget* widget, const char* name) {
  // Depth first: each child is tested before its own descendants, and its whole subtree before the
  // next sibling. The starting widget itself is not tested.
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (g_strcmp0(gtk_widget_get_css_name(c), name) == 0) return c;
    if (GtkWidget* found = descendant_named(c, name)) return found;
  }
  return nullptr;
}

// A tree of 1,000 parents (keys 1 to 1000) with 100 children each (key × 1000 + index); child
// 2000 has children of its own.
std::shared_ptr<TreeBinding> thousand_parents(bool multi_selection) {
  auto b = std::make_shared<TreeBinding>();
  // No parent means the root level. The keys given 100 children here must be the same ones
  // has_children accepts, or a row would offer an expander with nothing under it.
  b->rows.child_count = [](std::optional<std::uint64_t> parent) -> std::uint64_t {
    if (!parent) return 1000;
    if (*parent <= 1000 || *parent == 2000) return 100;
    return 0;
  };
  // Root index 0 becomes key 1. Parent 2 has children 2000 to 2099, and its first child, 2000, has
  // children 2000000 to 2000099.
  b->rows.child_key = [](std::optional<std::uint64_t> parent, std::uint64_t i) {
    return parent ? *parent * 1000 + i : i + 1;
  };
  b->rows.has_children = [](std::uint64_t key) { return key <= 1000 || key == 2000; };
  b->multi_selection = multi_selection;
  return b;
}

// Fixture for tests that run in a child process with a display of its own; the RealTrees tests at
// the end start them by name. It records each native event with its node id in arrival order.
class TreesInChild : public zun::testing::ChildProcessTest {
 protected:
  void SetUp() override {
    ChildProcessTest::SetUp();
    // The base class may skip the test. gtk_init ends the process when it can't open a display, so
    // it must not be reached then.
    if (IsSkipped()) return;
    gtk_init();
    set_native_event_handler([this](std::uint64_t node, zun_core::NativeEvent event) {
      events_.emplace_back(node, std::move(event));
    });
  }
  // The handler captures the fixture, so it is cleared before the fixture is destroyed. This also
  // runs after a failed ASSERT.
  void TearDown() override { set_native_event_handler(nullptr); }

  Events events_;
  // Built together with the fixture, so before SetUp calls gtk_init.
  GtkBackend backend_{zun_spec::register_renderers({})};
};

// Uses two trees in turn: a single-selection one for expansion by click and by update, then a
// multi-selection one for Ctrl+click. The first is removed before the second reuses its node id
// and keys.
TEST_F(TreesInChild, AnExpanderClickAFrameworkExpansionAndCtrlClick) {
  GtkWidget* widget = create_widget(backend_, "zun.tree", std::any(zun_spec::ListProps{}), kNode);
  GtkWidget* window = present(widget, 400, 500);
  std::shared_ptr<TreeState> tree =
      zun_spec::widget_table_get(list_group().trees, widget).value_or(nullptr);
  ASSERT_TRUE(tree);
  set_tree_callbacks(backend_, widget, thousand_parents(false));
  GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
  // Counts the rows of the flattened model, so opening a parent adds its 100 children: 1000
  // becomes 1100. Gives 0 while the view has no model.
  auto rows = [&] {
    GtkSelectionModel* m = gtk_list_view_get_model(GTK_LIST_VIEW(view));
    return m != nullptr ? g_list_model_get_n_items(G_LIST_MODEL(m)) : 0u;
  };
  // The model can be full before any cell is laid out, and a click position worked out from a zero
  // width would miss.
  ASSERT_TRUE(testing::wait_for([&] {
    GtkWidget* cell = tree_cell_of(1);
    return rows() == 1000 && cell != nullptr && gtk_widget_get_width(cell) > 0;
  }));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(window)));

  // A click on the first parent's expander opens it and sends one expansion.
  GtkWidget* expander = gtk_widget_get_parent(tree_cell_of(1));
  // The cell holds only the row's content; the icon lies beside it, so the search starts from
  // their common parent.
  GtkWidget* icon = descendant_named(expander, "expander");
  ASSERT_NE(icon, nullptr);
  events_.clear();
  testing::xdotool(
      move_to(window, icon, gtk_widget_get_width(icon) / 2.0, gtk_widget_get_height(icon) / 2.0) +
      " click 1");
  ASSERT_TRUE(testing::wait_for([&] { return rows() == 1100; }));
  // The wait above ends as soon as the rows appear. These extra non-blocking turns let a late or
  // repeated event arrive before the exact comparison.
  for (int i = 0; i < 10; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(events_, (Events{{kNode, zun_core::TreeItemExpanded{1, true}}}));
  EXPECT_TRUE(tree->expanded.contains(1));

  // The framework opens parent 2 and its child 2000: both show, nothing is reported.
  events_.clear();
  // Child 2000 is flagged while parent 2 is still closed and has no row for it, so the flag has to
  // be remembered until parent 2 opens. The total is then 1100 + 100 + 100 = 1300.
  update_piece(backend_, widget, "zun.tree", std::any(TreeUpdate{TreeUpdate::ItemFlag{2000, 1}}),
               std::nullopt);
  update_piece(backend_, widget, "zun.tree", std::any(TreeUpdate{TreeUpdate::ItemFlag{2, 1}}),
               std::nullopt);
  ASSERT_TRUE(testing::wait_for([&] { return rows() == 1300; }));
  for (int i = 0; i < 10; ++i)
    g_main_context_iteration(nullptr, FALSE);
  // Unlike the click, an expansion that comes from the framework must not be echoed back as an
  // event.
  EXPECT_TRUE(events_.empty());
  remove_widget(backend_, widget);
  gtk_window_destroy(GTK_WINDOW(window));

  // In a tree of several selected rows, Ctrl+click adds a row; the keys come in position order.
  GtkWidget* multi = create_widget(backend_, "zun.tree", std::any(zun_spec::ListProps{}), kNode);
  window = present(multi, 400, 500);
  set_tree_callbacks(backend_, multi, thousand_parents(true));
  // The rows lambda reads the first tree's view, so this wait goes by the two cells to be clicked.
  ASSERT_TRUE(testing::wait_for([&] {
    GtkWidget* a = tree_cell_of(3);
    GtkWidget* b = tree_cell_of(1);
    return a != nullptr && b != nullptr && gtk_widget_get_width(a) > 0 &&
           gtk_widget_get_width(b) > 0;
  }));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(window)));
  events_.clear();
  GtkWidget* third = tree_cell_of(3);
  GtkWidget* first = tree_cell_of(1);
  testing::xdotool(move_to(window, third, gtk_widget_get_width(third) / 2.0, 5) + " click 1");
  // The plain click must have taken effect first, so that Ctrl+click extends an existing
  // selection.
  ASSERT_TRUE(testing::wait_for([&] { return !events_.empty(); }));
  testing::xdotool(move_to(window, first, gtk_widget_get_width(first) / 2.0, 5) +
                   " keydown ctrl click 1 keyup ctrl");
  // Row 3 was clicked before row 1, yet {1, 3} is expected. Only the last event is compared, so
  // intermediate selections are allowed.
  ASSERT_TRUE(testing::wait_for([&] {
    return !events_.empty() &&
           events_.back().second == zun_core::NativeEvent{zun_core::ListSelection{{1, 3}}};
  }));
  remove_widget(backend_, multi);
  gtk_window_destroy(GTK_WINDOW(window));
}

// Rows are 30 pixels high and every twentieth is a section header, so the headers lie 600 pixels
// apart.
TEST_F(TreesInChild, TheWheelKeepsTheSectionHeaderPinnedAtTheTop) {
  zun_spec::ListProps props;
  props.pinned_headers = true;
  GtkWidget* widget = create_widget(backend_, "zun.list", std::any(props), kNode);
  GtkWidget* window = present(widget, 300, 400);
  std::shared_ptr<ListState> list =
      zun_spec::widget_table_get(list_group().lists, widget).value_or(nullptr);
  ASSERT_TRUE(list && list->pinned);
  auto source = std::make_shared<ListBinding>();
  source->row_count = [] { return 1000; };
  source->row_height = [](const zun_core::Widget& cell) {
    return zun_core::list::RowHeight{cell, 30.0};
  };
  source->is_section_header_row = [](std::uint64_t row) { return row % 20 == 0; };
  set_list_row_source(backend_, widget, source);
  GtkWidget* scrolled = gtk_overlay_get_child(GTK_OVERLAY(widget));
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
  // 1000 rows of 30 pixels make 30000; the lower bound leaves room for a height that is still
  // estimated.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_adjustment_get_upper(adjustment) > 10000; }));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(window)));

  // Wheel steps over the rows scroll past the first header.
  testing::xdotool(move_to(window, scrolled, 150, 200));
  // Button 5 is one wheel step down in X11.
  for (int i = 0; i < 6; ++i)
    testing::xdotool("click 5");
  // 45 pixels is one and a half rows, so header row 0 has left the viewport and only a pinned copy
  // can still show it.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_adjustment_get_value(adjustment) > 45.0; }));
  // The list state holds the cell weakly; this strong reference keeps it valid for the checks
  // below.
  GRef<GtkWidget> cell = list->pinned->pinned_cell.upgrade();
  auto pinned_at_top = [&] {
    graphene_rect_t bounds{};
    if (!gtk_widget_compute_bounds(cell.get(), widget, &bounds)) return false;
    // Division finds the top row, then its section's header: at 645 pixels the top row is 21, and
    // 21 / 20 * 20 gives 20. The bounds test asks only that the cell covers the top edge, so a
    // header partly pushed out above still passes.
    const std::uint64_t top = static_cast<std::uint64_t>(gtk_adjustment_get_value(adjustment) / 30);
    return list->pinned->bound_row == std::optional<std::uint64_t>(top / 20 * 20) &&
           bounds.origin.y <= 0.5 && bounds.origin.y + bounds.size.height > 0.5;
  };
  ASSERT_TRUE(testing::wait_for(pinned_at_top));

  // The wheel over the pinned header itself scrolls the list on.
  const double before = gtk_adjustment_get_value(adjustment);
  testing::xdotool(move_to(window, cell.get(), 100, 5) + " click 5");
  // Fails if the pinned cell, which lies over the rows, swallows the wheel instead of letting the
  // list scroll.
  ASSERT_TRUE(testing::wait_for([&] { return gtk_adjustment_get_value(adjustment) > before; }));
  ASSERT_TRUE(testing::wait_for(pinned_at_top));
  remove_widget(backend_, widget);
  gtk_window_destroy(GTK_WINDOW(window));
}

// The list as an application builds it: an element tree on the GTK backend holds a reorderable
// list node with a driver of 8 rows, 40 pixels each. The row cells learn their nodes from the
// tree alone, so that a drag of row 2 to the lower half of row 5 reaches the driver's move.
TEST_F(TreesInChild, ARowDraggedBelowAnotherMovesThroughTheBinding) {
  namespace zt = zun_core::tree;
  ASSERT_TRUE(zt::claim_ui_thread());
  auto backend = std::make_shared<GtkBackend>(zun_spec::register_renderers({}));
  GtkWidget* root = gtk_fixed_new();
  GtkWidget* window = present(root, 300, 400);
  auto ops =
      std::make_unique<zt::ElementTreeOps>(zt::new_tree(backend, retain_widget(root), 300, 400));
  // Read before the next statement moves ops away.
  const zt::NodeId top = ops->tree.first_root();
  zt::install_tree(std::move(ops));
  const zt::NodeId column = zt::append_layout_node(
      top, zun_core::testing::places_at({300, 400}, {zt::Rect{0, 0, 300, 400}}), zt::LayoutProps{},
      0);
  zun_spec::ListProps props;
  // Matches the driver's item_height below. Eight rows take 320 of the 400 pixels, so all are
  // bound without scrolling and row n starts at n * 40 in the view.
  props.exact_row_height = 40.0;
  props.reorderable = true;
  const zt::NodeId list_node = zt::append_native_node(column, "zun.list", std::any(props));
  // The reorder callback holds a reference to this, so it is declared before the driver and
  // outlives it.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> moves;
  auto driver = std::make_shared<zun_core::list::ListDriver>();
  driver->count = [] { return 8; };
  driver->item_key = [](std::uint64_t index) { return index; };
  driver->item_content = [](std::uint64_t) { return zun_core::list::empty_row_content(); };
  driver->measure_items = false;
  driver->item_height = 40.0;
  // The first callback accepts each proposed position unchanged; the second only records the move,
  // so the rows keep their order.
  driver->reorder = zun_core::list::ListDriver::Reorder{
      [](std::uint64_t, std::uint64_t proposed) { return static_cast<std::int64_t>(proposed); },
      [&moves](std::uint64_t from, std::uint64_t to) { moves.emplace_back(from, to); }};
  zt::with_tree([&](zt::TreeInterface& t) { t.set_list_driver(list_node, driver); });
  zt::layout_if_needed();

  GtkWidget* widget = gtk_widget_get_first_child(root);
  ASSERT_NE(widget, nullptr);
  std::shared_ptr<ListState> list =
      zun_spec::widget_table_get(list_group().lists, widget).value_or(nullptr);
  ASSERT_TRUE(list);
  GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
  // Layout is run again on each try because cells are bound while the main loop turns. The size
  // check comes first, since all_of is true for an empty list.
  ASSERT_TRUE(testing::wait_for([&] {
    zt::layout_if_needed();
    const std::vector<ListRowGeometry> rows = bound_row_geometry(*list);
    return rows.size() == 8 &&
           std::all_of(rows.begin(), rows.end(), [](const auto& r) { return r.height > 39.5; });
  }));
  ASSERT_TRUE(testing::focus_window(GTK_WINDOW(window)));

  // Row 2 pressed, dragged in steps to the lower half of row 5, released; the main loop runs
  // between the steps, as it would between a person's movements.
  auto settle = [] {
    // Microseconds, so 30 ms. The iterations don't block, so the loop ends on time even when
    // nothing arrives.
    const std::int64_t until = g_get_monotonic_time() + 30 * 1000;
    while (g_get_monotonic_time() < until)
      g_main_context_iteration(nullptr, FALSE);
  };
  testing::xdotool(move_to(window, view, 100, 2 * 40 + 20) + " mousedown 1");
  settle();
  int y = 2 * 40 + 20;
  // A press becomes a drag only after some movement, so the pointer creeps from 100 in steps of 4,
  // to 120 at most, until the state changes.
  while (list_group().row_drag.tag != RowDragTag::Dragging && y < 2 * 40 + 39) {
    y += 4;
    testing::xdotool(move_to(window, view, 100, y));
    settle();
  }
  ASSERT_TRUE(testing::wait_for([] { return list_group().row_drag.tag == RowDragTag::Dragging; }))
      << "the row's cell has no node to drag";
  // Row 5 covers 200 to 239 with its middle at 220. Whatever y the drag began at, steps of 8 end
  // at 224 or 228, both in the lower half.
  for (; y <= 5 * 40 + 30; y += 8) {
    testing::xdotool(move_to(window, view, 100, y));
    settle();
  }
  testing::xdotool("mouseup 1");
  ASSERT_TRUE(testing::wait_for([&] { return !moves.empty(); }));
  EXPECT_EQ(moves, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 5}}));
  // The drag state is shared by all lists, so it must be idle again before this list is removed.
  ASSERT_TRUE(testing::wait_for([] { return list_group().row_drag.tag == RowDragTag::Idle; }));

  // The cells leave the node-id table with their rows.
  std::vector<GRef<GtkWidget>> cells;
  // Strong references keep the cells alive past their rows; otherwise the later lookups would use
  // addresses that might be freed or reused.
  for (const GRef<GtkListItem>& item : bound_list_items(*list))
    cells.push_back(GRef<GtkWidget>::retain(gtk_list_item_get_child(item.get())));
  ASSERT_FALSE(cells.empty());
  // Checked while the list still exists, so that the absence checked after removal proves
  // something.
  EXPECT_TRUE(zun_spec::widget_table_get(backend_widget_state().drag_nodes, cells.front().get()));
  zt::remove_node(list_node);
  zt::layout_if_needed();
  for (const GRef<GtkWidget>& cell : cells)
    EXPECT_FALSE(zun_spec::widget_table_get(backend_widget_state().drag_nodes, cell.get()));
  cells.clear();
  // The tree is dropped while the window and its root widget still exist.
  zt::install_tree(nullptr);
  gtk_window_destroy(GTK_WINDOW(window));
}

// Runs the fixture's test in a child process and expects exit status 0. The string must be kept
// equal to the fixture and test name above, as nothing checks it at compile time.
TEST(RealTrees, AnExpanderClickAFrameworkExpansionAndCtrlClick) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "TreesInChild.AnExpanderClickAFrameworkExpansionAndCtrlClick"),
            0);
}

TEST(RealTrees, TheWheelKeepsTheSectionHeaderPinnedAtTheTop) {
  EXPECT_EQ(
      testing::run_child_on_own_display("TreesInChild.TheWheelKeepsTheSectionHeaderPinnedAtTheTop"),
      0);
}

TEST(RealTrees, ARowDraggedBelowAnotherMovesThroughTheBinding) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "TreesInChild.ARowDraggedBelowAnotherMovesThroughTheBinding"),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
