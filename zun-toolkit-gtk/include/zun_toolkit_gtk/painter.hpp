#pragma once

// The cairo painter: replays a paint list (records of nine doubles and the texts some of them
// take, zun_spec/paint.hpp) onto any cairo context: image surfaces, PDF surfaces and the cairo
// context of a canvas. Shapes, strokes with their style, transforms, clips, text, held images,
// linear, radial and conic gradients, blend modes, repeated drawing at offsets and blurred drop
// shadows, rasterised at a resolution the caller chooses so that a PDF and an image of the same
// list look alike.
//
// Conic (angular) gradients, which cairo has no pattern for, are split into thin parts of a few
// degrees each, drawn as mesh patches where meshes render correctly (vector surfaces always;
// image surfaces when probe_mesh_rendering says so) and as wedges otherwise.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <gtk/gtk.h>

#include <zun_spec/paint.hpp>
#include <zun_toolkit_gtk/paint_strings.hpp>
#include <zun_toolkit_gtk/text.hpp>
#include <zun_toolkit_gtk/widget_classes.hpp>

namespace zun_toolkit_gtk {

// --- conic gradients ---

// One part of a conic gradient: from its start to its end angle (degrees, clockwise from the
// positive x axis, the start angle of the gradient included), from its start to its end colour.
struct ConicPart {
  double start_degrees = 0.0;
  double end_degrees = 0.0;
  Argb start_color{};
  Argb end_color{};
  friend bool operator==(const ConicPart&, const ConicPart&) = default;
};

// The parts of a gradient: spans between stops (clamped to 0..1 and in order; the first and
// last colours held out to 0 and 1), each cut into parts of 2 degrees, or 30 where its two
// colours are equal. The framework's stops are resolved with the current theme.
std::vector<ConicPart> conic_segments(const std::vector<ArgbStop>& stops, double start_degrees);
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

// --- the paint list ---

// One record: the opcode and its eight arguments (argument n is fields[n]).
using PaintRecord = std::span<const double, 9>;

enum class GradientKind : std::uint8_t { Linear = 0, Radial = 1, Conic = 2 };

// A gradient for the next drawing record; its four parameters are fractions of the shape's
// bounds (a conic gradient's third is its start angle in degrees).
struct PendingGradient {
  std::vector<ArgbStop> stops;
  std::array<double, 4> parameters{};
  GradientKind kind = GradientKind::Linear;
};

// A stroke style for the next stroking record; cap and join as the framework numbers them.
struct PendingStrokeStyle {
  double cap = 0.0;
  double join = 0.0;
  double miter_limit = 10.0;
  std::vector<double> dashes;
  double dash_offset = 0.0;
};

// A font for the next text records; an empty family is the interface font's, a weight of 0 or
// less the regular one.
struct PendingFont {
  std::string family;
  double weight = 0.0;
  bool italic = false;
};

struct ImageSourceRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// The drop shadow under what is drawn: offset and blur in the units of the replay's starting
// matrix, colour as 0xAARRGGBB.
struct ShadowState {
  bool on = false;
  double offset_x = 0.0;
  double offset_y = 0.0;
  double blur = 0.0;
  std::uint32_t color = 0;
};

// What a drawing record is painted with besides its own arguments.
struct PendingPaint {
  std::optional<PendingGradient> gradient;
  std::optional<PendingStrokeStyle> stroke_style;
  std::optional<PendingFont> font;
  std::optional<ImageSourceRect> image_source;
};

// The bounds a shape's gradient is laid over.
struct ShapeBounds {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const ShapeBounds&, const ShapeBounds&) = default;
};

// Replays the list: its length taken in whole records (a trailing partial record is ignored),
// texts taken in order by the records that use one. Shadows are rasterised at
// `shadow_resolution` device pixels per unit of the context's matrix at the start.
void paint_tree(cairo_t* cr, std::span<const double> records, std::span<const std::string> texts,
                double shadow_resolution);

// Paints one drawing record, first its shadow when the shadow is on. `base` is the matrix the
// replay started with.
void paint_with_shadow(cairo_t* cr, PaintRecord record, std::string_view text,
                       const PendingPaint& pending, const ShadowState& shadow,
                       const cairo_matrix_t& base, double shadow_resolution);

// Paints one drawing record in its colour (or the pending gradient) with no shadow.
void paint_shape(cairo_t* cr, PaintRecord record, std::string_view text,
                 const PendingPaint& pending);

// Fills, or strokes for a stroking record, the current path: with the pending gradient laid over
// the bounds when there is one, else in the source already set.
void fill_or_stroke_path(cairo_t* cr, const ShapeBounds& bounds, bool stroke,
                         const PendingPaint& pending);

// Appends the path text to the current path; the bounds of its end points (zero bounds without
// one).
ShapeBounds path_from_text(cairo_t* cr, std::string_view text);

// Appends the points as a closed path; their bounds, none (and nothing appended) without a point.
std::optional<ShapeBounds> path_from_points(cairo_t* cr, std::string_view text);

// The font of a text record: the pending family or the interface font's, the weight by class
// (none: regular), italic, and the absolute size.
FontDescription paint_font_description(const PendingFont* font, double size);

// Blurs an A8 buffer in place with a Gaussian of deviation u: a true kernel below 2, three box
// passes from 2 on. Nothing when a side is 0, u is not above 0, or the buffer is too short.
void blur_alpha(std::span<std::uint8_t> buffer, std::size_t width, std::size_t height,
                std::size_t stride, double deviation);

// One line through a kernel of odd length centred on each sample; samples outside the line count
// as zero; results rounded and clamped to 0..255.
void convolve_line(std::span<const std::uint8_t> line, std::span<std::uint8_t> out,
                   std::span<const float> kernel);

// The draw function of a canvas: replays the canvas's drawing commands, with shadows rasterised
// at the larger of the capture scale and the widget's scale factor.
void draw_canvas(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer data);

}  // namespace zun_toolkit_gtk
