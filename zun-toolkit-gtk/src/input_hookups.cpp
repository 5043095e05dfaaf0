/*
 * Connects GTK input to the framework: context presses, focus, hit areas, drag axes, label
 * selections and grouped gestures. The free functions do the work on a GtkWidget and, where
 * needed, a node number; the GtkBackend members at the end unwrap the framework's widget and node
 * and pass them on. What is set for a widget is kept in tables keyed by that widget, so a later
 * call finds what an earlier one recorded. Input on a recorded label queues an idle check, which
 * compares the selection with the last one seen and sends an event when the two differ.
 */
#include <utility>

#include <zun_core/native_event.hpp>
#include <zun_spec/kinds.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>
#include <zun_toolkit_gtk/menus.hpp>
#include <zun_toolkit_gtk/scroll.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/transfer.hpp>

namespace zun_toolkit_gtk {

namespace {

// The one-shot "map" handler of a focus request made while the widget was unmapped.
struct PendingFocus {
  // Zero means that there is nothing left to do: the map handler swaps the id for zero before it
  // acts, so a second run returns at once.
  gulong handler = 0;
};

// Reads a recorded label's selection and reports it when it changed.
void check_label_selection(GtkLabel* label) {
  std::optional<SelectableLabel> entry =
      zun_spec::widget_table_get(label_group().selectable, GTK_WIDGET(label));
  // The check runs from an idle callback, so the label may have left the table since it was
  // queued.
  if (!entry || !entry->selection) return;
  int start = -1;
  int end = -1;
  // No selection and an empty one both become -1, -1. A caret that moves from 4..4 to 7..7
  // therefore reports nothing.
  if (!gtk_label_get_selection_bounds(label, &start, &end) || start == end) start = end = -1;
  // The entry is a copy, but its selection is a shared pointer: writing through it updates the
  // record that the next check compares with.
  LabelSelection& last = *entry->selection;
  if (last.start == start && last.end == end) return;
  last.start = start;
  last.end = end;
  std::string text;
  if (start >= 0) {
    // The bounds count characters, not bytes. In "héllo" the bounds 1 and 3 give "él", where bytes
    // 1 to 3 would give "é" alone. The substring is newly allocated and is freed once it has been
    // copied.
    gchar* selected = g_utf8_substring(gtk_label_get_text(label), start, end);
    text = selected;
    g_free(selected);
  }
  // A selection that was cleared is reported too, with empty text and -1 as its start.
  dispatch_native_event(entry->node,
                        zun_core::ControlValue{std::move(text), std::string(kLabelSelectionEvent),
                                               static_cast<double>(start)});
}

// Input that may change a label's selection: the pointer's motion, presses and releases, keys,
// touches.
bool changes_selection(GdkEventType type) {
  switch (type) {
    case GDK_MOTION_NOTIFY:
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
      return true;
    default:
      return false;
  }
}

}  // namespace

// --- context presses ---

void enable_press_gesture(GtkWidget* widget,
                          std::shared_ptr<zun_core::tree::MenuProvider> provider) {
  if (widget == nullptr) return;
  zun_spec::widget_table_insert(backend_widget_state().context_menus, widget, std::move(provider));
  // The newest menu wins over a static one given earlier.
  zun_spec::widget_table_take(menu_group().context_popovers, widget);
  install_context_press(widget);
}

// A menu can come from a provider or from a gesture among the menus' own, so both tables are
// asked. A null widget gives false without a lookup.
bool has_context_press(GtkWidget* widget) {
  return widget != nullptr &&
         (zun_spec::widget_table_contains(backend_widget_state().context_menus, widget) ||
          zun_spec::widget_table_contains(menu_group().context_gestures, widget));
}

// --- focus ---

void set_drawing_focusable(GtkWidget* widget, std::uint64_t node, bool focusable) {
  if (widget == nullptr) return;
  gtk_widget_set_focusable(widget, focusable);
  // GTK wants both properties set before the widget itself can take the focus: focusable offers
  // it, can-focus lets the focus in at all.
  gtk_widget_set_can_focus(widget, focusable);
  if (!focusable) return;          // what an earlier call installed stays
  zun_spec::set_first_mark(node);  // a piece that takes the focus takes keys
  input::make_targetable(widget);
  if (GTK_IS_DRAWING_AREA(widget)) return;  // a canvas comes with its focus set-up
  BackendWidgetState& state = backend_widget_state();
  // The set-up below runs once for a widget. Without this mark a second call would connect the
  // focus report again, and one change of focus would be reported twice.
  if (zun_spec::widget_table_get(state.focus_set_up, widget).value_or(false)) return;
  zun_spec::widget_table_insert(state.focus_set_up, widget, true);
  // The closure keeps the node of the call that did the set-up; later calls for the same widget do
  // not replace it.
  connect_signal(widget, "notify::has-focus", [node](GtkWidget* w, GParamSpec*) {
    input::report_focus_changed(node, gtk_widget_has_focus(w));
  });
  input::attach_im_context(widget, node);
  input::attach_click_to_focus(widget);
  install_focus_css();
  gtk_widget_add_css_class(widget, "zun-focusable");
}

void focus_widget(GtkWidget* widget, bool focus) {
  if (widget == nullptr) return;
  if (!focus) {
    // The focus within counts as well: a composite widget such as an entry holds it in an inner
    // child, and a test for the widget's own flag would miss that.
    constexpr GtkStateFlags kFocus =
        static_cast<GtkStateFlags>(GTK_STATE_FLAG_FOCUSED | GTK_STATE_FLAG_FOCUS_WITHIN);
    GtkRoot* root = gtk_widget_get_root(widget);
    // The root's focus is cleared when this widget holds it; otherwise the call would take the
    // focus from some other widget.
    if ((gtk_widget_get_state_flags(widget) & kFocus) != 0 && root != nullptr)
      gtk_root_set_focus(root, nullptr);
    return;
  }
  if (gtk_widget_get_mapped(widget)) {
    gtk_widget_grab_focus(widget);
    return;
  }
  // The closure needs its own handler id, which is known after connect_signal has returned. Both
  // sides therefore share this record.
  auto pending = std::make_shared<PendingFocus>();
  pending->handler = connect_signal(widget, "map", [pending](GtkWidget* w) {
    // The id is taken out before the grab, which can run other handlers: a nested map signal finds
    // zero and returns.
    const gulong handler = std::exchange(pending->handler, 0);
    if (handler == 0) return;
    gtk_widget_grab_focus(w);
    g_signal_handler_disconnect(w, handler);
  });
}

// The controller's enter and leave also cover the widget's descendants, unlike notify::has-focus
// in set_drawing_focusable, which tells of the widget alone. The widget takes ownership of the
// controller.
void add_focus_watch(GtkWidget* widget, std::uint64_t node) {
  GtkEventController* focus = gtk_event_controller_focus_new();
  connect_signal(focus, "enter",
                 [node](GtkEventControllerFocus*) { input::report_focus_changed(node, true); });
  connect_signal(focus, "leave",
                 [node](GtkEventControllerFocus*) { input::report_focus_changed(node, false); });
  gtk_widget_add_controller(widget, focus);
}

// --- hit areas and drag axes ---

void set_hit_slop(GtkWidget* widget, const zun_core::tree::HitSlop& insets) {
  HitTestState* hit = widget != nullptr ? input::hit_test_state(widget) : nullptr;
  if (hit == nullptr) return;
  hit->top = insets.top;
  hit->start = insets.leading;
  hit->bottom = insets.bottom;
  hit->end = insets.trailing;
}

void set_drag_axis(GtkWidget* widget, std::uint8_t axis) {
  if (widget == nullptr) return;
  // The input state is created here when the widget has none, so an axis set before the first
  // gesture is kept for it.
  input_state_for_widget(widget)->pan.axis = axis;
}

// --- selectable labels ---

void watch_selectable_label(GtkLabel* label, std::uint64_t node) {
  GtkWidget* widget = GTK_WIDGET(label);
  // The record comes before the signals, because queue_label_selection_check ignores a label that
  // is not in this table.
  zun_spec::widget_table_insert(label_group().selectable, widget,
                                SelectableLabel{node, std::make_shared<LabelSelection>()});
  GtkEventController* legacy = gtk_event_controller_legacy_new();
  // The capture phase sees the event before the label's own gestures can claim it. The label has
  // not changed its selection at that point, which is why the check waits for an idle callback.
  gtk_event_controller_set_propagation_phase(legacy, GTK_PHASE_CAPTURE);
  connect_signal(legacy, "event", [](GtkEventControllerLegacy* c, GdkEvent* event) -> gboolean {
    GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
    if (w != nullptr && GTK_IS_LABEL(w) && changes_selection(gdk_event_get_event_type(event)))
      queue_label_selection_check(GTK_LABEL(w));
    // FALSE lets the event travel on to the label, which does the selecting.
    return FALSE;
  });
  gtk_widget_add_controller(widget, legacy);
  // Focus changes, cursor moves from key bindings and a new text can change the selection as well,
  // so they queue the same check.
  connect_signal(label, "notify::has-focus",
                 [](GtkLabel* l, GParamSpec*) { queue_label_selection_check(l); });
  connect_signal(label, "move-cursor", [](GtkLabel* l, GtkMovementStep, int, gboolean) {
    queue_label_selection_check(l);
  });
  connect_signal(label, "notify::label",
                 [](GtkLabel* l, GParamSpec*) { queue_label_selection_check(l); });
}

void queue_label_selection_check(GtkLabel* label) {
  if (label == nullptr ||
      !zun_spec::widget_table_contains(label_group().selectable, GTK_WIDGET(label)))
    return;
  // The weak reference lets the label go before the callback runs. Several checks may be queued
  // for one gesture; the later ones find the selection unchanged and report nothing.
  idle_once(
      [weak = WeakRef<GtkLabel>(label)] {
        if (GRef<GtkLabel> alive = weak.upgrade()) check_label_selection(alive.get());
      },
      kPriorityIdle);
}

// --- node marks ---

void mark_input_node(std::string_view kind, std::uint64_t node) {
  switch (zun_spec::builtin_kind_from_name(kind)) {
    case zun_spec::BuiltinKind::TextField:
    case zun_spec::BuiltinKind::TextArea:
      zun_spec::set_both_marks(node);
      return;
    case zun_spec::BuiltinKind::Canvas:
      zun_spec::set_first_mark(node);  // a canvas takes keys, but types no text
      return;
    default:
      return;
  }
}

// --- input states ---

std::shared_ptr<InputState> input_state_for_widget(GtkWidget* widget) {
  const WidgetTable<std::shared_ptr<InputState>>& table = backend_widget_state().input_states;
  // Callers for one widget share one object, so a pan axis or first gesture written by one is read
  // by the others.
  if (std::optional<std::shared_ptr<InputState>> state = zun_spec::widget_table_get(table, widget))
    return *state;
  auto state = std::make_shared<InputState>();
  zun_spec::widget_table_insert(table, widget, state);
  return state;
}

// Gestures in one GTK group agree on whether a touch sequence is claimed or denied, so the
// gestures added here to one widget do not cancel each other.
void add_grouped_controller(GtkWidget* widget, GtkGesture* gesture) {
  std::shared_ptr<InputState> state = input_state_for_widget(widget);
  GRef<GtkGesture> first = state->first_gesture.upgrade();
  // The controller is added before the grouping, as GTK groups gestures that belong to the same
  // widget.
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(gesture));
  if (first && gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(first.get())) == widget) {
    // GTK moves its first argument into the group of its second (whatever the header's
    // parameter names say): the new gesture joins the first one's group.
    gtk_gesture_group(gesture, first.get());
  } else {
    // The reference is weak, so the state does not keep a gesture alive. Once the first one is
    // gone or has left the widget, the next gesture takes its place.
    state->first_gesture = WeakRef<GtkGesture>(gesture);
  }
}

// --- the backend's operations of this module ---

using zun_core::Widget;
namespace tree = zun_core::tree;

void GtkBackend::add_scroll_controllers(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                        zun_core::gesture::GestureKind kind) {
  // The namespace is needed: the bare name would find this member function instead of the free
  // one.
  zun_toolkit_gtk::add_scroll_controllers(gtk_widget_of(widget), node.to_u64(),
                                          static_cast<std::uint8_t>(kind));
}

void GtkBackend::focus_widget(tree::ElementTree&, const Widget& widget, tree::NodeId, bool focus) {
  zun_toolkit_gtk::focus_widget(gtk_widget_of(widget), focus);
}

void GtkBackend::set_drawing_focusable(tree::ElementTree&, const Widget& widget, tree::NodeId node,
                                       bool focusable) {
  zun_toolkit_gtk::set_drawing_focusable(gtk_widget_of(widget), node.to_u64(), focusable);
}

void GtkBackend::set_drag_axis(tree::ElementTree&, const Widget& widget, tree::NodeId,
                               std::uint8_t axis) {
  zun_toolkit_gtk::set_drag_axis(gtk_widget_of(widget), axis);
}

void GtkBackend::set_hit_slop(tree::ElementTree&, const Widget& widget, tree::NodeId,
                              const tree::HitSlop& insets) {
  zun_toolkit_gtk::set_hit_slop(gtk_widget_of(widget), insets);
}

void GtkBackend::scroll_reveal(tree::ElementTree&, const Widget& widget, const tree::Rect& rect,
                               bool animated) {
  zun_toolkit_gtk::scroll_reveal(gtk_widget_of(widget), rect.x, rect.y, rect.width, rect.height,
                                 animated);
}

void GtkBackend::watch_edge_overshot(const Widget& widget,
                                     std::shared_ptr<const tree::EdgeWatch> watch) {
  // A null watch is ignored. The node's number is what goes on; the watch itself is not kept here.
  if (watch) zun_toolkit_gtk::watch_edge_overshot(gtk_widget_of(widget), watch->node.to_u64());
}

void GtkBackend::enable_drag_source(tree::ElementTree&, const Widget& widget,
                                    std::shared_ptr<tree::PayloadProvider> provider) {
  zun_toolkit_gtk::enable_drag_source(gtk_widget_of(widget), std::move(provider));
}

void GtkBackend::enable_drop_target(tree::ElementTree&, const Widget& widget,
                                    std::shared_ptr<tree::DropTarget> target) {
  zun_toolkit_gtk::enable_drop_target(gtk_widget_of(widget), std::move(target));
}

void GtkBackend::enable_press_gesture(tree::ElementTree&, const Widget& widget, tree::NodeId,
                                      std::shared_ptr<tree::MenuProvider> provider) {
  zun_toolkit_gtk::enable_press_gesture(gtk_widget_of(widget), std::move(provider));
}

}  // namespace zun_toolkit_gtk
