#include <adwaita.h>

#include <zun_core/appearance.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/theme.hpp>

namespace zun_toolkit_gtk {

bool is_dark() {
  return adw_style_manager_get_dark(adw_style_manager_get_default()) != FALSE;
}

bool prefers_reduced_motion() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return false;
  gboolean animations = TRUE;
  g_object_get(settings, "gtk-enable-animations", &animations, nullptr);
  return animations == FALSE;
}

void watch_animation_setting() {
  GtkSettings* settings = gtk_settings_get_default();
  // One watch per settings object: every application of the process shares it.
  static constexpr const char* kWatched = "zun-animation-watch";
  if (settings == nullptr || g_object_get_data(G_OBJECT(settings), kWatched) != nullptr) return;
  g_object_set_data(G_OBJECT(settings), kWatched, GINT_TO_POINTER(1));
  connect_signal(settings, "notify::gtk-enable-animations",
                 [](GtkSettings*, GParamSpec*) { zun_core::refresh_reduced_motion(); });
}

void install_theme() {
  watch_animation_setting();
}

}  // namespace zun_toolkit_gtk
