// The signal closures of the controls that widget creation builds: each holds the control's node
// and sends its events through dispatch_native_event.

#include <memory>
#include <string>

#include <zun_core/native_event.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/input.hpp>
#include <zun_toolkit_gtk/input_hookups.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/widgets.hpp>

namespace zun_toolkit_gtk {

namespace {

void commit_value(GtkEventController* controller, std::uint64_t node) {
  GtkWidget* scale = gtk_event_controller_get_widget(controller);
  if (scale == nullptr) return;
  dispatch_native_event(node, zun_core::ValueCommitted{gtk_range_get_value(GTK_RANGE(scale))});
}

}  // namespace

ProgrammaticChange& programmatic_change() {
  return backend_cell<ProgrammaticChange>();
}

void connect_label_closures(GtkLabel* label, std::uint64_t node) {
  connect_signal(label, "activate-link", [node](GtkLabel*, const char* uri) -> gboolean {
    dispatch_native_event(node, zun_core::LinkActivated{uri != nullptr ? uri : ""});
    return TRUE;
  });
}

void connect_button_closures(GtkButton* button, std::uint64_t node) {
  connect_signal(button, "clicked",
                 [node](GtkButton*) { dispatch_native_event(node, zun_core::Activated{}); });
  add_focus_watch(GTK_WIDGET(button), node);
}

void connect_toggle_closures(GtkWidget* toggle, std::uint64_t node) {
  connect_signal(toggle, "notify::active", [node](GObject* object, GParamSpec*) {
    gboolean active = FALSE;
    g_object_get(object, "active", &active, nullptr);
    dispatch_native_event(node, zun_core::Toggled{active != FALSE});
  });
  add_focus_watch(toggle, node);
}

void connect_slider_closures(GtkScale* scale, std::uint64_t node) {
  connect_signal(scale, "value-changed", [node](GtkRange* range) {
    if (programmatic_change().slider) return;
    dispatch_native_event(node, zun_core::ValueChanged{gtk_range_get_value(range)});
  });
  GtkGesture* click = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect_signal(click, "released", [node](GtkGestureClick* gesture, int, double, double) {
    commit_value(GTK_EVENT_CONTROLLER(gesture), node);
  });
  gtk_widget_add_controller(GTK_WIDGET(scale), GTK_EVENT_CONTROLLER(click));
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect_signal(keys, "key-released",
                 [node](GtkEventControllerKey* controller, guint, guint, GdkModifierType) {
                   commit_value(GTK_EVENT_CONTROLLER(controller), node);
                 });
  gtk_widget_add_controller(GTK_WIDGET(scale), keys);
  add_focus_watch(GTK_WIDGET(scale), node);
}

void connect_text_field_closures(GtkEntry* entry, std::uint64_t node) {
  connect_signal(entry, "changed", [node](GtkEditable* editable) {
    if (programmatic_change().text_field) return;
    dispatch_native_event(node, zun_core::TextChanged{gtk_editable_get_text(editable)});
  });
  connect_signal(entry, "activate",
                 [node](GtkEntry*) { dispatch_native_event(node, zun_core::Activated{}); });

  input::attach_nav_keys(GTK_WIDGET(entry), node);
  add_focus_watch(GTK_WIDGET(entry), node);
}

void connect_canvas_closures(GtkWidget* canvas, std::uint64_t node) {
  add_focus_watch(canvas, node);
  GtkGesture* click = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  connect_signal(click, "pressed", [](GtkGestureClick* gesture, int, double, double) {
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    if (widget != nullptr && gtk_widget_get_focusable(widget)) gtk_widget_grab_focus(widget);
  });
  add_grouped_controller(canvas, click);
}

}  // namespace zun_toolkit_gtk
