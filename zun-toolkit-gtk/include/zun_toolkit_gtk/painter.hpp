#pragma once

// The cairo painter: drawing the framework's surfaces onto any cairo context. Here the conic
// (angular) gradients, which cairo has no pattern for: a gradient is split into thin parts of a
// few degrees each, drawn as mesh patches where meshes render correctly (vector surfaces always;
// image surfaces when probe_mesh_rendering says so) and as wedges otherwise.

#include <array>
#include <cstdint>
#include <vector>

#include <cairo.h>
#include <gtk/gtk.h>

#include <zun_spec/paint.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

namespace zun_toolkit_gtk {

// A colour as four channels 0..255 in the order alpha, red, green, blue.
using Argb = std::array<std::uint8_t, 4>;

// One part of a conic gradient: from its start to its end angle (degrees, clockwise from the
// positive x axis, the start angle of the gradient included), from its start to its end colour.
struct ConicPart {
  double start_degrees = 0.0;
  double end_degrees = 0.0;
  Argb start_color{};
  Argb end_color{};
  friend bool operator==(const ConicPart&, const ConicPart&) = default;
};

// The parts of a gradient whose stops are resolved with the current theme: spans between stops
// (clamped to 0..1 and in order; the first and last colours held out to 0 and 1), each cut into
// parts of 2 degrees, or 30 where its two colours are equal.
std::vector<ConicPart> conic_segments(const std::vector<zun_spec::paint::GradientStop>& stops,
                                      double start_degrees);

// Makes the parts, centred at (cx, cy) and reaching out to the radius, the context's source.
// The current path is kept.
void set_conic_source(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy,
                      double radius);

// Fills (0, 0, width, height) with the gradient, its centre given as fractions of the size,
// reaching the farthest corner.
void fill_conic_rect(cairo_t* cr, const zun_spec::paint::ConicGradient& gradient, double width,
                     double height);

// The draw function of a canvas: paints the canvas's drawing data. For now a canvas stays empty:
// its drawing data comes with the painting of drawing commands.
void draw_canvas(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data);

}  // namespace zun_toolkit_gtk
