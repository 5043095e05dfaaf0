// A real list of many rows in a real window, driven by the pointer (XTest) and by its row
// source: scrolling, a click that selects, splices that keep the offset and the selection,
// scroll-to and the visible-range reports.

#include <algorithm>
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <zun_core/list.hpp>
#include <zun_core/native_event.hpp>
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
using zun_core::tree::ListUpdate;

constexpr std::uint64_t kListNode = 77;

// On a display of this test's own, so that the pointer's click reaches this window alone.
using ListsInChild = zun::testing::ChildProcessTest;
TEST_F(ListsInChild, AHundredThousandRowsScrollSelectSpliceAndScrollTo) {
  gtk_init();
  std::vector<std::pair<std::uint64_t, zun_core::NativeEvent>> events;
  set_native_event_handler([&](std::uint64_t node, zun_core::NativeEvent event) {
    events.emplace_back(node, std::move(event));
  });
  GtkBackend backend{zun_spec::register_renderers({})};
  GtkWidget* widget =
      create_widget(backend, "zun.list", std::any(zun_spec::ListProps{20.0, true}), kListNode);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 400);
  gtk_window_set_child(GTK_WINDOW(window), widget);
  gtk_window_present(GTK_WINDOW(window));
  std::shared_ptr<ListState> list =
      zun_spec::widget_table_get(list_group().lists, widget).value_or(nullptr);
  ASSERT_TRUE(list);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(widget));
  GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));

  // The list driver: 100,000 rows of 20 pixels.
  std::uint64_t rows = 100000;
  std::vector<zun_core::list::VisibleRows> reports;
  auto source = std::make_shared<ListBinding>();
  source->row_count = [&rows] { return rows; };
  source->row_height = [](const zun_core::Widget& cell) {
    return zun_core::list::RowHeight{cell, 20.0};
  };
  source->report_range = [&reports](const zun_core::list::VisibleRows& r) { reports.push_back(r); };
  set_list_row_source(backend, widget, source);
  // Settled: the changes applied and the rows on screen reported.
  auto settle = [&] {
    return testing::wait_for([&] {
      return gtk_adjustment_get_page_size(adjustment) > 0.0 && !list->scheduled &&
             !list->report_due && lists_settled();
    });
  };
  ASSERT_TRUE(settle());
  ASSERT_EQ(g_list_model_get_n_items(G_LIST_MODEL(list->model.get())), 100000u);

  // The rows on screen, and whether the last report names them.
  auto on_screen = [&] {
    std::vector<std::uint32_t> shown;
    const double page = gtk_adjustment_get_page_size(adjustment);
    for (const ListRowGeometry& row : bound_row_geometry(*list))
      if (row.height > 0.0 && row.top < page - 0.5 && row.top + row.height > 0.5)
        shown.push_back(row.position);
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  auto report_matches = [&] {
    const std::vector<std::uint32_t> shown = on_screen();
    return !reports.empty() && !shown.empty() && reports.back().first == shown.front() &&
           reports.back().last == shown.back();
  };

  // It scrolls.
  gtk_adjustment_set_value(adjustment, 20.0 * 1000);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(report_matches());
  EXPECT_EQ(reports.back().first, 1000u);
  gtk_adjustment_set_value(adjustment, 0.0);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(report_matches());

  // A click on row 3 selects it and sends one Selected.
  std::optional<ListRowGeometry> row3;
  for (const ListRowGeometry& row : bound_row_geometry(*list))
    if (row.position == 3) row3 = row;
  ASSERT_TRUE(row3);
  const graphene_point_t in_view{40.0f, static_cast<float>(row3->top + 10.0)};
  graphene_point_t at{};
  ASSERT_TRUE(gtk_widget_compute_point(view, window, &in_view, &at));
  const auto xid = gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
  events.clear();
  testing::xdotool("mousemove --window " + std::to_string(xid) + " " +
                   std::to_string(static_cast<int>(at.x)) + " " +
                   std::to_string(static_cast<int>(at.y)) + " click 1");
  ASSERT_TRUE(testing::wait_for([&] { return !events.empty(); }));
  ASSERT_TRUE(testing::wait_for(
      [&] { return gtk_single_selection_get_selected(list->selection.get()) == 3u; }));
  EXPECT_EQ(events, (std::vector<std::pair<std::uint64_t, zun_core::NativeEvent>>{
                        {kListNode, zun_core::Selected{3}}}));

  // Inserts and removals from the driver arrive as splices: the offset and the selection stay.
  gtk_adjustment_set_value(adjustment, 20.0);
  ASSERT_TRUE(settle());
  events.clear();
  rows = 100001;
  update_piece(backend, widget, "zun.list",
               std::any(ListUpdate{ListUpdate::Splice{{{0, 60, 0}, {1, 70, 0}, {0, 80, 0}}}}),
               std::nullopt);
  ASSERT_TRUE(settle());
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(list->model.get())), 100001u);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adjustment), 20.0);
  EXPECT_EQ(gtk_single_selection_get_selected(list->selection.get()), 3u);
  EXPECT_TRUE(events.empty()) << "the splice reports no selection";

  // Scroll-to row 50,000 shows that row, and the reported range is the rows on screen.
  update_piece(backend, widget, "zun.list", std::any(ListUpdate{ListUpdate::ScrollToRow{50000}}),
               std::nullopt);
  ASSERT_TRUE(testing::wait_for([&] {
    const std::vector<std::uint32_t> shown = on_screen();
    return std::find(shown.begin(), shown.end(), 50000u) != shown.end();
  }));
  ASSERT_TRUE(settle());
  EXPECT_TRUE(report_matches());

  remove_widget(backend, widget);
  gtk_window_destroy(GTK_WINDOW(window));
  set_native_event_handler(nullptr);
}

TEST(RealLists, AHundredThousandRowsScrollSelectSpliceAndScrollTo) {
  EXPECT_EQ(testing::run_child_on_own_display(
                "ListsInChild.AHundredThousandRowsScrollSelectSpliceAndScrollTo"),
            0);
}

}  // namespace
}  // namespace zun_toolkit_gtk
