// Pointer gestures on the backend's widgets: the controllers of each input kind and the closures
// that feed their steps to the gesture logic (gesture_logic.hpp) and send what it decides to the
// node of each kind.

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/gesture_logic.hpp>
#include <zun_toolkit_gtk/gobject.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/shell.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk::input {

namespace {

using SharedInput = std::shared_ptr<InputState>;

// A kind has at most one entry, because register_input_kind refuses a second. An empty result
// makes deliver drop the event, so a gesture may run for a kind that nobody registered.
std::optional<std::uint64_t> node_of(const InputState& state, GestureKind kind) {
  for (const InstalledInput& entry : state.kinds)
    if (entry.kind == static_cast<std::uint8_t>(kind)) return entry.node;
  return std::nullopt;
}

bool has_kind(const InputState& state, GestureKind kind) {
  return node_of(state, kind).has_value();
}

// Sends each event to its kind's node, looked up afresh for each: a handler may change the kinds.
void deliver(const SharedInput& state, std::vector<KindEvent> events) {
  // The events are owned by this call, so a handler that sets off another gesture step cannot
  // disturb the ones still waiting here.
  for (KindEvent& e : events) {
    if (std::optional<std::uint64_t> node = node_of(*state, e.kind))
      dispatch_native_event(*node, std::move(e.event));
  }
}

void deliver(const SharedInput& state, GestureKind kind, zun_core::NativeEvent event) {
  std::vector<KindEvent> events;
  events.push_back({kind, std::move(event)});
  deliver(state, std::move(events));
}

GtkWidget* widget_of(gpointer controller) {
  return gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
}

// --- taps ---

TapKinds tap_kinds(const InputState& state) {
  // Read afresh at each press and release, so a double-tap kind registered after the click gesture
  // was installed changes how taps are held back without a new controller.
  return TapKinds{has_kind(state, GestureKind::kTap), has_kind(state, GestureKind::kDoubleTap)};
}

void apply_tap_step(GtkWidget* widget, const SharedInput& state, TapStep step) {
  // The cancel comes before the start because one step can ask for both, when a new click follows
  // a tap still on hold. In the other order the new timer would be removed and the old one left
  // running with its id lost.
  if (step.cancel_timer && state->tap_timer != 0) {
    g_source_remove(state->tap_timer);
    state->tap_timer = 0;
  }
  if (step.start_timer) {
    state->tap_timer =
        timeout_add(double_click_time_ms(), [state, weak = WeakRef<GtkWidget>(widget)] {
          // The id is cleared first because this source has already run. The delivery below can
          // lead to further tap steps, and one of them would otherwise remove a source by a stale
          // id.
          state->tap_timer = 0;
          // The closure keeps the input state alive but not the widget, so a tap still held when
          // the widget goes away is dropped.
          if (!weak.upgrade()) return;
          deliver(state, tap_timer_fired(state->tap).events);
        });
  }
  deliver(state, std::move(step.events));
}

// One click gesture serves both taps and double taps. Its handlers only pass the numbers on;
// tap_pressed and tap_released decide, and apply_tap_step works the timer and sends the result.
void install_click(GtkWidget* widget, const SharedInput& state) {
  GtkGesture* click = gtk_gesture_click_new();
  connect_signal(click, "pressed", [state](GtkGestureClick* g, int n, double x, double y) {
    TapStep step = tap_pressed(state->tap, tap_kinds(*state), n, x, y);
    apply_tap_step(widget_of(g), state, std::move(step));
  });
  connect_signal(click, "released", [state](GtkGestureClick* g, int n, double x, double y) {
    TapStep step = tap_released(state->tap, tap_kinds(*state), n, x, y);
    apply_tap_step(widget_of(g), state, std::move(step));
  });
  add_grouped_controller(widget, click);
}

void install_long_press(GtkWidget* widget, const SharedInput& state) {
  GtkGesture* long_press = gtk_gesture_long_press_new();
  connect_signal(long_press, "pressed", [state](GtkGestureLongPress* g, double x, double y) {
    // Set before the menu check, so the release that follows is no tap whether the long press is
    // reported or opens a menu. tap_released clears the mark again.
    state->tap.long_press_fired = true;
    if (has_context_press(widget_of(g))) return;  // the press opens the widget's menu instead
    deliver(state, GestureKind::kLongPress, zun_core::LongPress{x, y});
  });
  add_grouped_controller(widget, long_press);
}

// --- press highlight and raw pointers ---

void send_press(const SharedInput& state, std::optional<zun_core::PressChanged> change) {
  if (change) deliver(state, GestureKind::kPress, *change);
}

// Ends the highlight and the tracked pointers together. Both halves yield nothing when there is
// nothing open, so a cancel followed by an unmap reports once.
void cancel_press(const SharedInput& state) {
  send_press(state, press_cancel(state->press));
  if (std::optional<zun_core::Touches> cancelled = cancel_pointers(state->pointers))
    deliver(state, GestureKind::kTouches, std::move(*cancelled));
}

// A drag gesture is used for the highlight because it reports movement as offsets from the press.
// Drag-end, cancel and unmap can all close a press; the first to arrive sends the release, and
// those after it find nothing pressed.
void install_press(GtkWidget* widget, const SharedInput& state) {
  GtkGesture* drag = gtk_gesture_drag_new();
  connect_signal(drag, "drag-begin", [state](GtkGestureDrag*, double x, double y) {
    send_press(state, press_begin(state->press, x, y));
  });
  connect_signal(drag, "drag-update", [state](GtkGestureDrag* g, double dx, double dy) {
    GtkWidget* w = widget_of(g);
    // The offset is added to the stored start to get a point in the widget's own coordinates: a
    // press at (10, 10) moved by (-15, 0) is tested at (-5, 10), outside the widget.
    const bool contains = w != nullptr && gtk_widget_contains(w, state->press.start_x + dx,
                                                              state->press.start_y + dy);
    send_press(state, press_update(state->press, dx, dy, contains));
  });
  connect_signal(drag, "drag-end", [state](GtkGestureDrag*, double dx, double dy) {
    send_press(state, press_end(state->press, dx, dy));
  });
  connect_signal(drag, "cancel", [state](GtkGesture*, GdkEventSequence*) { cancel_press(state); });
  // A widget can be hidden in the middle of a press. Closing the press here keeps the highlight
  // and the touch points from staying open with no release to end them.
  connect_signal(widget, "unmap", [state](GtkWidget*) { cancel_press(state); });
  add_grouped_controller(widget, drag);
}

// The sample of a pointer event for the raw-pointer tracking; none for events it ignores.
std::optional<PointerSample> pointer_sample(GtkWidget* widget, GdkEvent* event) {
  PointerSample sample;
  switch (gdk_event_get_event_type(event)) {
    case GDK_MOTION_NOTIFY:
      // Emulated pointer events are copies of a touch that also arrives as touch events, so taking
      // them would track one finger twice.
      if (gdk_event_get_pointer_emulated(event)) return std::nullopt;
      sample.phase = 1;
      break;
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      // Other buttons are ignored on press and on release, so neither end of their click touches
      // the tracked pointer.
      if (gdk_event_get_pointer_emulated(event) || gdk_button_event_get_button(event) != 1)
        return std::nullopt;
      sample.phase = gdk_event_get_event_type(event) == GDK_BUTTON_PRESS ? 0 : 3;
      break;
    case GDK_TOUCH_BEGIN:
      sample.touch = true;
      sample.phase = 0;
      break;
    case GDK_TOUCH_UPDATE:
      sample.touch = true;
      sample.phase = 1;
      break;
    case GDK_TOUCH_END:
      sample.touch = true;
      sample.phase = 3;
      break;
    case GDK_TOUCH_CANCEL:
      sample.touch = true;
      sample.phase = 4;
      break;
    default:
      return std::nullopt;
  }
  double x = 0.0;
  double y = 0.0;
  GtkNative* native = gtk_widget_get_native(widget);
  if (native == nullptr || !gdk_event_get_position(event, &x, &y)) return std::nullopt;
  double surface_x = 0.0;
  double surface_y = 0.0;
  // The event position is relative to the surface, while widget coordinates start at the native
  // widget's origin inside it. With an event at (110, 60) and a transform of (10, 10), the point
  // is (100, 50) in the native; a plain child placed at (80, 20) then gets (20, 30).
  gtk_native_get_surface_transform(native, &surface_x, &surface_y);
  const graphene_point_t in_native{static_cast<float>(x - surface_x),
                                   static_cast<float>(y - surface_y)};
  graphene_point_t in_widget{};
  if (!gtk_widget_compute_point(GTK_WIDGET(native), widget, &in_native, &in_widget))
    return std::nullopt;
  sample.x = in_widget.x;
  sample.y = in_widget.y;
  // A mouse has no event sequence, so this is null for it. The touch flag and the sequence
  // together tell the pointers apart in track_pointer.
  sample.sequence = gdk_event_get_event_sequence(event);
  // When the event's device gives no kind, the fallback is 0 for touch events and 1 for the rest.
  sample.kind = shell::event_pointer_kind(event).value_or(sample.touch ? 0 : 1);
  // Only a tool that has a pressure axis reports pressure: GDK answers 0 for a mouse, which would
  // read as a pointer that does not press at all.
  double pressure = 1.0;
  GdkDeviceTool* tool = gdk_event_get_device_tool(event);
  // The reset also covers a failed axis read, so whatever that call left in the variable is not
  // used.
  if (tool == nullptr || (gdk_device_tool_get_axes(tool) & GDK_AXIS_FLAG_PRESSURE) == 0 ||
      !gdk_event_get_axis(event, GDK_AXIS_PRESSURE, &pressure))
    pressure = 1.0;
  sample.pressure = pressure;
  return sample;
}

void install_raw_pointers(GtkWidget* widget, const SharedInput& state) {
  GtkEventController* legacy = gtk_event_controller_legacy_new();
  // The capture phase lets this controller see events before the widget's children and before its
  // bubble-phase gestures, so a claim made there does not cut the tracking short.
  gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
  connect_signal(legacy, "event", [state](GtkEventControllerLegacy* c, GdkEvent* event) {
    GtkWidget* w = widget_of(c);
    if (w == nullptr) return FALSE;
    std::optional<PointerSample> sample = pointer_sample(w, event);
    if (!sample) return FALSE;
    if (std::optional<zun_core::Touches> record = track_pointer(state->pointers, *sample))
      deliver(state, GestureKind::kTouches, std::move(*record));
    // The event is only observed. Returning FALSE lets it travel on to the children and the other
    // gestures.
    return FALSE;
  });
  gtk_widget_add_controller(widget, legacy);
  zun_spec::widget_table_insert(event_controller_widgets().widgets, widget, zun_spec::NoValue{});
}

// --- pan ---

void apply_pan_step(GtkGesture* gesture, const SharedInput& state, PanStep step) {
  // The sequence is settled before the events are delivered, so handlers run with the claim or
  // denial already in force.
  if (step.sequence == SequenceAction::kClaim) {
    gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_CLAIMED);
    state->tap.tap_cancelled = true;  // the press became a pan: its release is no tap
  } else if (step.sequence == SequenceAction::kDeny) {
    gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_DENIED);
  }
  // Drags and flings alike go to the node of the drag kind.
  std::vector<KindEvent> events;
  for (zun_core::NativeEvent& e : step.events)
    events.push_back({GestureKind::kDrag, std::move(e)});
  deliver(state, std::move(events));
}

void install_pan(GtkWidget* widget, const SharedInput& state) {
  GtkGesture* swipe = gtk_gesture_swipe_new();
  // Held weakly: the widget owns the gesture, and drag-end copes with its absence.
  state->swipe = WeakRef<GtkGesture>(swipe);
  GtkGesture* drag = gtk_gesture_drag_new();
  connect_signal(drag, "drag-begin", [state](GtkGestureDrag* g, double x, double y) {
    apply_pan_step(GTK_GESTURE(g), state, pan_begin(state->pan, x, y));
  });
  connect_signal(drag, "drag-update", [state](GtkGestureDrag* g, double dx, double dy) {
    apply_pan_step(GTK_GESTURE(g), state, pan_update(state->pan, dx, dy));
  });
  connect_signal(drag, "drag-end", [state](GtkGestureDrag* g, double dx, double dy) {
    std::optional<Velocity> velocity;
    // The drag gesture gives no velocity, so it is read from the swipe that follows the same
    // pointer. If the swipe is gone or has no velocity, pan_end gets none and the pan ends without
    // a fling.
    if (GRef<GtkGesture> swipe_gesture = state->swipe.upgrade()) {
      double vx = 0.0;
      double vy = 0.0;
      if (gtk_gesture_swipe_get_velocity(GTK_GESTURE_SWIPE(swipe_gesture.get()), &vx, &vy))
        velocity = Velocity{vx, vy};
    }
    apply_pan_step(GTK_GESTURE(g), state, pan_end(state->pan, dx, dy, velocity));
  });
  // GTK hands an event to the controllers added later first: the swipe goes in before the drag,
  // so that it still holds the velocity when the drag ends.
  add_grouped_controller(widget, swipe);
  add_grouped_controller(widget, drag);
}

}  // namespace

guint double_click_time_ms() {
  GtkSettings* settings = gtk_settings_get_default();
  // Without default settings, as when there is no display, a fixed 400 ms is used.
  if (settings == nullptr) return 400;
  int time = 0;
  g_object_get(settings, "gtk-double-click-time", &time, nullptr);
  // Values below 1 become 1. Cast as it is, a setting of -1 would turn into a delay of over four
  // billion milliseconds.
  return time < 1 ? 1u : static_cast<guint>(time);
}

// The first node registered for a kind keeps it. The false result tells add_scroll_controllers to
// stop, which is what prevents a second set of controllers for the same kind.
bool register_input_kind(GtkWidget* widget, std::uint8_t kind, std::uint64_t node) {
  SharedInput state = input_state_for_widget(widget);
  for (const InstalledInput& entry : state->kinds)
    if (entry.kind == kind) return false;
  state->kinds.push_back({kind, node});
  return true;
}

// Registers nothing itself: the kind must already be in the widget's list, or deliver finds no
// node and drops its events. Tap with double tap, and press with touches, share a gesture, so
// flags guard those two. The long press and the pan have no flag and rely on the caller to ask
// once per kind.
void attach_gestures(GtkWidget* widget, std::uint8_t kind) {
  make_targetable(widget);
  SharedInput state = input_state_for_widget(widget);
  switch (static_cast<GestureKind>(kind)) {
    case GestureKind::kTap:
    case GestureKind::kDoubleTap:
      if (state->click_installed) return;
      state->click_installed = true;
      install_click(widget, state);
      return;
    case GestureKind::kLongPress:
      install_long_press(widget, state);
      return;
    case GestureKind::kPress:
    case GestureKind::kTouches:
      // Raw touches need the press gesture as well, since its cancel and unmap handlers are what
      // call cancel_pointers. If the press kind is not registered, its highlight events are simply
      // dropped.
      if (!state->press_installed) {
        state->press_installed = true;
        install_press(widget, state);
      }
      if (static_cast<GestureKind>(kind) == GestureKind::kTouches)
        install_raw_pointers(widget, state);
      return;
    case GestureKind::kDrag:
      install_pan(widget, state);
      return;
    default:
      return;  // hover, pinch, rotate and scroll are add_scroll_controllers' own
  }
}

void attach_click_to_focus(GtkWidget* widget) {
  GtkGesture* click = gtk_gesture_click_new();
  // Capture runs from the outer widgets inwards, so the focus moves before the bubble-phase
  // gestures act. Where nested widgets both have this gesture, the inner one grabs last and keeps
  // the focus.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect_signal(click, "pressed", [](GtkGestureClick* gesture, int, double, double) {
    GtkWidget* pressed = widget_of(gesture);
    // Asked at the time of the press, so a widget whose focusable setting changes later is still
    // treated correctly.
    if (pressed != nullptr && gtk_widget_get_focusable(pressed)) gtk_widget_grab_focus(pressed);
  });
  // Not grouped: a capture-phase gesture in a group that a pan claims would take the rest of the
  // sequence (its motion and release) before the bubble-phase gestures see it, and the pan would
  // never end. It never claims, so a claiming gesture only denies it once it has done its work.
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
}

}  // namespace zun_toolkit_gtk::input

namespace zun_toolkit_gtk {

namespace {

// The record the hover and rotate closures of a widget share, made on first use.
std::shared_ptr<InputRecord> input_record_for_widget(GtkWidget* widget) {
  // A stored but empty pointer counts as missing and is replaced, so callers get a usable record.
  // Hover and rotate use separate fields of it and do not disturb each other.
  const WidgetTable<std::shared_ptr<InputRecord>>& table = input_records().records;
  if (std::optional<std::shared_ptr<InputRecord>> record =
          zun_spec::widget_table_get(table, widget);
      record && *record)
    return *record;
  auto record = std::make_shared<InputRecord>();
  zun_spec::widget_table_insert(table, widget, record);
  return record;
}

// The centre of a gesture's bounding box; (0, 0) without one.
std::pair<double, double> gesture_centre(GtkGesture* gesture) {
  double x = 0.0;
  double y = 0.0;
  if (!gtk_gesture_get_bounding_box_center(gesture, &x, &y)) return {0.0, 0.0};
  return {x, y};
}

void install_hover(GtkWidget* widget, std::uint64_t node) {
  std::shared_ptr<InputRecord> record = input_record_for_widget(widget);
  GtkEventController* motion = gtk_event_controller_motion_new();
  // The position is stored before the dispatch because the leave signal carries none: leave
  // repeats the last point seen on entering or moving, with phase 2.
  auto report = [record, node](double x, double y, std::uint8_t phase) {
    record->x = x;
    record->y = y;
    dispatch_native_event(node, zun_core::Hover{x, y, phase});
  };
  connect_signal(motion, "enter",
                 [report](GtkEventControllerMotion*, double x, double y) { report(x, y, 0); });
  connect_signal(motion, "motion",
                 [report](GtkEventControllerMotion*, double x, double y) { report(x, y, 1); });
  connect_signal(motion, "leave", [record, node](GtkEventControllerMotion*) {
    dispatch_native_event(node, zun_core::Hover{record->x, record->y, 2});
  });
  gtk_widget_add_controller(widget, motion);
}

// Begin reports a scale of 1.0, as nothing has changed yet, and end reads the final scale from the
// gesture, so no state has to be kept between the signals.
void install_pinch(GtkWidget* widget, std::uint64_t node) {
  GtkGesture* zoom = gtk_gesture_zoom_new();
  auto report = [node](GtkGesture* gesture, double scale, std::uint8_t phase) {
    auto [x, y] = gesture_centre(gesture);
    dispatch_native_event(node, zun_core::Pinch{scale, x, y, phase});
  };
  connect_signal(zoom, "begin", [report](GtkGesture* g, GdkEventSequence*) { report(g, 1.0, 0); });
  connect_signal(zoom, "scale-changed",
                 [report](GtkGestureZoom* g, double scale) { report(GTK_GESTURE(g), scale, 1); });
  connect_signal(zoom, "end", [report](GtkGesture* g, GdkEventSequence*) {
    report(g, gtk_gesture_zoom_get_scale_delta(GTK_GESTURE_ZOOM(g)), 2);
  });
  add_grouped_controller(widget, zoom);
}

// Unlike the zoom's scale, the final angle is taken from the shared record, where each change
// leaves it.
void install_rotate(GtkWidget* widget, std::uint64_t node) {
  std::shared_ptr<InputRecord> record = input_record_for_widget(widget);
  GtkGesture* rotate = gtk_gesture_rotate_new();
  auto report = [node](GtkGesture* gesture, double angle, std::uint8_t phase) {
    auto [x, y] = gesture_centre(gesture);
    dispatch_native_event(node, zun_core::Rotate{angle, x, y, phase});
  };
  connect_signal(rotate, "begin", [record, report](GtkGesture* g, GdkEventSequence*) {
    // Reset at the start, so a rotation that ends without a change reports 0 and not the angle of
    // the one before.
    record->angle_delta = 0.0;
    report(g, 0.0, 0);
  });
  connect_signal(rotate, "angle-changed",
                 [record, report](GtkGestureRotate* g, double, double delta) {
                   // GTK gives the delta against the starting angle, so it replaces the stored
                   // value and is not added up: deltas of 0.2 and then 0.5 radians end as 0.5.
                   record->angle_delta = delta;
                   report(GTK_GESTURE(g), delta, 1);
                 });
  connect_signal(rotate, "end", [record, report](GtkGesture* g, GdkEventSequence*) {
    report(g, record->angle_delta, 2);
  });
  add_grouped_controller(widget, rotate);
}

void install_scroll(GtkWidget* widget, std::uint64_t node) {
  GtkEventController* scroll =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  // A drawing area takes every scroll in the bubble phase. Any other widget looks at scrolls
  // before its children, and takes only those more horizontal than vertical, so that a vertical
  // scroll reaches the scrolled window around it.
  const bool horizontal_only = !GTK_IS_DRAWING_AREA(widget);
  if (horizontal_only) gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
  // GTK sends scroll-begin and scroll-end only for devices that support them, such as touchpads.
  // Plain wheel steps therefore reach the node as changes with no begin or end around them.
  connect_signal(scroll, "scroll-begin", [node](GtkEventControllerScroll*) {
    dispatch_native_event(node, zun_core::Scroll{0.0, 0.0, 0.0, 0.0, zun_core::kPhaseBegan});
  });
  connect_signal(
      scroll, "scroll",
      [node, horizontal_only](GtkEventControllerScroll* c, double dx, double dy) -> gboolean {
        // The unit is asked for each event, since a wheel and a touchpad can scroll the same
        // widget by turns and scroll_step scales them differently.
        const bool wheel = gtk_event_controller_scroll_get_unit(c) == GDK_SCROLL_UNIT_WHEEL;
        std::optional<zun_core::Scroll> step = input::scroll_step(dx, dy, wheel, horizontal_only);
        // A refused scroll is passed on for the children and the widgets around to use. An
        // accepted one returns TRUE, which stops it here so that nothing else scrolls as well.
        if (!step) return FALSE;
        dispatch_native_event(node, *step);
        return TRUE;
      });
  connect_signal(scroll, "scroll-end", [node](GtkEventControllerScroll*) {
    dispatch_native_event(node, zun_core::Scroll{0.0, 0.0, 0.0, 0.0, zun_core::kPhaseEnded});
  });
  gtk_widget_add_controller(widget, scroll);
}

}  // namespace

// Entry point for all gesture kinds, not just scrolling. Registration comes first: it turns away
// repeats, and it puts the node where deliver will look for it.
void add_scroll_controllers(GtkWidget* widget, std::uint64_t node, std::uint8_t kind) {
  if (widget == nullptr || !input::register_input_kind(widget, kind, node)) return;
  input::make_targetable(widget);
  // The four kinds handled here keep their node in the closures and dispatch to it directly; the
  // rest go through the shared input state. The pan kind is fed by scroll events, while the drag
  // gesture of install_pan serves the drag kind.
  switch (static_cast<input::GestureKind>(kind)) {
    case input::GestureKind::kHover:
      install_hover(widget, node);
      return;
    case input::GestureKind::kPinch:
      install_pinch(widget, node);
      return;
    case input::GestureKind::kRotate:
      install_rotate(widget, node);
      return;
    case input::GestureKind::kPan:
      install_scroll(widget, node);
      return;
    default:
      input::attach_gestures(widget, kind);
      return;
  }
}

}  // namespace zun_toolkit_gtk
