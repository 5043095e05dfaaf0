#pragma once

// The window shell's per-thread state, shared by its source files: the chrome of every window it
// made, the drag regions, the last active window, the application-active flag, the last pointer
// kind and the toplevel-state source.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun/guarded_cell.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/shell.hpp>

namespace zun_toolkit_gtk::shell::detail {

inline constexpr const char* kShellTarget = "zun_toolkit_gtk::shell";
inline constexpr const char* kStateTarget = "zun_toolkit_gtk";

// The header height assumed where a header bar measures nothing.
inline constexpr double kFallbackHeaderHeight = 47.0;

// A window's chrome, one per window new_window made.
struct WindowChrome {
  std::optional<double> overlay_inset;              // the overlay style's strip height
  std::vector<WeakRef<GtkWidget>> window_controls;  // the overlay style's two controls
  WeakRef<GtkWindow> window;
  GRef<AdwHeaderBar> header_bar;  // made for every window, shown only in the standard style
  bool has_header_bar = false;
  bool minimizable = true;
  bool maximizable = true;
};

// A widget made a drag region, with the two controllers added to it.
struct DragRegion {
  WeakRef<GtkWidget> widget;
  WeakRef<GtkEventController> drag;
  WeakRef<GtkEventController> click;
};

struct ShellState {
  zun::GuardedCell<std::vector<std::shared_ptr<WindowChrome>>> chromes;
  zun::GuardedCell<std::vector<DragRegion>> drag_regions;
  zun::GuardedCell<WeakRef<GtkWindow>> last_active;
  zun::GuardedCell<std::shared_ptr<const ToplevelStateSource>> toplevel_state;
  bool app_active = false;
  std::optional<std::uint8_t> pointer_kind;
  bool transparent_css_installed = false;
};

ShellState& shell_state();

// Drops the chrome of dead windows, then records this one.
void record_chrome(std::shared_ptr<WindowChrome> chrome);
// The chrome of the (living) window, or null.
std::shared_ptr<WindowChrome> chrome_of(GtkWindow* window);

// The last window that became active, while it lives.
GRef<GtkWindow> last_active_window();
void set_last_active_window(GtkWindow* window);

// The natural height of a widget measured vertically for any width.
double natural_height(GtkWidget* widget);

// The root GtkWindow of a widget, or null.
GtkWindow* window_of(GtkWidget* widget);

// Whether the window is among GTK's toplevels, that is not destroyed.
bool window_is_open(GtkWindow* window);

// What a window operation's widget names: a sheet, a window (a content root of the backend's
// window list or the main window's content root), or nothing.
struct Target {
  std::shared_ptr<SheetWindow> sheet;
  GtkWindow* window = nullptr;
};
Target target_of(GtkBackend& backend, GtkWidget* widget);

// Gives an undecorated window its resize edges: the cursor follows the edge band under the
// pointer, and a press there starts a resize.
void install_resize_edges(GtkWindow* window);

// Closes a sheet: a presented one through its dialog (whose "closed" reports it), one never
// presented at once, its close request sent from an idle callback.
void close_sheet(const std::shared_ptr<SheetWindow>& sheet);

// The node events of the window go to: its record's node (all bits set for the main window).
std::optional<std::uint64_t> window_node(GtkWindow* window);

}  // namespace zun_toolkit_gtk::shell::detail
