#include <adwaita.h>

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

void install_theme() {}

}  // namespace zun_toolkit_gtk
