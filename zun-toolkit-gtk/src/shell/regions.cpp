// Window drag regions, window moves and the window menu, the edge bands of undecorated windows,
// and the pointing-device kind of window events.

#include <algorithm>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "shell/state.hpp"

namespace zun_toolkit_gtk::shell {

using namespace detail;

namespace {

// How far from a window's edge a pointer resizes an undecorated window.
constexpr double kEdgeBand = 6.0;

// "drag-update" of a drag region: past the drag threshold the window moves from the start point.
void on_region_drag_update(GtkGestureDrag* gesture, double offset_x, double offset_y) {
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
  // Offsets are measured from the press point, so comparing them with 0, 0 tests the distance
  // dragged. With a threshold of 8, an offset of (3, 2) returns here and the press stays an
  // ordinary click, while (12, 0) goes on to move the window.
  if (!gtk_drag_check_threshold(widget, 0, 0, zun::sat_cast<int>(offset_x),
                                zun::sat_cast<int>(offset_y)))
    return;
  double start_x = 0.0;
  double start_y = 0.0;
  // The move is anchored at the press point, not at the current pointer position, so the window
  // does not jump by the threshold distance.
  if (!gtk_gesture_drag_get_start_point(gesture, &start_x, &start_y)) return;
  begin_window_move(widget, GTK_GESTURE(gesture),
                    gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)), start_x,
                    start_y);
  // The windowing system takes over the pointer once the move begins, so the gesture may never see
  // the release. Resetting it ends this drag; otherwise further updates past the threshold could
  // begin the move again.
  gtk_event_controller_reset(GTK_EVENT_CONTROLLER(gesture));
}

// "pressed" of a drag region: a primary double click runs the title-bar action, a secondary click
// shows the window menu; either is claimed.
void on_region_pressed(GtkGestureClick* gesture, int n_press) {
  GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
  GtkWindow* window = window_of(widget);
  if (window == nullptr) return;
  // The click gesture listens to every button, so the handler has to ask which one was pressed.
  const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
  // Only the second press of a primary series matches. A single primary press takes the final
  // branch and stays unclaimed, which leaves it to the region's drag gesture.
  if (button == GDK_BUTTON_PRIMARY && n_press == 2)
    titlebar_double_click(window, GTK_GESTURE(gesture));
  else if (button == GDK_BUTTON_SECONDARY)
    show_window_menu(window, GTK_GESTURE(gesture));
  else
    return;
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

}  // namespace

namespace detail {

// A window's resize edges, when it draws no decorations of its own: the cursor follows the edge
// band under the pointer, and a press there starts a resize.
void install_resize_edges(GtkWindow* window) {
  // The flag sits behind a shared pointer because the motion lambda is not mutable: it can write
  // through the captured pointer, but could not change a captured bool.
  auto cursor_set = std::make_shared<bool>(false);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  // In the capture phase the window sees the press before its children do, so a button lying under
  // the edge band does not take a press meant for resizing.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect_signal(click, "pressed", [](GtkGestureClick* gesture, int, double x, double y) {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    GtkWindow* w = GTK_WINDOW(widget);
    // Each early return in this handler leaves the press unclaimed, so it carries on to the widget
    // under the pointer.
    if (!gtk_window_get_resizable(w) || gtk_window_is_maximized(w) || gtk_window_is_fullscreen(w))
      return;
    std::optional<GdkSurfaceEdge> edge =
        resize_edge(x, y, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(w));
    GdkDevice* device = gtk_gesture_get_device(GTK_GESTURE(gesture));
    if (!edge || surface == nullptr || !GDK_IS_TOPLEVEL(surface) || device == nullptr) return;
    double dx = 0.0;
    double dy = 0.0;
    // The gesture reports window widget coordinates, while GDK expects surface coordinates; the
    // transform is the offset between the two, for instance where the surface includes a shadow
    // margin.
    gtk_native_get_surface_transform(GTK_NATIVE(w), &dx, &dy);
    gdk_toplevel_begin_resize(
        GDK_TOPLEVEL(surface), *edge, device,
        static_cast<int>(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture))),
        x + dx, y + dy, gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)));
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  });
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(click));

  GtkEventController* motion = gtk_event_controller_motion_new();
  connect_signal(
      motion, "motion", [cursor_set](GtkEventControllerMotion* controller, double x, double y) {
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        GtkWindow* w = GTK_WINDOW(widget);
        std::optional<GdkSurfaceEdge> edge;
        if (gtk_window_get_resizable(w) && !gtk_window_is_maximized(w))
          edge = resize_edge(x, y, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
        // The flag records whether the current cursor came from this handler. The cursor is
        // therefore cleared once on leaving the band, and a cursor set by other code is not wiped
        // on every motion.
        if (edge) {
          gtk_widget_set_cursor_from_name(widget, resize_cursor_name(*edge));
          *cursor_set = true;
        } else if (*cursor_set) {
          gtk_widget_set_cursor(widget, nullptr);
          *cursor_set = false;
        }
      });
  gtk_widget_add_controller(GTK_WIDGET(window), motion);
}

}  // namespace detail

// Replaces the widget's registration, so calling it twice with true still leaves one pair of
// controllers. With false it only removes, and a null widget is ignored.
void set_window_drag_region(GtkWidget* widget, bool enable) {
  if (widget == nullptr) return;
  // The widget's earlier registration goes, and so do the entries of widgets that are gone.
  std::vector<DragRegion> taken;
  // These strong references outlive the write guard below. Should one turn out to be the last, the
  // widget is destroyed after the guard is released, when its handlers can use the shell state
  // again.
  std::vector<GRef<GtkWidget>> resolved;
  {
    auto regions = shell_state().drag_regions.write();
    std::vector<DragRegion> kept;
    for (DragRegion& region : *regions) {
      // With entries for a living widget A, a dead one and this widget, A goes to the kept list,
      // this widget's entry to the taken list, and the dead one to neither, so it vanishes when
      // the list is replaced.
      GRef<GtkWidget> alive = region.widget.upgrade();
      if (alive && alive.get() != widget)
        kept.push_back(std::move(region));
      else if (alive)
        taken.push_back(std::move(region));
      resolved.push_back(std::move(alive));
    }
    *regions = std::move(kept);
  }
  for (DragRegion& region : taken) {
    for (const WeakRef<GtkEventController>* weak : {&region.drag, &region.click}) {
      // Removal happens outside the guard, since it can run GTK code. A controller that is already
      // gone fails to upgrade and is skipped.
      if (GRef<GtkEventController> controller = weak->upgrade())
        gtk_widget_remove_controller(widget, controller.get());
    }
  }
  if (!enable) return;

  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  connect_signal(drag, "drag-update", [](GtkGestureDrag* gesture, double x, double y) {
    on_region_drag_update(gesture, x, y);
  });
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);  // any button
  connect_signal(click, "pressed", [](GtkGestureClick* gesture, int n_press, double, double) {
    on_region_pressed(gesture, n_press);
  });
  // Adding a controller hands its ownership to the widget. The pointers stay valid for the weak
  // references made next, and the region list keeps neither the widget nor its controllers alive.
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(drag));
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
  shell_state().drag_regions.write()->push_back(DragRegion{
      WeakRef<GtkWidget>(widget), WeakRef<GtkEventController>(GTK_EVENT_CONTROLLER(drag)),
      WeakRef<GtkEventController>(GTK_EVENT_CONTROLLER(click))});
}

// Converts the point from widget to native to surface coordinates before starting the move. A
// press at (10, 5) in a region placed at (100, 0), with a surface transform of (20, 20), becomes
// (110, 5) and then (130, 25).
void begin_window_move(GtkWidget* widget, GtkGesture* gesture, guint button, double x, double y) {
  GtkNative* native = gtk_widget_get_native(widget);
  if (native == nullptr) return;
  double native_x = 0.0;
  double native_y = 0.0;
  if (!gtk_widget_translate_coordinates(widget, GTK_WIDGET(native), x, y, &native_x, &native_y))
    return;
  double dx = 0.0;
  double dy = 0.0;
  gtk_native_get_surface_transform(native, &dx, &dy);
  GdkSurface* surface = gtk_native_get_surface(native);
  GdkDevice* device = gtk_gesture_get_device(gesture);
  // The nearest native may be a popover, whose surface is not a toplevel and cannot be moved this
  // way.
  if (surface == nullptr || !GDK_IS_TOPLEVEL(surface) || device == nullptr) return;
  ZUN_LOG_DEBUG(kShellTarget, "gtk: drag region starts a window move");
  gdk_toplevel_begin_move(
      GDK_TOPLEVEL(surface), device, static_cast<int>(button), native_x + dx, native_y + dy,
      gtk_event_controller_get_current_event_time(GTK_EVENT_CONTROLLER(gesture)));
}

// Both bounds are strict. In an 800 by 600 window, x = 5 is west and x = 6 is not; x = 795 is east
// and x = 794 is not. The point (3, 2) gives the north-west corner.
std::optional<GdkSurfaceEdge> resize_edge(double x, double y, double width, double height) {
  const bool west = x < kEdgeBand;
  const bool east = x > width - kEdgeBand;
  // The top and bottom bands are tested first so that corners win over plain sides. Where a tiny
  // window makes bands overlap, north beats south and west beats east.
  if (y < kEdgeBand)
    return west ? GDK_SURFACE_EDGE_NORTH_WEST
                : (east ? GDK_SURFACE_EDGE_NORTH_EAST : GDK_SURFACE_EDGE_NORTH);
  if (y > height - kEdgeBand)
    return west ? GDK_SURFACE_EDGE_SOUTH_WEST
                : (east ? GDK_SURFACE_EDGE_SOUTH_EAST : GDK_SURFACE_EDGE_SOUTH);
  if (west) return GDK_SURFACE_EDGE_WEST;
  if (east) return GDK_SURFACE_EDGE_EAST;
  return std::nullopt;
}

const char* resize_cursor_name(GdkSurfaceEdge edge) {
  switch (edge) {
    case GDK_SURFACE_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_SURFACE_EDGE_NORTH:
      return "n-resize";
    case GDK_SURFACE_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_SURFACE_EDGE_WEST:
      return "w-resize";
    case GDK_SURFACE_EDGE_EAST:
      return "e-resize";
    case GDK_SURFACE_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_SURFACE_EDGE_SOUTH:
      return "s-resize";
    case GDK_SURFACE_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  // Reached only for a value outside the enumeration, as the switch covers each edge.
  return "default";
}

// Answers nothing for event types that do not identify a pointer here, among them touch end and
// key events.
std::optional<std::uint8_t> event_pointer_kind(GdkEvent* event) {
  constexpr std::uint8_t kTouch = 0;
  constexpr std::uint8_t kMouse = 1;
  constexpr std::uint8_t kPen = 2;
  switch (gdk_event_get_event_type(event)) {
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
      return kTouch;
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_PROXIMITY_IN:
    case GDK_PROXIMITY_OUT:
      // Pointer events emulated from touch would otherwise report a second kind for the same
      // contact.
      if (gdk_event_get_pointer_emulated(event)) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  // The tool is asked before the device because it is more specific: an eraser counts as a pen
  // whatever source its device reports. Other tools fall through to the device.
  if (GdkDeviceTool* tool = gdk_event_get_device_tool(event)) {
    switch (gdk_device_tool_get_tool_type(tool)) {
      case GDK_DEVICE_TOOL_TYPE_PEN:
      case GDK_DEVICE_TOOL_TYPE_ERASER:
      case GDK_DEVICE_TOOL_TYPE_BRUSH:
      case GDK_DEVICE_TOOL_TYPE_PENCIL:
      case GDK_DEVICE_TOOL_TYPE_AIRBRUSH:
        return kPen;
      default:
        break;
    }
  }
  GdkDevice* device = gdk_event_get_device(event);
  // An event without a device counts as a mouse, and so do touchpads and other sources not listed.
  switch (device != nullptr ? gdk_device_get_source(device) : GDK_SOURCE_MOUSE) {
    case GDK_SOURCE_TOUCHSCREEN:
      return kTouch;
    case GDK_SOURCE_PEN:
      return kPen;
    default:
      return kMouse;
  }
}

}  // namespace zun_toolkit_gtk::shell
