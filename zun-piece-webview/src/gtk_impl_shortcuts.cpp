// The WebKitGTK host's shortcuts in order with typing.
//
// The application's accelerators run in the window's capture phase, before the focused web view
// sees the key, while the keys typed just before may still wait in WebKit's queue for the web
// process. A command they start (Save) would then reach the page ahead of that text. So while a
// web view has the focus, a key that is an application accelerator goes to the view first,
// behind the typing: the page may take it itself; a key the page leaves is handed back to the
// window by WebKit, and this time the accelerator runs, still after everything typed before it.

#include <utility>

#include <zun_process/ffi_guard.hpp>
#include <zun_toolkit_gtk/signals.hpp>

#include "gtk_impl_detail.hpp"

namespace zun_piece_webview::gtk_impl {

namespace {

using zun_toolkit_gtk::connect_signal;

constexpr const char* kShortcutOrderKey = "zun-webview-shortcut-order";

// The key event last sent on to a web view, per window, so that its return is let through.
struct ForwardedKey {
  GdkEvent* event = nullptr;  // a reference of its own
  ~ForwardedKey() {
    if (event != nullptr) gdk_event_unref(event);
  }
};

bool is_application_accelerator(GtkWindow* window, guint keyval, GdkModifierType modifiers) {
  GtkApplication* application = gtk_window_get_application(window);
  const auto mods =
      static_cast<GdkModifierType>(modifiers & gtk_accelerator_get_default_mod_mask());
  if (application == nullptr || (mods & (GDK_CONTROL_MASK | GDK_ALT_MASK)) == 0) return false;
  g_autofree gchar* name = gtk_accelerator_name(gdk_keyval_to_lower(keyval), mods);
  g_auto(GStrv) actions = gtk_application_get_actions_for_accel(application, name);
  return actions != nullptr && actions[0] != nullptr;
}

gboolean on_window_key(GtkEventControllerKey* controller, guint keyval, GdkModifierType modifiers,
                       ForwardedKey& forwarded) {
  GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
  if (!GTK_IS_WINDOW(window) || event == nullptr) return FALSE;
  if (event == forwarded.event) {
    // The view left it: the accelerator runs now.
    gdk_event_unref(std::exchange(forwarded.event, nullptr));
    return FALSE;
  }
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  GtkWidget* view =
      focus != nullptr ? gtk_widget_get_ancestor(focus, WEBKIT_TYPE_WEB_VIEW) : nullptr;
  if (view == nullptr || !is_application_accelerator(GTK_WINDOW(window), keyval, modifiers))
    return FALSE;
  if (forwarded.event != nullptr) gdk_event_unref(forwarded.event);
  forwarded.event = gdk_event_ref(event);
  gtk_event_controller_key_forward(controller, view);
  return TRUE;
}

}  // namespace

namespace detail {

// Gives the view's window, once, the controller that sends accelerators through the view.
void keep_shortcuts_in_order(WebKitWebView* view) {
  GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(root) || g_object_get_data(G_OBJECT(root), kShortcutOrderKey) != nullptr)
    return;
  auto* forwarded = new ForwardedKey;
  g_object_set_data_full(G_OBJECT(root), kShortcutOrderKey, forwarded, [](gpointer data) {
    zun_process::ffi_guard([data] { delete static_cast<ForwardedKey*>(data); });
  });
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect_signal(keys, "key-pressed",
                 [forwarded](GtkEventControllerKey* c, guint keyval, guint,
                             GdkModifierType modifiers) -> gboolean {
                   return on_window_key(c, keyval, modifiers, *forwarded);
                 });
  gtk_widget_add_controller(GTK_WIDGET(root), keys);
}

}  // namespace detail

}  // namespace zun_piece_webview::gtk_impl
