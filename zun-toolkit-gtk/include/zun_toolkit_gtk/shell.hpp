#pragma once

// The window shell: the native windows of the system and their chrome.
//
// For now it makes the main window with the standard chrome, and its window handlers answer
// GTK's defaults: the window shell completes them (title-bar styles, window settings, window
// commands and the reports of state, activity, size and close requests).

#include <optional>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun_spec/app_descriptor.hpp>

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
