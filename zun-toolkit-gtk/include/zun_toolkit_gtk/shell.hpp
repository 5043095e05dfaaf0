#pragma once

// The window shell: the native windows of the system and their chrome.
//
// For now it makes the main window with the standard chrome, and its window handlers answer
// GTK's defaults: the window shell completes them (title-bar styles, window settings, window
// commands and the reports of state, activity, size and close requests).

#include <memory>
#include <optional>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun_spec/app_descriptor.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>

namespace zun_toolkit_gtk::shell {

// A window made by new_window. GTK owns the window (close or destroy it); the window owns the
// other two.
struct NewWindow {
  GtkWindow* window = nullptr;
  GtkWidget* content_root = nullptr;  // a GtkFixed: the native widget of the window's root node
  AdwHeaderBar* header_bar = nullptr;
};

// Makes an application window: a header bar as the top bar of a toolbar view whose content is a
// toast overlay holding a fill cell (overflow hidden) that holds the content root. Its title and
// default size come from the descriptor; its window record has node -1.
NewWindow new_window(GtkApplication* application, const zun_spec::AppDescriptor& descriptor);

// Builds a sheet's dialog once (nothing when it has one): a header bar over the content root in
// a cell that tells the sheet's node each size it is given, in a toast overlay. The dialog is
// presented over the parent when the main loop is next idle, sized to the sheet's default size
// (at least 640 wide, the header bar's height added). Closing it marks the sheet closed,
// forgets it, and tells the framework the sheet lost and its parent regained the focus and
// that the sheet asks to close.
void build_sheet(const std::shared_ptr<SheetWindow>& sheet);

// The height of the strip the window controls overlay, for a window in the overlay title-bar
// style; none for every other window.
std::optional<double> title_bar_inset(GtkWindow* window);

// The main window's handlers connected at activation. The capture-phase key handler ends the
// glide of the scrolled window around the focus on a vertical scroll key, and gives Escape to the
// shown cover on top (input::on_window_escape).
gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                        GdkModifierType state);
gboolean on_close_request(GtkWindow* window);
void report_window_active(GtkWindow* window);

}  // namespace zun_toolkit_gtk::shell
