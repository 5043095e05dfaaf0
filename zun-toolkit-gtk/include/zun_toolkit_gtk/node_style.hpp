#pragma once

// Node styles as CSS: a node's surface (background colour or gradient, corner radii, drop
// shadow, border, clipping) becomes one style sheet per styled widget, addressed by a class of
// its own ("zun-surface-<address>"); a button's prominence becomes GTK's style classes or a
// shared tint style sheet per tint colour.

#include <string>

#include <gtk/gtk.h>

#include <zun_geometry/color.hpp>
#include <zun_spec/props.hpp>

namespace zun_toolkit_gtk {

// The CSS declarations of the style for a widget of that size, in the order background, corner
// radii, shadows. The border goes into the shadows only with emit_border (a ZunFixed draws its
// border itself). Gradient numbers have four decimals, other numbers their shortest form.
std::string style_css(const zun_spec::SurfaceStyle& style, bool emit_border, double width,
                      double height);

// Creates or replaces the widget's surface style sheet, hands a ZunFixed the border (and, where
// the toolkit cannot draw it, the conic gradient) it draws itself, and opens or closes the
// widget's overflow to match the style's clipping and shadow.
void apply_node_style(GtkWidget* widget, const zun_spec::SurfaceStyle& style);

// After the widget was given a new size: a style whose CSS depends on the size (a linear
// gradient's angle follows the widget's shape) is made again for it; any other style is left
// as it is.
void resize_node_style(GtkWidget* widget, double width, double height);

// The surface class of a widget: "zun-surface-" and its address in decimal.
std::string surface_class(GtkWidget* widget);

// Gives the button the look of its style: "suggested-action" when prominent, "flat" when flat,
// the class of its tint ("zun-tint-rrggbb", whose style sheet is made on first use) when
// tinted; remembers the style and the colour its icon is drawn in, and redraws an icon content
// in that colour.
void apply_button_style(GtkButton* button, const zun_spec::ButtonStyle& style);

// The shared style sheet of a tint class, made once per thread (when there is a display).
void ensure_tint_css(const std::string& tint_class, const zun_geometry::Rgba& tint);

}  // namespace zun_toolkit_gtk
