#include <algorithm>
#include <cmath>

#include <adwaita.h>

#include <fmt/format.h>

#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_toolkit_gtk/backend_state.hpp>
#include <zun_toolkit_gtk/signals.hpp>
#include <zun_toolkit_gtk/theme.hpp>

namespace zun_toolkit_gtk {

namespace {

// The theme's per-thread cells.
struct ThemeState {
  bool focus_css_installed = false;
};

constexpr const char* kFocusCss =
    ".zun-focusable:focus-visible { outline: 2px solid alpha(@accent_color, 0.5); "
    "outline-offset: -2px; } button.zun-custom-content, button.zun-custom-content:hover, "
    "button.zun-custom-content:active, button.zun-custom-content:disabled { background: "
    "transparent; box-shadow: none; border-color: transparent; padding: 0; min-width: 0; "
    "min-height: 0; }";

int css_channel(double c) {
  if (!(c > 0.0)) return 0;  // NaN counts as 0 too
  if (c > 1.0) return 255;
  return static_cast<int>(std::lround(c * 255.0));
}

}  // namespace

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

CursorBlink cursor_blink() {
  CursorBlink found;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return found;
  gboolean blink = TRUE;
  gint time_ms = found.time_ms;
  gint timeout_s = found.timeout_s;
  g_object_get(settings, "gtk-cursor-blink", &blink, "gtk-cursor-blink-time", &time_ms,
               "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  found.blink = blink != FALSE;
  found.time_ms = time_ms;
  found.timeout_s = timeout_s;
  return found;
}

CursorBlink take_cursor_blink() {
  static const CursorBlink desktop = [] {
    const CursorBlink found = cursor_blink();
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-cursor-blink", FALSE, nullptr);
    return found;
  }();
  return desktop;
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

GRef<GtkCssProvider> add_style_sheet(std::string_view css) {
  GRef<GtkCssProvider> provider = GRef<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), css.data(), static_cast<gssize>(css.size()));
  if (GdkDisplay* display = gdk_display_get_default(); display != nullptr) {
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                               kStyleSheetPriority);
  }
  return provider;
}

void install_focus_css() {
  ThemeState& state = backend_cell<ThemeState>();
  if (state.focus_css_installed) return;
  state.focus_css_installed = true;
  if (gdk_display_get_default() != nullptr) add_style_sheet(kFocusCss);
}

std::string css_color(const zun_spec::theme::Color& color) {
  const zun_geometry::Rgba c = zun_spec::theme::resolve_color(color);
  const double alpha = c.alpha > 0.0 ? std::min(c.alpha, 1.0) : 0.0;
  return fmt::format("rgba({},{},{},{})", css_channel(c.red), css_channel(c.green),
                     css_channel(c.blue), zun::shortest_decimal(alpha));
}

}  // namespace zun_toolkit_gtk
