#pragma once

// Node styles as CSS: a node's surface (background colour or gradient, corner radii, drop
// shadow, border, clipping) becomes one style sheet per styled widget, addressed by a class of
// its own ("zun-surface-<address>"); a button's prominence becomes GTK's style classes or a
// shared tint style sheet per tint colour.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <zun_geometry/color.hpp>
#include <zun_spec/paint.hpp>
#include <zun_spec/props.hpp>

namespace zun_toolkit_gtk {

// The CSS declarations of the style for a widget of that size, in the order background, corner
// radii, shadows. The border goes into the shadows only with emit_border (a ZunFixed draws its
// border itself). Gradient numbers have four decimals, other numbers their shortest form.
std::string style_css(const zun_spec::SurfaceStyle& style, bool emit_border, double width,
                      double height);

// Gradient stops as CSS: each stop's colour (css_color) and its position
// ((a x offset + b) / c + 0.5) x 100 percent with four decimals, joined with ", ". A linear
// gradient passes its length, the start's offset along the CSS gradient line and that line's
// length; radial and conic gradients pass (1, -0.5, 1), which gives offset x 100.
std::string gradient_stops_css(const std::vector<zun_spec::paint::GradientStop>& stops, double a,
                               double b, double c);

// A framework colour as one 0xAARRGGBB value: resolved under the current palette, each channel
// limited to 0..1, times 255, to the nearest whole number.
std::uint32_t packed_color(const zun_spec::theme::Color& color);

// A drawing stop with its colour packed; the two numbers are carried along unchanged.
struct ColorStop {
  float first = 0.0f;
  float second = 0.0f;
  zun_spec::theme::Color color{zun_geometry::Rgba{}};
};
struct PackedColorStop {
  float first = 0.0f;
  float second = 0.0f;
  std::uint32_t color = 0;
  friend bool operator==(const PackedColorStop&, const PackedColorStop&) = default;
};
std::vector<PackedColorStop> packed_color_stops(const std::vector<ColorStop>& stops);

// Creates or replaces the widget's surface style sheet, hands a ZunFixed the border (and, where
// the toolkit cannot draw it, the conic gradient) it draws itself, and opens or closes the
// widget's overflow to match the style's clipping and shadow.
void apply_node_style(GtkWidget* widget, const zun_spec::SurfaceStyle& style);

// After the widget was given a new size: a style whose CSS depends on the size (a linear
// gradient's angle follows the widget's shape) is made again for it; any other style is left
// as it is.
void resize_node_style(GtkWidget* widget, double width, double height);

// Replaces only the background of the widget's applied style (none: no background) and applies
// the result; nothing when the background is the one applied. Answers whether it applied.
bool set_node_background(GtkWidget* widget,
                         const std::optional<zun_spec::paint::Paint>& background);

// Applies a style of that solid background alone (none: no background), rounded at all four
// corners by the radius.
void apply_background_fill(GtkWidget* widget, const std::optional<zun_spec::theme::Color>& color,
                           double corner_radius);

// After a theme change: applies again every surface style whose colours follow the theme, shows
// again every image whose colour does, and recomputes every colour binding that follows the theme
// or its button's tint.
void restyle_for_theme();
// Its three parts, which the appearance refresh runs in its own order.
void restyle_themed_surfaces();
void rerender_themed_images();
void reapply_themed_tints();

// The surface class of a widget: "zun-surface-" and its address in decimal.
std::string surface_class(GtkWidget* widget);

// Gives the button the look of its style: "suggested-action" when prominent, "flat" when flat,
// the class of its tint ("zun-tint-rrggbb", whose style sheet is made on first use) when
// tinted; remembers the style and the colour its icon is drawn in, and redraws an icon content
// in that colour.
void apply_button_style(GtkButton* button, const zun_spec::ButtonStyle& style);

// The shared style sheet of a tint class, made once per thread (when there is a display).
void ensure_tint_css(const std::string& tint_class, const zun_geometry::Rgba& tint);
// How many tint style sheets this thread made.
std::size_t tint_sheet_count();

}  // namespace zun_toolkit_gtk
