#include <zun_core/native_event.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/signals.hpp>

namespace zun_toolkit_gtk {

void add_focus_watch(GtkWidget* widget, std::uint64_t node) {
  GtkEventController* focus = gtk_event_controller_focus_new();
  connect_signal(focus, "enter",
                 [node](GtkEventControllerFocus*) { input::report_focus_changed(node, true); });
  connect_signal(focus, "leave",
                 [node](GtkEventControllerFocus*) { input::report_focus_changed(node, false); });
  gtk_widget_add_controller(widget, focus);
}

void watch_selectable_label(GtkLabel* label, std::uint64_t node) {
  // The selection watchers that report the selection come with the label input handlers.
  zun_spec::widget_table_insert(label_group().selectable, label,
                                SelectableLabel{node, std::make_shared<LabelSelection>()});
}

std::shared_ptr<InputState> input_state_for_widget(GtkWidget* widget) {
  const WidgetTable<std::shared_ptr<InputState>>& table = backend_widget_state().input_states;
  if (std::optional<std::shared_ptr<InputState>> state = zun_spec::widget_table_get(table, widget))
    return *state;
  auto state = std::make_shared<InputState>();
  zun_spec::widget_table_insert(table, widget, state);
  return state;
}

void add_grouped_controller(GtkWidget* widget, GtkGesture* gesture) {
  std::shared_ptr<InputState> state = input_state_for_widget(widget);
  GRef<GtkGesture> first = state->first_gesture.upgrade();
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(gesture));
  if (first && gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(first.get())) == widget) {
    gtk_gesture_group(first.get(), gesture);
  } else {
    state->first_gesture = WeakRef<GtkGesture>(gesture);
  }
}

}  // namespace zun_toolkit_gtk
