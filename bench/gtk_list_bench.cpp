// A list of 100,000 rows in a real window: scrolling it end to end, and applying row changes.
//
//   scroll     the list, built as a "zun.list" node with rows of 20 pixels bound through a row
//              source, scrolls from its first row to its last one page per frame; each frame is
//              timed from the frame clock's before-paint to its after-paint
//   splice     1,000 scattered row changes (inserts and removals at positions spread over the
//              list) applied through the delta coalescer and the list's splice, beside the same
//              gtk_string_list_splice calls made directly on a model of the same rows shown in a
//              list view of the same size
//   tree       a "zun.tree" of 100,000 rows (1,000 parents of 100 children) expanded by one
//              expansion sync pass, beside the same gtk_tree_list_row_set_expanded calls made
//              directly on the same model
//   pinned     a list of 100,000 rows with a pinned section header every 50 rows, scrolled from
//              its first row to its last one page per frame
//
// Needs a display (xvfb-run -a). It prints the number of frames and the longest and mean frame
// of each scroll, the time of each splice run, of each expansion and their ratios. The goals are
// no frame over 16 ms and ratios within 2.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/list.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/lists.hpp>
#include <zun_toolkit_gtk/placement.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

namespace {

using zun_core::tree::RowDelta;

constexpr std::uint64_t kRows = 100000;
constexpr int kDeltas = 1000;
constexpr int kRounds = 5;

void iterate_until(const std::function<bool()>& done) {
  const std::int64_t deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, TRUE);
}

void iterate_pending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

struct FrameTimes {
  std::vector<std::int64_t> frames;
  std::int64_t before_paint = 0;
  bool recording = false;
};

void on_before_paint(GdkFrameClock*, FrameTimes* times) {
  times->before_paint = g_get_monotonic_time();
}
void on_after_paint(GdkFrameClock*, FrameTimes* times) {
  if (times->recording && times->before_paint != 0)
    times->frames.push_back(g_get_monotonic_time() - times->before_paint);
}

// 1,000 changes spread over the list: inserts and removals in turn, each some 97 rows past the
// last, wrapping around.
std::vector<RowDelta> scattered_deltas(std::uint64_t rows) {
  std::vector<RowDelta> deltas;
  std::uint64_t count = rows;
  std::uint64_t at = 0;
  for (int i = 0; i < kDeltas; ++i) {
    at = (at + 97) % count;
    if (i % 2 == 0) {
      deltas.push_back(RowDelta{0, at, 0});
      ++count;
    } else {
      deltas.push_back(RowDelta{1, at, 0});
      --count;
    }
  }
  return deltas;
}

// The same changes as direct splices of one row each.
void splice_directly(GtkStringList* model, const std::vector<RowDelta>& deltas) {
  const char* one[] = {"", nullptr};
  const char* none[] = {nullptr};
  for (const RowDelta& d : deltas) {
    if (d.kind == 0)
      gtk_string_list_splice(model, static_cast<guint>(d.first), 0, one);
    else
      gtk_string_list_splice(model, static_cast<guint>(d.first), 1, none);
  }
}

// Scrolls the adjustment from its top to its last page, one page per frame of the widget, and
// prints the frames' times under the name.
void scroll_end_to_end(const char* name, GtkWidget* window, GtkWidget* widget,
                       GtkAdjustment* adjustment) {
  FrameTimes times;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  const gulong before =
      g_signal_connect(clock, "before-paint", G_CALLBACK(on_before_paint), &times);
  const gulong after = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &times);
  struct Scroll {
    GtkAdjustment* adjustment;
    bool done = false;
  } scroll{adjustment};
  times.recording = true;
  gtk_widget_add_tick_callback(
      widget,
      +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        auto* s = static_cast<Scroll*>(data);
        GtkAdjustment* a = s->adjustment;
        const double last = gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a);
        const double value = gtk_adjustment_get_value(a);
        if (value >= last - 0.5) {
          s->done = true;
          return G_SOURCE_REMOVE;
        }
        gtk_adjustment_set_value(a, std::min(value + gtk_adjustment_get_page_size(a), last));
        return G_SOURCE_CONTINUE;
      },
      &scroll, nullptr);
  iterate_until([&] { return scroll.done; });
  iterate_until([&] { return zun_toolkit_gtk::lists_settled(); });
  times.recording = false;
  g_signal_handler_disconnect(clock, before);
  g_signal_handler_disconnect(clock, after);
  std::int64_t longest = 0;
  std::int64_t total = 0;
  std::size_t over = 0;
  std::size_t longest_at = 0;
  for (std::size_t i = 0; i < times.frames.size(); ++i) {
    const std::int64_t f = times.frames[i];
    if (f > longest) longest_at = i;
    longest = std::max(longest, f);
    total += f;
    if (f > 16000) ++over;
  }
  const double frames = static_cast<double>(std::max<std::size_t>(times.frames.size(), 1));
  std::printf(
      "%s: %zu frames, longest %.2f ms (frame %zu), mean %.2f ms, %zu over 16 ms (goal: "
      "none)\n",
      name, times.frames.size(), static_cast<double>(longest) / 1000.0, longest_at,
      static_cast<double>(total) / frames / 1000.0, over);
}

GtkWidget* window_with(GtkWidget* child) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 600);
  gtk_window_set_child(GTK_WINDOW(window), child);
  gtk_window_present(GTK_WINDOW(window));
  iterate_until([child] { return gtk_widget_get_height(child) > 0; });
  return window;
}

}  // namespace

int main() {
  gtk_init();
  using namespace zun_toolkit_gtk;
  GtkBackend backend{zun_spec::register_renderers({})};
  GtkWidget* list_widget =
      create_widget(backend, "zun.list", std::any(zun_spec::ListProps{20.0, true}), 1);
  GtkWidget* window = window_with(list_widget);
  std::shared_ptr<ListState> list =
      zun_spec::widget_table_get(list_group().lists, list_widget).value_or(nullptr);
  std::uint64_t rows = kRows;
  auto source = std::make_shared<zun_core::list::ListBinding>();
  source->row_count = [&rows] { return rows; };
  source->row_height = [](const zun_core::Widget& cell) {
    return zun_core::list::RowHeight{cell, 20.0};
  };
  source->report_range = [](const zun_core::list::VisibleRows&) {};
  set_list_row_source(backend, list_widget, source);
  GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(list_widget));
  iterate_until([&] {
    return !list->scheduled && gtk_adjustment_get_upper(adjustment) >= 20.0 * kRows - 1.0 &&
           gtk_adjustment_get_page_size(adjustment) > 0.0 && !list->report_due && lists_settled();
  });

  // Scrolling end to end, one page per frame.
  scroll_end_to_end("scroll", window, list_widget, adjustment);

  // The same list of row changes through the splice path and directly, each on 100,000 rows shown
  // at the top of a list view of the same size; the best of a few rounds.
  gtk_adjustment_set_value(adjustment, 0.0);
  iterate_until([&] { return lists_settled(); });
  GtkStringList* direct_model = gtk_string_list_new(nullptr);
  {
    std::vector<const char*> empty(kRows, "");
    empty.push_back(nullptr);
    gtk_string_list_splice(direct_model, 0, 0, empty.data());
  }
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  g_signal_connect(factory, "setup", G_CALLBACK(+[](GtkListItemFactory*, GtkListItem* item) {
                     GtkWidget* row = gtk_label_new("");
                     gtk_widget_set_size_request(row, -1, 20);
                     gtk_list_item_set_child(item, row);
                   }),
                   nullptr);
  GtkWidget* direct_window = gtk_scrolled_window_new();
  gtk_scrolled_window_set_child(
      GTK_SCROLLED_WINDOW(direct_window),
      gtk_list_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(direct_model))),
                        factory));
  GtkWidget* second = window_with(direct_window);

  const std::vector<RowDelta> forward = scattered_deltas(kRows);
  std::int64_t best_splice = INT64_MAX;
  std::int64_t best_direct = INT64_MAX;
  for (int round = 0; round < kRounds; ++round) {
    // Through the coalescer and the list's splice (the row count returns each round: the changes
    // keep it).
    queue_list_deltas(list, forward);
    std::int64_t start = g_get_monotonic_time();
    apply_list_splice(*list);
    best_splice = std::min(best_splice, g_get_monotonic_time() - start);
    iterate_pending();

    start = g_get_monotonic_time();
    splice_directly(direct_model, forward);
    best_direct = std::min(best_direct, g_get_monotonic_time() - start);
    iterate_pending();
  }
  std::printf(
      "splice of %d scattered deltas: coalesced %.3f ms, direct %.3f ms, ratio %.2f "
      "(goal: within 2)\n",
      kDeltas, static_cast<double>(best_splice) / 1000.0, static_cast<double>(best_direct) / 1000.0,
      static_cast<double>(best_splice) /
          static_cast<double>(std::max<std::int64_t>(best_direct, 1)));

  remove_widget(backend, list_widget);
  gtk_window_destroy(GTK_WINDOW(window));
  gtk_window_destroy(GTK_WINDOW(second));
  iterate_pending();

  // A tree of 1,000 parents with 100 children each, all expanded by one sync pass, beside the
  // same expansions made directly; collapsed again between rounds.
  GtkWidget* tree_widget = create_widget(backend, "zun.tree", std::any(zun_spec::ListProps{}), 2);
  GtkWidget* tree_window = window_with(tree_widget);
  std::shared_ptr<TreeState> tree =
      zun_spec::widget_table_get(list_group().trees, tree_widget).value_or(nullptr);
  auto callbacks = std::make_shared<zun_core::tree_driver::TreeBinding>();
  callbacks->rows.child_count = [](std::optional<std::uint64_t> parent) -> std::uint64_t {
    return parent ? (*parent < 1000 ? 100 : 0) : 1000;
  };
  callbacks->rows.child_key = [](std::optional<std::uint64_t> parent, std::uint64_t i) {
    return parent ? 1000 + *parent * 100 + i : i;
  };
  callbacks->rows.has_children = [](std::uint64_t key) { return key < 1000; };
  set_tree_callbacks(backend, tree_widget, callbacks);
  GtkListView* tree_view =
      GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(tree_widget)));
  iterate_until([&] { return gtk_list_view_get_model(tree_view) != nullptr; });
  GListModel* tree_rows = G_LIST_MODEL(gtk_list_view_get_model(tree_view));
  auto collapse = [&] {
    tree->expanded.clear();
    sync_tree_expansion(*tree);
    iterate_pending();
  };
  std::int64_t best_sync = INT64_MAX;
  std::int64_t best_calls = INT64_MAX;
  guint expanded_rows = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (std::uint64_t key = 0; key < 1000; ++key)
      tree->expanded.insert(key);
    std::int64_t start = g_get_monotonic_time();
    sync_tree_expansion(*tree);
    best_sync = std::min(best_sync, g_get_monotonic_time() - start);
    expanded_rows = g_list_model_get_n_items(tree_rows);
    collapse();

    *tree->syncing = true;  // as the sync pass does: nothing is reported
    start = g_get_monotonic_time();
    for (guint i = 0; i < g_list_model_get_n_items(tree_rows); ++i) {
      auto* row = static_cast<GtkTreeListRow*>(g_list_model_get_item(tree_rows, i));
      if (gtk_tree_list_row_is_expandable(row) && !gtk_tree_list_row_get_expanded(row))
        gtk_tree_list_row_set_expanded(row, TRUE);
      g_object_unref(row);
    }
    best_calls = std::min(best_calls, g_get_monotonic_time() - start);
    *tree->syncing = false;
    collapse();
  }
  std::printf(
      "tree of %u rows expanded: sync pass %.3f ms, direct calls %.3f ms, ratio %.2f (goal: "
      "within 2)\n",
      expanded_rows, static_cast<double>(best_sync) / 1000.0,
      static_cast<double>(best_calls) / 1000.0,
      static_cast<double>(best_sync) / static_cast<double>(std::max<std::int64_t>(best_calls, 1)));
  remove_widget(backend, tree_widget);
  gtk_window_destroy(GTK_WINDOW(tree_window));
  iterate_pending();

  // 100,000 rows with a pinned section header every 50 rows, scrolled end to end.
  zun_spec::ListProps pinned_props;
  pinned_props.exact_row_height = 20.0;
  pinned_props.pinned_headers = true;
  GtkWidget* pinned_widget = create_widget(backend, "zun.list", std::any(pinned_props), 3);
  GtkWidget* pinned_window = window_with(pinned_widget);
  std::shared_ptr<ListState> pinned =
      zun_spec::widget_table_get(list_group().lists, pinned_widget).value_or(nullptr);
  auto sections = std::make_shared<zun_core::list::ListBinding>();
  sections->row_count = [] { return kRows; };
  sections->row_height = [](const zun_core::Widget& cell) {
    return zun_core::list::RowHeight{cell, 20.0};
  };
  sections->is_section_header_row = [](std::uint64_t row) { return row % 50 == 0; };
  set_list_row_source(backend, pinned_widget, sections);
  GtkAdjustment* pinned_adjustment = gtk_scrolled_window_get_vadjustment(
      GTK_SCROLLED_WINDOW(gtk_overlay_get_child(GTK_OVERLAY(pinned_widget))));
  iterate_until([&] {
    return !pinned->scheduled &&
           gtk_adjustment_get_upper(pinned_adjustment) >= 20.0 * kRows - 1.0 &&
           gtk_adjustment_get_page_size(pinned_adjustment) > 0.0;
  });
  scroll_end_to_end("pinned headers scroll", pinned_window, pinned_widget, pinned_adjustment);
  remove_widget(backend, pinned_widget);
  gtk_window_destroy(GTK_WINDOW(pinned_window));
  iterate_pending();
  return 0;
}
