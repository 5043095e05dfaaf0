/*
 * Builds the native frame around framework content, either as an application window or as a sheet
 * shown in a dialog. In both, a toolbar view holds a header bar above a toast overlay, which wraps
 * a cell that parents the content root. A sheet is built first, then presented and sized from an
 * idle callback. Its callbacks report size, activity and closing as native events addressed by the
 * sheet's node.
 */
#include <cmath>
#include <memory>
#include <string>

#include <zun/text.hpp>
#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/dialogs.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

#include "compat.hpp"

namespace zun_toolkit_gtk::shell {

NewWindow new_window(GtkApplication* application, const zun_spec::AppDescriptor& descriptor) {
  GtkWidget* window = adw_application_window_new(application);
  // The title callable is optional and is evaluated once here; without one the descriptor's name
  // is shown.
  const std::string title = descriptor.title ? descriptor.title() : descriptor.name;
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), zun::sat_cast<int>(descriptor.default_size.width),
                              zun::sat_cast<int>(descriptor.default_size.height));

  GtkWidget* content_root = gtk_fixed_new();
  GtkWidget* content_cell = zun_cell_new(true);
  gtk_widget_set_parent(content_root, content_cell);
  GtkWidget* header_bar = adw_header_bar_new();
  GtkWidget* toast_overlay = adw_toast_overlay_new();
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toast_overlay), content_cell);
  compat::ToolbarView toolbar_view = compat::ToolbarView::create();
  toolbar_view.add_top_bar(header_bar);
  toolbar_view.set_content(toast_overlay);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), toolbar_view.widget());

  register_window_record(GTK_WINDOW(window), -1);
  return NewWindow{GTK_WINDOW(window), content_root, ADW_HEADER_BAR(header_bar)};
}

std::optional<double> title_bar_inset(GtkWindow*) {
  return std::nullopt;  // the overlay title-bar style comes with the window shell
}

gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType) {
  // A vertical scroll key is the user's: it ends the glide of the scrolled window it scrolls.
  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  // Without a root or a focused widget there is no scrolled window to look for, so only the Escape
  // handling below runs.
  GtkWidget* focus = GTK_IS_ROOT(window) ? gtk_root_get_focus(GTK_ROOT(window)) : nullptr;
  GtkWidget* scrolled =
      focus != nullptr ? gtk_widget_get_ancestor(focus, GTK_TYPE_SCROLLED_WINDOW) : nullptr;
  if (scrolled != nullptr) scroll::end_glide_for_key(scrolled, keyval);
  // Ending a glide does not consume the key: only this result decides whether GTK stops
  // propagating it.
  return input::on_window_escape(keyval);
}

gboolean on_close_request(GtkWindow*) {
  return FALSE;  // GTK closes the window until the window shell asks the framework first
}

void report_window_active(GtkWindow*) {}  // activity reports come with the window shell

namespace {

// The first header bar in the widget's subtree, depth first.
GtkWidget* first_header_bar(GtkWidget* widget) {
  if (ADW_IS_HEADER_BAR(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = first_header_bar(c)) return found;
  }
  return nullptr;
}

// Sizes a shown sheet's dialog to its content: at least 640 wide, its header bar above.
void size_sheet(const SheetWindow& sheet) {
  // Holds its own reference, so the dialog outlives the measuring and resizing below.
  GRef<GtkWidget> dialog = *sheet.dialog.read();
  if (!sheet.presented || sheet.closed || !dialog) return;
  std::optional<compat::Dialog> d = compat::Dialog::from(dialog.get());
  if (!d) return;
  double header = 0.0;
  if (GtkWidget* bar = first_header_bar(dialog.get())) {
    int natural = 0;
    gtk_widget_measure(bar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
    // The default height covers the content alone, so the bar's natural height is added to it. A
    // bar that measures 0 counts as 47, and a dialog without a bar adds nothing.
    header = natural > 0 ? natural : 47.0;
  }
  // With a default size of 500 by 300 and a header of 47, the dialog becomes 640 wide and 347
  // high.
  d->set_content_width(zun::sat_cast<int>(std::round(std::max(sheet.default_size.width, 640.0))));
  d->set_content_height(zun::sat_cast<int>(std::round(header + sheet.default_size.height)));
}

}  // namespace

void build_sheet(const std::shared_ptr<SheetWindow>& sheet) {
  // A sheet that already has a dialog is left alone; its content root already has a parent, and
  // GTK refuses to set a second one.
  if (*sheet->dialog.read()) return;
  compat::Dialog dialog = compat::Dialog::create();
  dialog.set_title(*sheet->title.read());
  compat::ToolbarView toolbar_view = compat::ToolbarView::create();
  toolbar_view.add_top_bar(adw_header_bar_new());
  GtkWidget* cell = zun_cell_new(true);
  gtk_widget_set_parent(sheet->content_root.get(), cell);
  const std::uint64_t node = sheet->node;
  cell_set_allocate_callback(
      cell, std::make_shared<std::function<void(int, int)>>([node](int width, int height) {
        dispatch_native_event(
            node, zun_core::SizeChanged{static_cast<double>(width), static_cast<double>(height)});
      }));
  GtkWidget* toast_overlay = adw_toast_overlay_new();
  adw_toast_overlay_set_child(ADW_TOAST_OVERLAY(toast_overlay), cell);
  toolbar_view.set_content(toast_overlay);
  dialog.set_child(toolbar_view.widget());
  *sheet->dialog.write() = GRef<GtkWidget>::retain(dialog.widget());

  // The sheet keeps a reference to the dialog, so a handler owning the sheet would form a cycle
  // that keeps both alive.
  std::weak_ptr<SheetWindow> weak = sheet;
  GRef<GtkWindow> parent = sheet->parent;
  dialog.connect_closed([weak, parent, node] {
    // The locked pointer keeps the sheet alive through the dispatches below, even if one of them
    // drops its last other owner.
    std::shared_ptr<SheetWindow> s = weak.lock();
    if (!s) return;
    // Set before any event goes out, so a later size_sheet call returns early.
    s->closed = true;
    GtkWidget* own = s->dialog.read()->get();
    forget_window(own);
    dispatch_native_event(node, zun_core::WindowActiveChanged{false});
    // The parent is reported active only after the sheet is reported inactive, and only if it
    // still has a window record.
    if (parent) {
      if (std::shared_ptr<WindowRecord> record = window_record_lookup(parent.get()))
        dispatch_native_event(static_cast<std::uint64_t>(record->node),
                              zun_core::WindowActiveChanged{true});
    }
    dispatch_native_event(node, zun_core::CloseRequested{});
  });
  // The weak pointer is locked when the idle runs, so a sheet released before then is never
  // presented. Presenting comes before sizing because size_sheet ignores a sheet not marked as
  // presented.
  idle_once(
      [weak] {
        if (std::shared_ptr<SheetWindow> s = weak.lock()) {
          present_dialog(*s);
          size_sheet(*s);
        }
      },
      kPriorityIdle);
}

}  // namespace zun_toolkit_gtk::shell
