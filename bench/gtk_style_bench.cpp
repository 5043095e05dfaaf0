// The appearance refresh over many styled surfaces, beside loading the same CSS texts into their
// providers directly.
//
//   refresh   1,000 widgets, each with its own surface style sheet whose colours follow the theme
//             (a light/dark background, a theme-role border, a linear gradient with a role
//             stop), refreshed by zun_toolkit_gtk::refresh_appearance after the palette changed
//   direct    the same 1,000 providers loaded with the very texts the refresh makes, made ahead
//
// Needs a display (xvfb-run -a). Each run alternates the light and the dark palette so that every
// text changes; it prints the median time of each over the rounds and their ratio (goal: within 2).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <fmt/format.h>

#include <zun_spec/props.hpp>
#include <zun_spec/theme.hpp>
#include <zun_spec/widget_table.hpp>
#include <zun_toolkit_gtk/node_style.hpp>
#include <zun_toolkit_gtk/theme.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace {

namespace paint = zun_spec::paint;
using zun_geometry::Rgba;
using zun_spec::theme::Color;

constexpr int kSurfaces = 1000;
constexpr int kRounds = 21;

zun_spec::SurfaceStyle style_for(int i) {
  zun_spec::SurfaceStyle style;
  const Color role(Color::Role{zun_spec::theme::ThemeRole::Separator, 0.5});
  switch (i % 3) {
    case 0:
      style.background = paint::Paint(Color(zun_geometry::LightDark{
          Rgba{0.9, 0.9, 0.9 - i * 1e-4, 1.0}, Rgba{0.1, 0.1, 0.1 + i * 1e-4, 1.0}}));
      break;
    case 1:
      style.background = paint::Paint(Color(Rgba{0.5, 0.5, 0.5, 1.0}));
      style.border = zun_spec::SurfaceBorder{role, 1.0};
      break;
    default:
      style.background = paint::Paint(paint::Gradient(paint::LinearGradient{
          {{0.0, Color(Rgba{1.0, 0.0, 0.0, 1.0})}, {1.0, role}}, {0.0, 0.0}, {1.0, 1.0}}));
      break;
  }
  style.corner_radius = 6.0;
  style.shadow = zun_spec::SurfaceShadow{Color(Rgba{0, 0, 0, 0.3}), 4.0, 0.0, 1.0};
  return style;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  gtk_init();
  adw_init();
  std::vector<GtkWidget*> widgets;
  for (int i = 0; i < kSurfaces; ++i) {
    GtkWidget* widget = g_object_ref_sink(gtk_label_new(""));
    zun_toolkit_gtk::apply_node_style(widget, style_for(i));
    widgets.push_back(widget);
  }

  // The texts the refresh makes under each palette, and each widget's provider.
  std::vector<GtkCssProvider*> providers;
  std::vector<std::string> texts[2];
  for (int dark = 0; dark < 2; ++dark) {
    zun_spec::theme::set_palette(zun_spec::theme::builtin_palette(dark == 1));
    for (int i = 0; i < kSurfaces; ++i) {
      texts[dark].push_back(fmt::format(".{} {{ {} }}", zun_toolkit_gtk::surface_class(widgets[i]),
                                        zun_toolkit_gtk::style_css(style_for(i), true, 0.0, 0.0)));
    }
  }
  for (GtkWidget* widget : widgets) {
    providers.push_back(
        zun_spec::widget_table_get(zun_toolkit_gtk::backend_widget_state().surface_styles, widget)
            ->provider.get());
  }

  std::vector<double> refresh;
  std::vector<double> direct;
  for (int round = 0; round < kRounds; ++round) {
    const bool dark = round % 2 == 0;
    zun_spec::theme::set_palette(zun_spec::theme::builtin_palette(dark));
    auto start = std::chrono::steady_clock::now();
    zun_toolkit_gtk::refresh_appearance();
    refresh.push_back(seconds_since(start));

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSurfaces; ++i) {
      const std::string& css = texts[dark ? 1 : 0][static_cast<std::size_t>(i)];
      gtk_css_provider_load_from_data(providers[static_cast<std::size_t>(i)], css.data(),
                                      static_cast<gssize>(css.size()));
    }
    direct.push_back(seconds_since(start));
  }

  const double r = median(refresh) * 1e3;
  const double d = median(direct) * 1e3;
  std::printf("surfaces %d, rounds %d\n", kSurfaces, kRounds);
  std::printf("refresh  %8.3f ms (median)\n", r);
  std::printf("direct   %8.3f ms (median)\n", d);
  std::printf("ratio refresh / direct: %.2f (goal: within 2)\n", r / d);
  for (GtkWidget* widget : widgets)
    g_object_unref(widget);
  return 0;
}
