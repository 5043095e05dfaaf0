#include <algorithm>
#include <memory>

#include <zun_core/native_event.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>

namespace zun_toolkit_gtk::scroll {

namespace {

// One watched scrolled window: its node and whether a report waits for the next frame.
struct PositionWatch {
  WeakRef<GtkWidget> window;
  std::uint64_t node = 0;
  bool pending = false;
};

gboolean report_position(GtkWidget* widget, GdkFrameClock*, gpointer data) {
  zun_process::ffi_guard([widget, data] {
    PositionWatch& watch = *static_cast<std::shared_ptr<PositionWatch>*>(data)->get();
    watch.pending = false;
    GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(widget);
    const double vertical = gtk_adjustment_get_value(gtk_scrolled_window_get_vadjustment(window));
    const double horizontal = gtk_adjustment_get_value(gtk_scrolled_window_get_hadjustment(window));
    dispatch_native_event(watch.node, zun_core::ScrollPosition{vertical, horizontal});
  });
  return G_SOURCE_REMOVE;
}

void drop_watch_share(gpointer data) {
  zun_process::ffi_guard([data] { delete static_cast<std::shared_ptr<PositionWatch>*>(data); });
}

}  // namespace

void watch_adjustment(GtkWidget* scrolled_window, std::uint64_t node) {
  auto watch = std::make_shared<PositionWatch>(
      PositionWatch{WeakRef<GtkWidget>(scrolled_window), node, false});
  auto changed = [watch](GtkAdjustment*) {
    GRef<GtkWidget> window = watch->window.upgrade();
    if (!window || watch->pending) return;
    watch->pending = true;
    gtk_widget_add_tick_callback(window.get(), report_position,
                                 new std::shared_ptr<PositionWatch>(watch), drop_watch_share);
  };
  GtkScrolledWindow* window = GTK_SCROLLED_WINDOW(scrolled_window);
  connect_signal(gtk_scrolled_window_get_vadjustment(window), "value-changed", changed);
  connect_signal(gtk_scrolled_window_get_hadjustment(window), "value-changed", changed);
}

void attach_scroll_controller(GtkWidget*, std::uint64_t) {}

void attach_scroll_watch(GtkWidget* scrolled_window, ScrollWatchHandler on_scroll) {
  GtkEventController* controller =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
  GtkAdjustment* adjustment =
      gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled_window));
  connect_signal(
      controller, "scroll",
      [adjustment = GRef<GtkAdjustment>::retain(adjustment), on_scroll = std::move(on_scroll)](
          GtkEventControllerScroll*, double, double dy) -> gboolean {
        GtkAdjustment* a = adjustment.get();
        const double value = gtk_adjustment_get_value(a);
        const double lower = gtk_adjustment_get_lower(a);
        const double last =
            std::max(gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a), lower);
        const bool can_move = (dy < 0.0 && value > lower + 0.5) || (dy > 0.0 && value < last - 0.5);
        if (can_move && on_scroll) on_scroll();
        return FALSE;
      });
  gtk_widget_add_controller(scrolled_window, controller);
}

}  // namespace zun_toolkit_gtk::scroll
