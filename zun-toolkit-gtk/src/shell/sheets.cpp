// Sheets: windows shown as a dialog over a parent window. A sheet is recorded when its root opens,
// built (at once, or when its content gets its first child), presented once from an idle
// callback, and closed through its dialog or, never presented, directly.

#include <algorithm>
#include <cmath>

#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/dialogs.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"
#include "shell/state.hpp"

namespace zun_toolkit_gtk::shell {

using namespace detail;

namespace {

// A sheet is never narrower than this.
constexpr double kMinimumSheetWidth = 640.0;

// The first header bar found depth first from the widget (itself first).
GtkWidget* first_header_bar(GtkWidget* widget) {
  if (ADW_IS_HEADER_BAR(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* found = first_header_bar(child)) return found;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<SheetWindow> sheet_of_content(GtkWidget* widget) {
  for (std::shared_ptr<SheetWindow>& sheet : sheet_windows()) {
    if (sheet->content_root.get() == widget) return sheet;
  }
  return nullptr;
}

void build_sheet(const std::shared_ptr<SheetWindow>& sheet) {
  if (*sheet->dialog.read()) return;
  const std::string title = *sheet->title.read();
  compat::Dialog dialog = compat::Dialog::create();
  dialog.set_title(title);
  compat::ToolbarView toolbar_view = compat::ToolbarView::create();
  toolbar_view.add_top_bar(adw_header_bar_new());
  // Every allocation of the content is reported, even an unchanged one: the sheet's size comes
  // from its content.
  GtkWidget* cell = zun_cell_new(true);
  cell_set_allocate_callback(
      cell,
      std::make_shared<std::function<void(int, int)>>([node = sheet->node](int width, int height) {
        dispatch_native_event(
            node, zun_core::SizeChanged{static_cast<double>(width), static_cast<double>(height)});
      }));
  gtk_widget_set_parent(sheet->content_root.get(), cell);
  GtkWidget* toast_overlay = adw_toast_overlay_new();
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toast_overlay), cell);
  toolbar_view.set_content(toast_overlay);
  dialog.set_child(toolbar_view.widget());
  *sheet->dialog.write() = GRef<GtkWidget>::retain(dialog.widget());

  dialog.connect_closed([weak = std::weak_ptr<SheetWindow>(sheet),
                         parent = WeakRef<GtkWindow>(sheet->parent.get()), node = sheet->node] {
    GRef<GtkWindow> alive = parent.upgrade();
    on_sheet_closed(weak, alive.get(), node);
  });
  idle_once(
      [weak = std::weak_ptr<SheetWindow>(sheet)] {
        if (std::shared_ptr<SheetWindow> alive = weak.lock(); alive && !alive->presented) {
          present_dialog(*alive);
          size_sheet(*alive);
        }
      },
      kPriorityIdle);
}

void size_sheet(const SheetWindow& sheet) {
  GRef<GtkWidget> dialog = *sheet.dialog.read();
  if (!sheet.presented || sheet.closed || !dialog) return;
  double header = 0.0;
  if (GtkWidget* bar = first_header_bar(dialog.get())) {
    header = natural_height(bar);
    if (header <= 0.0) header = kFallbackHeaderHeight;
  }
  std::optional<compat::Dialog> handle = compat::Dialog::from(dialog.get());
  handle->set_content_width(
      zun::sat_cast<int>(std::round(std::max(sheet.default_size.width, kMinimumSheetWidth))));
  handle->set_content_height(zun::sat_cast<int>(std::round(header + sheet.default_size.height)));
}

void on_sheet_closed(const std::weak_ptr<SheetWindow>& weak, GtkWindow* parent,
                     std::uint64_t node) {
  if (std::shared_ptr<SheetWindow> sheet = weak.lock()) {
    // A sheet closed before it was ever shown has reported its close already.
    if (sheet->closed) return;
    sheet->closed = true;
    GRef<GtkWidget> dialog = *sheet->dialog.read();
    forget_window(dialog.get());
  }
  dispatch_native_event(node, zun_core::WindowActiveChanged{false});
  if (parent != nullptr) {
    if (std::shared_ptr<WindowRecord> record = window_record_lookup(parent))
      dispatch_native_event(static_cast<std::uint64_t>(record->node),
                            zun_core::WindowActiveChanged{true});
  }
  dispatch_native_event(node, zun_core::CloseRequested{});
}

namespace detail {

void close_sheet(const std::shared_ptr<SheetWindow>& sheet) {
  if (sheet->closed) return;
  GRef<GtkWidget> dialog = *sheet->dialog.read();
  if (dialog && sheet->presented) {
    compat::Dialog::from(dialog.get())->close();  // its "closed" finishes the work
    return;
  }
  sheet->closed = true;
  remove_sheet_window(sheet);
  // A dialog built but never shown is not left among the toplevels.
  if (dialog) gtk_window_destroy(GTK_WINDOW(dialog.get()));
  idle_once([node = sheet->node] { dispatch_native_event(node, zun_core::CloseRequested{}); },
            kPriorityIdle);
}

}  // namespace detail

}  // namespace zun_toolkit_gtk::shell
