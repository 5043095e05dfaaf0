#pragma once

// The window shell: every native window of the system. The application's main window, the
// further top-level windows the element tree opens for its roots, and sheets, windows shown as a
// dialog over a parent window. The shell builds each window's chrome, applies the window settings
// of the descriptor, carries out the framework's window commands, reports window state, activity,
// content size and close requests as NativeEvents, makes widgets window drag regions and packs
// toolbar items into header bars.
//
// Every window has the same stack: an AdwApplicationWindow; as its content a toolbar view
// (standard and no-title-bar styles) or a GtkOverlay holding the toolbar view with the window
// controls laid over its top (overlay style); in the toolbar view a toast overlay; in it a fill
// cell (overflow hidden) that reports the content size; in the cell the content root, a GtkFixed,
// the native widget of the window's root node.
//
// Closing and quitting never lose unsaved work. A window whose framework record has a close
// handler (zun_core::windows::has_close_handler) refuses GTK's close: its "close-request" only
// reports the request and answers TRUE, and the application decides. Once it has, the framework
// closes the window through close_window, which destroys it and tells the framework the window
// is gone. Windows without a handler close as GTK closes them and report the request.
//
// Everything runs on the GTK main thread. Events of the main window go to node -1
// (zun_core::kNoTarget), which the framework hands to its first root.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun_core/status.hpp>
#include <zun_core/tree_interface.hpp>  // before windows.hpp, which uses its descriptors
#include <zun_core/windows.hpp>
#include <zun_spec/app_descriptor.hpp>
#include <zun_spec/toolbar.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {
class GtkBackend;
}

namespace zun_toolkit_gtk::shell {

using zun_core::windows::WindowState;

// "Normal", "Minimized", "Maximized", "Fullscreen".
std::string_view window_state_name(WindowState state);

// --- making windows ---

// A window made by new_window. GTK owns the window (close or destroy it); the window owns the
// other two.
struct NewWindow {
  GtkWindow* window = nullptr;
  GtkWidget* content_root = nullptr;  // a GtkFixed: the native widget of the window's root node
  AdwHeaderBar* header_bar = nullptr;
};

// Makes an application window with its chrome (build_window_chrome), the descriptor's title and
// default size, its pointer-kind watch, its content-size report (to the node, or to node -1 and
// the covers for the main window, which has no node), its window record and its state and
// activity watches. The window is not presented.
NewWindow new_window(GtkApplication* application, const zun_spec::AppDescriptor& descriptor,
                     std::optional<std::uint64_t> node = std::nullopt);

// Gives the window its content for the descriptor's title-bar style (0 standard header bar,
// 1 overlay window controls, other values none), its resizable, decorated and background
// settings, its resize edges when undecorated and its minimum size; records its WindowChrome.
// Answers whether the window shows its header bar.
bool build_window_chrome(GtkWindow* window, GtkWidget* toolbar_view, AdwHeaderBar* header_bar,
                         const zun_spec::AppDescriptor& descriptor);

// The height the chrome adds above the content, which window sizes from the framework (content
// sizes) are given: the header bar's height in the standard style (its natural height before it
// is allocated; 0 when that is below 1 too), 0 in the other styles; none for a window the shell
// did not make.
std::optional<double> title_bar_inset(GtkWindow* window);

// The height of the strip the window controls overlay, for a window in the overlay style; none
// for every other window.
std::optional<double> overlay_inset(GtkWindow* window);

// The settings a further window is made with: the tree's window descriptor as an application
// descriptor (title, sizes, flags, style, background).
zun_spec::AppDescriptor descriptor_for(const zun_core::tree::WindowDescriptor& window);

// Opens a window for a root node: presentation 0 a top-level window, any other value a sheet over
// the current window whose build mode it becomes (2: built at once). A sheet without any window to
// present it over opens as a top-level window that cannot be resized. Answers the content root
// (owned by the window or the sheet record), or null when the backend has no application yet.
GtkWidget* show_window(GtkBackend& backend, std::uint64_t node,
                       const zun_spec::AppDescriptor& descriptor, std::uint8_t presentation);

// --- window commands and state ---

// The framework's window commands; the shell's numbering of them in comments.
struct SetState {  // 0
  WindowState state = WindowState::Normal;
};
struct SetDefaultSize {  // 2: content size; nothing when absent
  std::optional<zun_spec::WindowSize> size;
};
struct SetSizeRequest {  // 3: minimum content size; absent: no request
  std::optional<zun_spec::WindowSize> size;
};
struct SetResizable {  // 7
  bool resizable = true;
};
struct SetMinimizable {  // 8
  bool minimizable = true;
};
struct SetMaximizable {  // 9
  bool maximizable = true;
};
struct SetDeletable {  // 10
  bool deletable = true;
};
struct SetVisible {  // 11: true presents the window, false hides it
  bool visible = true;
};
using WindowCommand = std::variant<SetState, SetDefaultSize, SetSizeRequest, SetResizable,
                                   SetMinimizable, SetMaximizable, SetDeletable, SetVisible>;

// What the tree's window state request asks of the shell: a state is SetState; a frame is
// SetDefaultSize with its size (GTK 4 cannot place a window, so the position is dropped).
WindowCommand window_command_for(const zun_core::tree::WindowStateRequest& request);

// Carries out a command on a window the shell made. SetState moves the window toward the state
// (nothing without a window record) and reports its state, forced, a second later; the size
// commands add the title-bar inset to the height and truncate.
void apply_window_command(GtkWindow* window, const WindowCommand& command);

// The window's current state: a pending minimize, else the toplevel state's minimized,
// fullscreen and maximized flags in that order, else Normal.
WindowState current_window_state(GtkWindow* window);

// Where current_window_state reads the toplevel state from: by default the window's GdkToplevel
// surface (minimized) with gtk_window_is_fullscreen and gtk_window_is_maximized. Tests install a
// source of their own (null restores the default) so that state reports do not depend on a
// window manager.
using ToplevelStateSource = std::function<GdkToplevelState(GtkWindow* window)>;
void set_toplevel_state_source(ToplevelStateSource source);

// The decoration layout filtered for the window: within each ":"-separated side, "close" stays
// only when deletable, "minimize" only when minimizable, "maximize" only when maximizable; other
// names stay, in order.
std::string filter_decoration_items(std::string_view layout, bool deletable, bool minimizable,
                                    bool maximizable);

// Sets GtkSettings' "gtk-decoration-layout" (else "menu:minimize,maximize,close"), filtered for
// the window, on its header bar and window controls. Nothing for a window without chrome.
void refresh_decoration_layout(GtkWindow* window);

// --- drag regions, window menu, resize edges ---

// Makes the widget a window drag region (a drag moves the window, a double click runs the
// title-bar action, a secondary click shows the window menu), or stops it being one.
void set_window_drag_region(GtkWidget* widget, bool enable);

// GtkSettings' "gtk-titlebar-double-click" on the window: "toggle-maximize" (also when the
// setting cannot be read), "minimize", "menu" (through the gesture's event); others do nothing.
void titlebar_double_click(GtkWindow* window, GtkGesture* gesture);
void show_window_menu(GtkWindow* window, GtkGesture* gesture);
// Starts an interactive move of the widget's window from the point (widget coordinates).
void begin_window_move(GtkWidget* widget, GtkGesture* gesture, guint button, double x, double y);

// The edge band of an undecorated window (6 px) that the point (window coordinates) lies in.
std::optional<GdkSurfaceEdge> resize_edge(double x, double y, double width, double height);
// "nw-resize", "n-resize", ... for an edge.
const char* resize_cursor_name(GdkSurfaceEdge edge);

// The kind of pointing device of an event, for the pointer-kind watch: 0 touch, 1 mouse, 2 pen;
// none for events that say nothing about it (and for emulated ones).
std::optional<std::uint8_t> event_pointer_kind(GdkEvent* event);

// --- header bar items ---

// One toolbar item to show in a header bar: its identity (an item keeps its widget while its id
// stays listed), the placement choosing the box (1 and 2 the start box, others the end box) and
// how its widget is made when it has none yet (handed the items' shared updating flag).
struct HeaderBarItem {
  std::string id;
  std::uint8_t placement = 0;
  std::function<GtkWidget*(const SharedFlag& updating)> build;
};

// --- sheets ---

// The sheet whose content root the widget is, if any.
std::shared_ptr<SheetWindow> sheet_of_content(GtkWidget* widget);

// Builds the sheet's dialog (header bar, toast overlay, reporting cell holding the content root)
// and presents it from an idle callback; nothing when it is built already. The attachment of the
// first child under a sheet's content root builds the sheets of the other build modes.
void build_sheet(const std::shared_ptr<SheetWindow>& sheet);

// Sizes a presented, open sheet: content width max(width, 640), height the header bar's height
// plus the height.
void size_sheet(const SheetWindow& sheet);

// --- the closures of windows and the application ---

// The main window's capture-phase key handler: a vertical scroll key ends the glide of the
// scrolled window around the focus, and Escape goes to the shown cover on top
// (input::on_window_escape).
gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                        GdkModifierType state);

// "close-request" of the main window: with a close handler for it, the request goes to node -1
// and GTK keeps the window (TRUE); without one the application quits (FALSE).
gboolean on_quit_action(GtkWindow* window, GtkApplication* application);

// "close-request" of a further window: reports the request for its node; TRUE (GTK keeps the
// window) when the framework has a close handler for it.
gboolean on_close_request(GtkWindow* window, std::uint64_t node);

// The application's "quit" action (Ctrl+Q, the Quit role): with a close handler for the main
// window, delivers that window's close request; without one the framework quits
// (zun_core::windows::quit_app, which saves the remembered frames and ends), or GTK does when no
// framework runs (nothing without an application).
void on_app_quit(GApplication* application);

// "notify::is-active" as new_window connects it: an active window becomes the last active window
// and loses its pending minimize; then its state is reported (not forced).
void on_window_active_notify(GtkWindow* window);

// "notify::is-active" as show_window and the activation connect it: an active window becomes the
// last active window; WindowActiveChanged for the node; then, from an idle callback, the
// application-active check.
void report_window_active(GtkWindow* window, std::uint64_t node);

// "notify::maximized" and "notify::fullscreened": the state report (not forced).
void on_window_state_notify(GtkWindow* window);

// "realize": watches the window's toplevel surface, whose state changes are reported (not
// forced) while the window lives.
void watch_toplevel_state(GtkWindow* window);

// The legacy controller of every window: reports a change of the pointing device kind to node -1;
// always lets the event go on (FALSE).
gboolean on_window_event(GtkEventControllerLegacy* controller, GdkEvent* event);

// A sheet's dialog closed: the sheet is marked closed and forgotten, then window-active false for
// the sheet's node, true for the parent's node (when the shell made the parent), and close
// requested for the sheet's node.
void on_sheet_closed(const std::weak_ptr<SheetWindow>& sheet, GtkWindow* parent,
                     std::uint64_t node);

// The content size of a window: to its node, or for the main window (no node) to node -1, after
// which the covers shown over the main window are laid out at that size.
void send_content_size(std::optional<std::uint64_t> node, double width, double height);

// --- tray status items and the launcher entry ---
//
// Each status item is a StatusNotifierItem with its menu on a session-bus connection of its own,
// kept in step with the framework's list: only what changed is sent again, an item left out of a
// new list leaves the bus. Tray events arrive on the bus reader thread and are handed to the main
// loop before they become framework actions. The launcher entry's count, progress and urgency are
// broadcast on a per-thread connection. Main thread only; the bus types stay out of this header.

using zun_core::tree::StatusItemSpec;

// The framework's whole list of status items: forwards to sync_status_items.
void set_status_item(const std::vector<StatusItemSpec>& items);

// Releases the live items whose id is not listed, updates the others by their changes and starts
// the new ones. An item that cannot reach the session bus, or cannot be exported, is skipped with
// a warning ("gtk: no session bus for status item {}: {}", "gtk: status item {} not shown: {}");
// the next list tries it again.
void sync_status_items(const std::vector<StatusItemSpec>& items);

// The launcher's progress: states 0 and 1 show none, 2 and above the fraction; 4 and above mark
// the entry urgent, the others take the mark away. The count stays.
void set_launcher_progress(std::uint64_t state, double fraction);

// The launcher's badge: cleared or a count of 0 hides the count, another count shows it; a text
// badge changes and sends nothing. Progress and urgency stay.
void set_launcher_badge(const zun_core::tree::LauncherBadge& badge);

// Whether a tray can show status items: 0 when the session bus answers and a
// StatusNotifierWatcher owns its name there, 2 otherwise. Asks the bus on a new connection at
// every call.
std::uint8_t status_item_supported();

}  // namespace zun_toolkit_gtk::shell

namespace zun_toolkit_gtk {

// Reads the window's state into its record and, when it changed or when forced, logs it ("gtk:
// window state now Maximized", or "settled at" when unchanged; debug level) and sends WindowState
// to the window's node. Nothing for a window without a record.
void notify_window_state(GtkWindow* window, bool force);

// The application-active check: whether any window of the application is active; when that
// differs from the last answer, it is kept and Lifecycle 2 (active) or 3 (inactive) goes to -1.
void report_app_active(GtkApplication* application);

// The window operations on a node's widget: a sheet's content root, a window's content root in
// the backend's window list, or the main window's content root; other widgets are ignored.
void set_window_state(GtkBackend& backend, GtkWidget* widget, const shell::WindowCommand& command);
void close_window(GtkBackend& backend, GtkWidget* widget);
void present_window(GtkBackend& backend, GtkWidget* widget);
void set_window_title(GtkBackend& backend, GtkWidget* widget, std::string_view title);
void set_window_default_size(GtkBackend& backend, GtkWidget* widget, double width, double height);

// Lays out the covers shown over the main window at its new content size (the attachment
// module's).
void layout_covers(double width, double height);

// The widget of a toolbar item, sharing the toolbar's updating flag (the menus module's); null
// for an item it cannot show.
GtkWidget* build_toolbar_item(const zun_spec::ToolbarItem& item, const SharedFlag& updating);

// The header bar of the widget's window, when that window has one.
AdwHeaderBar* header_bar_for_window(GtkWidget* widget);

// Applies one toolbar item update to the item's widget in the header bar of the widget's window:
// focus, search text and toggle state (set only when they differ from what is shown), the
// selected segment (every child of the segment box counts for the position), enabled, label and
// tooltip (the label when no tooltip is given), placeholder. The item handlers stay silent
// meanwhile. An update of a kind the widget does not take leaves it alone. False when the window
// has no items; true otherwise, also for an id without a widget (which changes nothing). The
// framework keeps the item list itself, so no copy of it is kept here.
bool header_bar_apply_update(GtkWidget* widget, const zun_spec::ToolbarUpdate& update);
// The framework's update of a toolbar item: applied in the header bar of the widget's window,
// when it has one (false otherwise).
bool update_toolbar_item(GtkWidget* widget, const zun_spec::ToolbarUpdate& update);

// Reconciles the items into the header bar of the widget's window, in list order, each in its
// placement's box; items no longer listed leave, and an empty list takes both boxes out of
// the header bar. False (nothing done) when the window has no header bar.
bool pack_header_bar(GtkWidget* widget, std::vector<shell::HeaderBarItem> items);

// The monitors of the default display, in its order (none without a display).
std::vector<zun_core::tree::Monitor> list_monitors();

}  // namespace zun_toolkit_gtk
