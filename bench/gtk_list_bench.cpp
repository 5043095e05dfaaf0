// A list of 100,000 rows in a real window: scrolling it end to end, and applying row changes.
//
//   scroll     the list, built as a "zun.list" node with rows of 20 pixels bound through a row
//              source, scrolls from its first row to its last one page per frame; each frame is
//              timed from the frame clock's before-paint to its after-paint
//   splice     1,000 scattered row changes (inserts and removals at positions spread over the
//              list) applied through the delta coalescer and the list's splice, beside the same
//              gtk_string_list_splice calls made directly on a model of the same rows shown in a
//              list view of the same size
//
// Needs a display (xvfb-run -a). It prints the number of frames and the longest and mean frame
// of the scroll, the time of each splice run and their ratio. The goals are no frame over 16 ms
// and a ratio within 2.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include <zun_core/list.hpp>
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
  FrameTimes times;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  g_signal_connect(clock, "before-paint", G_CALLBACK(on_before_paint), &times);
  g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), &times);
  struct Scroll {
    GtkAdjustment* adjustment;
    bool done = false;
  } scroll{adjustment};
  times.recording = true;
  gtk_widget_add_tick_callback(
      list_widget,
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
  iterate_until([&] { return lists_settled(); });
  times.recording = false;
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
      "scroll: %zu frames, longest %.2f ms (frame %zu), mean %.2f ms, %zu over 16 ms (goal: "
      "none)\n",
      times.frames.size(), static_cast<double>(longest) / 1000.0, longest_at,
      static_cast<double>(total) / frames / 1000.0, over);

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
  return 0;
}
