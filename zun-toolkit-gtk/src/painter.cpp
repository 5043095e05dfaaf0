/*
 * Replays a flat list of numeric paint records on a cairo context. paint_tree walks the records:
 * some change the context, some set pending state such as a gradient, font or stroke style, and
 * drawing records use that state up in paint_shape, after paint_shadow when a shadow is on.
 * Shadows are recorded, rasterised to an alpha mask, blurred by blur_alpha and painted below the
 * shape. Conic gradients, which cairo lacks, are cut into narrow parts that become a mesh or a
 * group of wedges. Texts come from a second list in strict order, so each record must take exactly
 * the text that belongs to it.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include <pango/pangocairo.h>

#include <zun/text.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_spec/capture.hpp>
#include <zun_toolkit_gtk/images.hpp>
#include <zun_toolkit_gtk/painter.hpp>
#include <zun_toolkit_gtk/widget_state.hpp>

namespace zun_toolkit_gtk {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds and limits to 0..255: 127.5 becomes 128, -3 becomes 0.
std::uint8_t channel_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

Argb argb_of(const zun_spec::theme::Color& color) {
  const zun_geometry::Rgba c = zun_spec::theme::resolve_color(color);
  return {channel_byte(c.alpha * 255.0), channel_byte(c.red * 255.0), channel_byte(c.green * 255.0),
          channel_byte(c.blue * 255.0)};
}

// The bytes widen to int before the subtraction, so a falling channel works too: from 200 to 100
// at 0.25 gives 175.
Argb mix(const Argb& from, const Argb& to, double t) {
  Argb out{};
  for (int i = 0; i < 4; ++i)
    out[i] = channel_byte(from[i] + (to[i] - from[i]) * t);
  return out;
}

// One span of the gradient, cut into parts.
void add_span(std::vector<ConicPart>& parts, double from, double to, const Argb& from_color,
              const Argb& to_color, double start_degrees) {
  const double span = to - from;
  // A blend is cut every 2 degrees, a single colour every 30, so a quarter turn takes 45 parts or
  // 3. Even one colour is cut, since a mesh part draws its arc as a single Bezier curve, which is
  // close to a circle only for small angles.
  const double step = from_color == to_color ? 30.0 : 2.0;
  const int n = std::max(static_cast<int>(std::ceil(span * 360.0 / step)), 1);
  for (int k = 1; k <= n; ++k) {
    const double t0 = static_cast<double>(k - 1) / n;
    const double t1 = static_cast<double>(k) / n;
    const double start = from + t0 * span;
    // The last part ends exactly on the span's end, not on a computed value near it, so the next
    // span starts without a gap.
    const double end = k == n ? to : from + t1 * span;
    parts.push_back(ConicPart{start * 360.0 + start_degrees, end * 360.0 + start_degrees,
                              mix(from_color, to_color, t0), mix(from_color, to_color, t1)});
  }
}

// Index 0 of an Argb is alpha, which cairo wants last.
void set_source_argb(cairo_t* cr, const Argb& c) {
  cairo_set_source_rgba(cr, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0, c[0] / 255.0);
}

void add_stop_argb(cairo_pattern_t* pattern, double offset, const Argb& c) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0,
                                    c[0] / 255.0);
}

double radians(double degrees) {
  return degrees * kPi / 180.0;
}

// The vector surfaces are taken to render meshes; for other targets the probe decides.
bool meshes_render(cairo_t* cr) {
  switch (cairo_surface_get_type(cairo_get_target(cr))) {
    case CAIRO_SURFACE_TYPE_PDF:
    case CAIRO_SURFACE_TYPE_PS:
    case CAIRO_SURFACE_TYPE_SVG:
      return true;
    default:
      return probe_mesh_rendering();
  }
}

// Each part becomes a patch with four sides: centre to arc start, the arc, arc end to centre, and
// a last side of no length at the centre. The context's own path is not touched.
void set_mesh_source(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy,
                     double radius) {
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  for (const ConicPart& part : parts) {
    const double a0 = radians(part.start_degrees);
    const double a1 = radians(part.end_degrees);
    // The usual handle length for a circular arc drawn as one Bezier curve. For 30 degrees it is
    // 4/3 x tan(7.5 degrees), about 0.176 of the radius.
    const double handle = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0) * radius;
    const double x0 = cx + radius * std::cos(a0);
    const double y0 = cy + radius * std::sin(a0);
    const double x1 = cx + radius * std::cos(a1);
    const double y1 = cy + radius * std::sin(a1);
    cairo_mesh_pattern_begin_patch(mesh);
    cairo_mesh_pattern_move_to(mesh, cx, cy);
    cairo_mesh_pattern_line_to(mesh, x0, y0);
    cairo_mesh_pattern_curve_to(mesh, x0 - handle * std::sin(a0), y0 + handle * std::cos(a0),
                                x1 + handle * std::sin(a1), y1 - handle * std::cos(a1), x1, y1);
    cairo_mesh_pattern_line_to(mesh, cx, cy);
    cairo_mesh_pattern_line_to(mesh, cx, cy);
    for (unsigned corner = 0; corner < 4; ++corner) {
      // Corners 0 and 1 are the centre and the arc's start, 2 and 3 the arc's end and the centre
      // again. The colour thus changes around the centre and not along the radius.
      const Argb& c = corner < 2 ? part.start_color : part.end_color;
      cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, c[1] / 255.0, c[2] / 255.0,
                                               c[3] / 255.0, c[0] / 255.0);
    }
    cairo_mesh_pattern_end_patch(mesh);
  }
  // The context takes its own reference, so the local one can be dropped.
  cairo_set_source(cr, mesh);
  cairo_pattern_destroy(mesh);
}

// Where meshes do not render: each part is a wedge, filled solid or with a linear gradient along
// its chord, painted into a group that becomes the source.
void set_wedge_source(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy,
                      double radius) {
  // The caller may already have built the shape to be filled, and cairo_save does not cover the
  // path. It is copied here and put back at the end.
  cairo_path_t* saved = cairo_copy_path(cr);
  cairo_new_path(cr);
  cairo_save(cr);
  // The clip keeps the group no larger than the square around the circle.
  cairo_rectangle(cr, cx - radius, cy - radius, 2.0 * radius, 2.0 * radius);
  cairo_clip(cr);
  cairo_push_group(cr);
  // Wedges replace what is below them instead of blending with it, and have hard edges. Otherwise
  // neighbouring wedges would mix along their shared side and leave visible seams, above all with
  // translucent colours.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (const ConicPart& part : parts) {
    const double a0 = radians(part.start_degrees);
    const double a1 = radians(part.end_degrees);
    const double x0 = cx + radius * std::cos(a0);
    const double y0 = cy + radius * std::sin(a0);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, x0, y0);
    cairo_arc(cr, cx, cy, radius, a0, a1);
    cairo_close_path(cr);
    if (part.start_color == part.end_color) {
      set_source_argb(cr, part.start_color);
    } else {
      // Runs straight from one arc end to the other, which is close enough to a sweep because such
      // a part spans at most 2 degrees.
      cairo_pattern_t* chord = cairo_pattern_create_linear(x0, y0, cx + radius * std::cos(a1),
                                                           cy + radius * std::sin(a1));
      add_stop_argb(chord, 0.0, part.start_color);
      add_stop_argb(chord, 1.0, part.end_color);
      cairo_set_source(cr, chord);
      cairo_pattern_destroy(chord);
    }
    cairo_fill(cr);
  }
  // The group was pushed inside the save, so it must be popped before the restore. The source is
  // set after the restore, which would otherwise bring the old source back.
  cairo_pattern_t* group = cairo_pop_group(cr);
  cairo_restore(cr);
  cairo_set_source(cr, group);
  cairo_pattern_destroy(group);
  cairo_append_path(cr, saved);
  cairo_path_destroy(saved);
}

}  // namespace

std::vector<ConicPart> conic_segments(const std::vector<ArgbStop>& stops, double start_degrees) {
  std::vector<ConicPart> parts;
  if (stops.empty()) return parts;
  double previous = std::clamp(stops.front().offset, 0.0, 1.0);
  const Argb& first = stops.front().color;
  if (previous > 0.0) add_span(parts, 0.0, previous, first, first, start_degrees);
  for (std::size_t i = 1; i < stops.size(); ++i) {
    // An offset below its predecessor is raised to it. Stops at the same place add no span, but
    // the next span starts from the later colour, which makes a hard edge.
    const double offset = std::clamp(stops[i].offset, previous, 1.0);
    if (offset > previous) {
      add_span(parts, previous, offset, stops[i - 1].color, stops[i].color, start_degrees);
      previous = offset;
    }
  }
  const Argb& last = stops.back().color;
  if (previous < 1.0) add_span(parts, previous, 1.0, last, last, start_degrees);
  return parts;
}

std::vector<ConicPart> conic_segments(const std::vector<zun_spec::paint::GradientStop>& stops,
                                      double start_degrees) {
  std::vector<ArgbStop> resolved;
  resolved.reserve(stops.size());
  for (const zun_spec::paint::GradientStop& stop : stops)
    resolved.push_back(ArgbStop{stop.offset, argb_of(stop.color)});
  return conic_segments(resolved, start_degrees);
}

// Expects a radius that reaches beyond everything to be painted, as neither kind of source paints
// outside its circle. The current path survives both ways.
void set_conic_source(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy,
                      double radius) {
  if (meshes_render(cr)) {
    set_mesh_source(cr, parts, cx, cy, radius);
  } else {
    set_wedge_source(cr, parts, cx, cy, radius);
  }
}

// Centre and size are in the rectangle's own units, with the origin at its top left. Without stops
// it paints nothing.
void fill_conic_rect(cairo_t* cr, const zun_spec::paint::ConicGradient& gradient, double width,
                     double height) {
  cairo_new_path(cr);
  const std::vector<ConicPart> parts = conic_segments(gradient.stops, gradient.start_angle);
  if (parts.empty()) return;
  const double cx = gradient.centre.x * width;
  const double cy = gradient.centre.y * height;
  double radius = 0.0;
  for (double x : {0.0, width})
    for (double y : {0.0, height})
      radius = std::max(radius, std::hypot(x - cx, y - cy));
  // The margin of 2 keeps the circle's edge, which is only approximated, outside the rectangle's
  // corners.
  set_conic_source(cr, parts, cx, cy, radius + 2.0);
  cairo_rectangle(cr, 0.0, 0.0, width, height);
  cairo_fill(cr);
}

// --- the paint list ---

namespace {

// The numbers are the first value of each record in the encoded list, so they must stay in step
// with the encoder. An unknown number paints nothing.
enum class Opcode : std::int32_t {
  FillRect = 0,
  StrokeRect = 1,
  FillRoundedRect = 2,
  FillEllipse = 3,
  StrokeEllipse = 4,
  Arc = 5,
  Line = 6,
  Text = 7,
  Save = 8,
  Restore = 9,
  Transform = 10,
  FillPolygon = 11,
  StrokePolygon = 12,
  StrokeRoundedRect = 13,
  Gradient = 14,
  FillPath = 15,
  StrokePath = 16,
  Clip = 17,
  StrokeStyle = 18,
  Font = 19,
  BeginOffsets = 20,
  Offsets = 21,
  Image = 22,
  ImageSource = 23,
  Shadow = 24,
  Blend = 25,
};

// Read from a clip record's seventh value; a value outside this list is treated as a rectangle.
enum class ClipKind : std::int32_t {
  Rect = 0,
  RoundedRect = 1,
  Ellipse = 2,
  Path = 3,
  Polygon = 4
};

// The opcode comes first. For shapes, places 1 to 4 hold the geometry, 5 and 6 depend on the
// opcode, 7 is the line width and 8 the packed colour.
constexpr std::size_t kRecordLength = 9;
// Equal to 8192 x 8192. The mask takes about one byte per pixel, so this caps it near 64 MiB.
constexpr double kMaxShadowPixels = 67108864.0;

// The saturating cast gives a defined result even for numbers beyond the integer range, which a
// plain cast would not.
Opcode opcode_of(PaintRecord record) {
  return static_cast<Opcode>(zun::sat_cast<std::int32_t>(record[0]));
}

// Decides two things: whether paint_shape sets the line style and strokes, and whether paint_tree
// uses up the pending stroke style. Arc and Line have no filled form.
bool is_stroking(Opcode op) {
  switch (op) {
    case Opcode::StrokeRect:
    case Opcode::StrokeEllipse:
    case Opcode::Arc:
    case Opcode::Line:
    case Opcode::StrokePolygon:
    case Opcode::StrokeRoundedRect:
    case Opcode::StrokePath:
      return true;
    default:
      return false;
  }
}

// Only these records use up the pending gradient and are repeated over the offsets.
bool is_drawing(Opcode op) {
  switch (op) {
    case Opcode::FillRect:
    case Opcode::StrokeRect:
    case Opcode::FillRoundedRect:
    case Opcode::FillEllipse:
    case Opcode::StrokeEllipse:
    case Opcode::Arc:
    case Opcode::Line:
    case Opcode::Text:
    case Opcode::FillPolygon:
    case Opcode::StrokePolygon:
    case Opcode::StrokeRoundedRect:
    case Opcode::FillPath:
    case Opcode::StrokePath:
    case Opcode::Image:
      return true;
    default:
      return false;
  }
}

// Must match the encoder exactly: one opcode too many or too few here would hand every later
// record the wrong text.
bool takes_text(Opcode op) {
  switch (op) {
    case Opcode::Text:
    case Opcode::FillPolygon:
    case Opcode::StrokePolygon:
    case Opcode::FillPath:
    case Opcode::StrokePath:
      return true;
    default:
      return false;
  }
}

// Used ahead of cairo calls, since one number that is not finite can put a context in an error
// state, after which it draws nothing more.
bool all_finite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A double holds every 32-bit integer exactly, so the packed colour survives its trip through the
// list.
std::uint32_t color_of(PaintRecord record) {
  return zun::sat_cast<std::uint32_t>(record[8]);
}

void set_source_packed(cairo_t* cr, std::uint32_t color) {
  set_source_argb(cr, argb_of_packed(color));
}

// Mode 0 and unknown modes paint normally. paint_tree opens a group when a mode other than 0
// occurs.
cairo_operator_t blend_operator(double mode) {
  switch (zun::sat_cast<std::int32_t>(mode)) {
    case 1:
      return CAIRO_OPERATOR_MULTIPLY;
    case 2:
      return CAIRO_OPERATOR_SCREEN;
    case 3:
      return CAIRO_OPERATOR_OVERLAY;
    case 4:
      return CAIRO_OPERATOR_DARKEN;
    case 5:
      return CAIRO_OPERATOR_LIGHTEN;
    case 6:
      return CAIRO_OPERATOR_ADD;
    case 7:
      return CAIRO_OPERATOR_DEST_OUT;
    default:
      return CAIRO_OPERATOR_OVER;
  }
}

// The radius is limited to half the shorter side: a 100 by 20 box with radius 30 gets 10.
void rounded_rect_path(cairo_t* cr, double x, double y, double w, double h, double radius) {
  // fmin and fmax pass over a NaN operand: a NaN half-size is ignored, a NaN result gives 0.
  const double r = std::fmax(std::fmin(std::fmin(radius, w / 2.0), h / 2.0), 0.0);
  // Without a new sub-path cairo would join the current point to the first arc with a line.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2.0, 0.0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0.0, kPi / 2.0);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2.0, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3.0 * kPi / 2.0);
  cairo_close_path(cr);
}

// An ellipse of no width or height has no path (a zero scale would break the context).
void ellipse_path(cairo_t* cr, double x, double y, double w, double h) {
  if (w == 0.0 || h == 0.0) return;
  // The scale serves the path alone. Restoring it before the stroke keeps the line equally wide
  // all around, while the path keeps its shape.
  cairo_save(cr);
  cairo_translate(cr, x + w / 2.0, y + h / 2.0);
  cairo_scale(cr, w / 2.0, h / 2.0);
  cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * kPi);
  cairo_restore(cr);
}

cairo_line_cap_t line_cap(double code) {
  switch (zun::sat_cast<std::int32_t>(code)) {
    case 1:
      return CAIRO_LINE_CAP_ROUND;
    case 2:
      return CAIRO_LINE_CAP_SQUARE;
    default:
      return CAIRO_LINE_CAP_BUTT;
  }
}

cairo_line_join_t line_join(double code) {
  switch (zun::sat_cast<std::int32_t>(code)) {
    case 1:
      return CAIRO_LINE_JOIN_ROUND;
    case 2:
      return CAIRO_LINE_JOIN_BEVEL;
    default:
      return CAIRO_LINE_JOIN_MITER;
  }
}

// A dash pattern cairo takes: no negative dash and not all of them zero (either would put the
// context in an error state); anything else is a solid line.
bool usable_dashes(const std::vector<double>& dashes) {
  if (dashes.empty()) return false;
  double total = 0.0;
  for (double dash : dashes) {
    // Written as a negation so that NaN is refused as well.
    if (!(dash >= 0.0)) return false;
    total += dash;
  }
  return total > 0.0 && std::isfinite(total);
}

// Sets every line property on each call, so nothing carries over from an earlier stroke. Without a
// stroke style, or with values that are not finite, the defaults are butt caps, miter joins, limit
// 10 and a solid line.
void set_line_style(cairo_t* cr, PaintRecord record, const PendingPaint& pending) {
  cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
  cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
  double miter_limit = 10.0;
  const std::vector<double>* dashes = nullptr;
  double dash_offset = 0.0;
  if (const std::optional<PendingStrokeStyle>& style = pending.stroke_style) {
    cap = line_cap(style->cap);
    join = line_join(style->join);
    if (std::isfinite(style->miter_limit)) miter_limit = style->miter_limit;
    if (usable_dashes(style->dashes)) dashes = &style->dashes;
    if (std::isfinite(style->dash_offset)) dash_offset = style->dash_offset;
  }
  cairo_set_line_cap(cr, cap);
  cairo_set_line_join(cr, join);
  cairo_set_miter_limit(cr, miter_limit);
  if (dashes) {
    cairo_set_dash(cr, dashes->data(), static_cast<int>(dashes->size()), dash_offset);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0.0);
  }
  cairo_set_line_width(cr, std::isfinite(record[7]) ? record[7] : 0.0);
}

void add_stops(cairo_pattern_t* pattern, const std::vector<ArgbStop>& stops) {
  for (const ArgbStop& stop : stops)
    add_stop_argb(pattern, stop.offset, stop.color);
}

// The radius a conic source needs to cover the box from a centre that may lie off the middle or
// outside it.
double farthest_corner(double cx, double cy, const ShapeBounds& b) {
  double radius = 0.0;
  for (double x : {b.x, b.x + b.width})
    for (double y : {b.y, b.y + b.height})
      radius = std::max(radius, std::hypot(x - cx, y - cy));
  return radius;
}

// Makes the pending gradient the source, laid over the bounds. A gradient cairo cannot make
// (bounds of no size for a radial one, numbers that are not finite) leaves the source as it was.
void set_gradient_source(cairo_t* cr, const PendingGradient& gradient, const ShapeBounds& b,
                         bool stroke) {
  const auto& p = gradient.parameters;
  if (!all_finite({b.x, b.y, b.width, b.height, p[0], p[1], p[2], p[3]})) return;
  cairo_pattern_t* pattern = nullptr;
  switch (gradient.kind) {
    case GradientKind::Linear:
      // The parameters are fractions of the box: with x 10 and width 200, 0 and 0.5 become 10 and
      // 110.
      pattern = cairo_pattern_create_linear(b.x + p[0] * b.width, b.y + p[1] * b.height,
                                            b.x + p[2] * b.width, b.y + p[3] * b.height);
      break;
    case GradientKind::Radial: {
      // The circle is made in a unit box, and the pattern matrix maps user space into that box. On
      // a 200 by 100 shape a radius of 0.5 becomes an ellipse reaching 100 across and 50 down.
      pattern = cairo_pattern_create_radial(p[0], p[1], 0.0, p[0], p[1], p[2]);
      cairo_matrix_t box;
      cairo_matrix_init(&box, 1.0 / b.width, 0.0, 0.0, 1.0 / b.height, -b.x / b.width,
                        -b.y / b.height);
      cairo_pattern_set_matrix(pattern, &box);
      break;
    }
    case GradientKind::Conic: {
      const double cx = b.x + p[0] * b.width;
      const double cy = b.y + p[1] * b.height;
      // A stroke leaves the bounds by half its width, and by up to the miter limit times that at
      // sharp corners: width 4 and limit 10 add 20. This relies on the line style being set
      // already.
      const double extension =
          stroke ? std::max(cairo_get_miter_limit(cr), 1.0) * cairo_get_line_width(cr) / 2.0 : 0.0;
      set_conic_source(cr, conic_segments(gradient.stops, p[2]), cx, cy,
                       farthest_corner(cx, cy, b) + extension + 2.0);
      // The conic source is already in place, and there is no pattern to finish or destroy.
      return;
    }
  }
  add_stops(pattern, gradient.stops);
  // A pattern in error would pass its error on to the context, so it is dropped and the record's
  // plain colour stays the source.
  if (cairo_pattern_status(pattern) == CAIRO_STATUS_SUCCESS) cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
}

// The largest text size in pixels: far beyond any screen or page, and within what the font
// rasteriser takes.
constexpr double kMaxFontSize = 8192.0;

constexpr int kPangoWeightOfClass[] = {200, 100, 300, 400, 500, 600, 700, 900, 1000};

int pango_weight_of(double weight) {
  const double clamped = std::clamp(weight, 0.0, 65535.0);
  // Rounds to the nearest hundred and counts from 0: 449 gives index 3 and so 400, while 450 gives
  // index 4 and so 500.
  const int index = std::clamp(static_cast<int>(std::floor((clamped + 50.0) / 100.0)) - 1, 0, 8);
  return kPangoWeightOfClass[index];
}

std::string valid_utf8(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// The record's point is an anchor, and pango draws from the layout's top left corner, so the text
// is moved by its measured size. The source is the record's colour; a pending gradient is not
// applied to text.
void paint_text(cairo_t* cr, PaintRecord record, std::string_view text, const PendingFont* font) {
  if (!all_finite({record[1], record[2]})) return;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  FontDescription description = paint_font_description(font, record[5]);
  pango_layout_set_font_description(layout, description.get());
  // Line breaks in the text do not start new lines.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, valid_utf8(text).c_str(), -1);
  const zun_spec::fonts::TextAlignment alignment =
      zun_spec::fonts::unpack_text_alignment(record[6]);
  double x = record[1];
  double y = record[2];
  using zun_spec::fonts::HorizontalAlignment;
  using zun_spec::fonts::VerticalAlignment;
  // Start and top need no shift, so the layout is not measured for them.
  if (alignment.horizontal != HorizontalAlignment::Start ||
      alignment.vertical != VerticalAlignment::Top) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango counts 1024 units to one user unit: a logical width of 51200 is 50, and centred text
    // at x 100 starts at 75.
    const double width = logical.width / 1024.0;
    const double height = logical.height / 1024.0;
    const double baseline = pango_layout_get_baseline(layout) / 1024.0;
    if (alignment.horizontal == HorizontalAlignment::Centre) x -= width / 2.0;
    if (alignment.horizontal == HorizontalAlignment::End) x -= width;
    switch (alignment.vertical) {
      case VerticalAlignment::Middle:
        y -= height / 2.0;
        break;
      case VerticalAlignment::Baseline:
        y -= baseline;
        break;
      case VerticalAlignment::Bottom:
        y -= height;
        break;
      case VerticalAlignment::Top:
        break;
    }
  }
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  // Drops the current point that cairo_move_to and the layout leave behind, so that the next path
  // starts afresh.
  cairo_new_path(cr);
  g_object_unref(layout);
}

// Stretches the image, or the part of it that the source rectangle names, over the record's
// rectangle. An unknown key, an empty target or an unusable source draws nothing.
void paint_image(cairo_t* cr, PaintRecord record, const std::optional<ImageSourceRect>& source) {
  // The image's key is stored bit for bit in its field.
  GRef<GdkPixbuf> pixbuf = image_pixbuf(std::bit_cast<std::uint64_t>(record[6]));
  if (!pixbuf) return;
  const double pixbuf_width = gdk_pixbuf_get_width(pixbuf.get());
  const double pixbuf_height = gdk_pixbuf_get_height(pixbuf.get());
  ImageSourceRect from{0.0, 0.0, pixbuf_width, pixbuf_height};
  if (source) {
    from = *source;
    if (!all_finite({from.x, from.y, from.width, from.height})) return;
    if (!(from.width > 0.0 && from.height > 0.0)) return;
    // The source may hang over the image's edge, but must overlap it by more than nothing on both
    // axes.
    if (!(std::max(from.x, 0.0) < std::min(from.x + from.width, pixbuf_width))) return;
    if (!(std::max(from.y, 0.0) < std::min(from.y + from.height, pixbuf_height))) return;
  }
  const double x = record[1], y = record[2], w = record[3], h = record[4];
  if (!(w > 0.0 && h > 0.0) || pixbuf_width < 1.0 || pixbuf_height < 1.0) return;
  const double opacity = std::isnan(record[5]) ? 0.0 : std::clamp(record[5], 0.0, 1.0);
  cairo_save(cr);
  // With a source rectangle the scaled image can be larger than the target, so the clip hides the
  // rest. A whole image fits the target exactly.
  if (source) {
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
  }
  cairo_translate(cr, x, y);
  // One source pixel becomes w / from.width units: 50 pixels over a width of 100 give a factor of
  // 2. The negative offsets then bring the source's top left corner to the target's.
  cairo_scale(cr, w / from.width, h / from.height);
  gdk_cairo_set_source_pixbuf(cr, pixbuf.get(), -from.x, -from.y);
  cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

// The clip narrows the one in force and lasts until the matching restore record. Place 5 is the
// radius for a rounded rectangle and the even-odd switch for a path.
void apply_clip(cairo_t* cr, PaintRecord record, std::string_view text) {
  const double x = record[1], y = record[2], w = record[3], h = record[4];
  // A clip whose numbers are not finite has no path: it clips everything away.
  const bool finite = all_finite({x, y, w, h});
  cairo_new_path(cr);
  switch (static_cast<ClipKind>(zun::sat_cast<std::int32_t>(record[6]))) {
    case ClipKind::RoundedRect:
      if (finite) rounded_rect_path(cr, x, y, w, h, record[5]);
      break;
    case ClipKind::Ellipse:
      if (finite) ellipse_path(cr, x, y, w, h);
      break;
    case ClipKind::Path:
      path_from_text(cr, text);
      if (record[5] > 0.5) cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      break;
    case ClipKind::Polygon:
      path_from_points(cr, text);
      break;
    default:
      if (finite) cairo_rectangle(cr, x, y, w, h);
      break;
  }
  // An empty path, such as one from a text without usable commands, leaves nothing visible.
  cairo_clip(cr);
  // Set back because later fills expect the winding rule.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

// A transform cairo can take: finite and invertible (anything else would break the context).
void apply_transform(cairo_t* cr, PaintRecord record) {
  if (!all_finite({record[1], record[2], record[3], record[4], record[5], record[6]})) return;
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, record[1], record[2], record[3], record[4], record[5], record[6]);
  // Inverting overwrites its argument, so a copy is tested and the matrix itself is applied.
  cairo_matrix_t inverse = matrix;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return;
  cairo_transform(cr, &matrix);
}

// How far a blur of deviation u reaches, in pixels.
double blur_extent(double deviation) {
  if (!(deviation > 0.0)) return 0.0;
  // Both branches follow the kernels of blur_alpha and must change with them. A deviation of 1
  // reaches 3 pixels; 4 gives a box size of 8 and a reach of 12, enough for its three boxes.
  if (deviation < 2.0) return std::max(std::ceil(3.0 * deviation), 1.0);
  const double d = std::floor(3.0 * deviation * std::sqrt(2.0 * kPi) / 4.0 + 0.5);
  return 3.0 * std::floor(d / 2.0);
}

struct SurfaceFree {
  void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFree>;

void paint_shadow(cairo_t* cr, PaintRecord record, std::string_view text,
                  const PendingPaint& pending, const ShadowState& shadow,
                  const cairo_matrix_t& base, double resolution) {
  // The mask has s pixels per device unit, so the shadow can be finer than the context's own
  // units. A resolution that is not usable counts as 1.
  const double s = resolution > 0.0 && std::isfinite(resolution) ? resolution : 1.0;
  cairo_matrix_t current;
  cairo_get_matrix(cr, &current);
  cairo_matrix_t scale;
  cairo_matrix_init_scale(&scale, s, s);
  cairo_matrix_t recording_matrix;
  cairo_matrix_multiply(&recording_matrix, &current, &scale);

  // Recording first gives the extent of the real ink, strokes and text included, before a mask
  // size has to be chosen.
  Surface recording(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr));
  cairo_t* rc = cairo_create(recording.get());
  cairo_set_matrix(rc, &recording_matrix);
  // Painted with its own colours and gradient, so translucent parts of the shape cast a weaker
  // shadow.
  paint_shape(rc, record, text, pending);
  cairo_destroy(rc);
  double ink_x = 0.0, ink_y = 0.0, ink_width = 0.0, ink_height = 0.0;
  cairo_recording_surface_ink_extents(recording.get(), &ink_x, &ink_y, &ink_width, &ink_height);
  if (!(ink_width > 0.0 && ink_height > 0.0)) return;

  // Blur and offset follow the matrix in force when the list began, not the list's own transforms,
  // so turning a shape does not turn its shadow's direction. A blur of 8 under a base scale of 2
  // at resolution 1 gives 8 x 0.5 x 2 = 8 pixels.
  const double deviation =
      shadow.blur * 0.5 * std::sqrt(std::fabs(base.xx * base.yy - base.xy * base.yx)) * s;
  const double pad = blur_extent(deviation) + 1.0;
  double offset_x = shadow.offset_x, offset_y = shadow.offset_y;
  cairo_matrix_transform_distance(&base, &offset_x, &offset_y);
  offset_x *= s;
  offset_y *= s;

  // Only what can reach the clip is rasterised.
  double left = ink_x, top = ink_y, right = ink_x + ink_width, bottom = ink_y + ink_height;
  double clip_x1 = 0.0, clip_y1 = 0.0, clip_x2 = 0.0, clip_y2 = 0.0;
  cairo_clip_extents(cr, &clip_x1, &clip_y1, &clip_x2, &clip_y2);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) {
    double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
    for (double cx : {clip_x1, clip_x2}) {
      for (double cy : {clip_y1, clip_y2}) {
        double px = cx, py = cy;
        // The clip extents are in user space, so their four corners are mapped to mask pixels and
        // boxed again; under a rotation two corners would not be enough.
        cairo_matrix_transform_point(&recording_matrix, &px, &py);
        min_x = std::min(min_x, px);
        min_y = std::min(min_y, py);
        max_x = std::max(max_x, px);
        max_y = std::max(max_y, py);
      }
    }
    // The clip is moved back by the offset and widened by the blur's reach: ink outside that area
    // cannot show up inside the clip.
    left = std::max(left, min_x - offset_x - pad);
    top = std::max(top, min_y - offset_y - pad);
    right = std::min(right, max_x - offset_x + pad);
    bottom = std::min(bottom, max_y - offset_y + pad);
  }
  // Room on each side lets the blur run out without being cut at the mask's edge.
  const double x0 = std::floor(left - pad);
  const double y0 = std::floor(top - pad);
  const double width = std::ceil(right + pad) - x0;
  const double height = std::ceil(bottom + pad) - y0;
  // Ends here for NaN sizes, for nothing left to see and for masks beyond the limit. The limit
  // also keeps the casts to int within range. The shape itself is still drawn by the caller.
  if (!(width >= 1.0 && height >= 1.0 && width * height <= kMaxShadowPixels)) return;
  if (!all_finite({x0, y0, offset_x, offset_y})) return;

  Surface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width),
                                          static_cast<int>(height)));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return;
  cairo_t* mc = cairo_create(mask.get());
  // Shifts the recording so that pixel (x0, y0) falls on the mask's origin. The A8 format keeps
  // just the alpha.
  cairo_set_source_surface(mc, recording.get(), -x0, -y0);
  cairo_paint(mc);
  cairo_destroy(mc);
  // Pending drawing must reach the memory before the bytes are changed directly, and cairo must be
  // told afterwards that they have changed.
  cairo_surface_flush(mask.get());
  const std::size_t stride = static_cast<std::size_t>(cairo_image_surface_get_stride(mask.get()));
  const std::size_t rows = static_cast<std::size_t>(height);
  blur_alpha(std::span<std::uint8_t>(cairo_image_surface_get_data(mask.get()), stride * rows),
             static_cast<std::size_t>(width), rows, stride, deviation);
  cairo_surface_mark_dirty(mask.get());

  cairo_save(cr);
  cairo_matrix_t device;
  // Under this matrix one unit is one mask pixel, so the mask lands where the recording was made,
  // moved by the offset. The clip is not affected by the change of matrix.
  cairo_matrix_init_scale(&device, 1.0 / s, 1.0 / s);
  cairo_set_matrix(cr, &device);
  set_source_packed(cr, shadow.color);
  cairo_mask_surface(cr, mask.get(), x0 + offset_x, y0 + offset_y);
  cairo_restore(cr);
}

// One box pass over a line: each output the rounded mean over `left` samples before and `right`
// after it, samples outside the line counting as zero.
void box_line(std::span<const std::uint8_t> line, std::span<std::uint8_t> out, std::size_t left,
              std::size_t right, std::vector<std::uint64_t>& prefix) {
  const std::size_t n = line.size();
  // prefix[i] is the sum of the first i samples, so a window's sum is one subtraction however wide
  // the box is. The vector comes from the caller to be reused from line to line.
  prefix.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i)
    prefix[i + 1] = prefix[i] + line[i];
  const std::uint64_t size = left + right + 1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = i > left ? i - left : 0;
    const std::size_t to = std::min(n, i + right + 1);
    const std::uint64_t sum = prefix[to] - prefix[from];
    // Divides by the full box size at the ends too, so the edges fade. With one sample on each
    // side, 0 0 255 0 0 becomes 0 85 85 85 0.
    out[i] = static_cast<std::uint8_t>(std::min<std::uint64_t>((sum + size / 2) / size, 255));
  }
}

// Runs a line filter over every row, then every column, of the buffer.
template <class Filter>
void rows_then_columns(std::span<std::uint8_t> buffer, std::size_t width, std::size_t height,
                       std::size_t stride, Filter&& filter) {
  // The filter reads one buffer and writes another, because it still needs neighbours that would
  // already be overwritten in place. Both fit the longer of the two directions.
  std::vector<std::uint8_t> line(std::max(width, height));
  std::vector<std::uint8_t> out(line.size());
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t* row = buffer.data() + y * stride;
    std::copy(row, row + width, line.begin());
    filter(std::span<const std::uint8_t>(line.data(), width),
           std::span<std::uint8_t>(out.data(), width));
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(width), row);
  }
  // Columns work on the result of the rows; together the two passes give the two-dimensional blur.
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t y = 0; y < height; ++y)
      line[y] = buffer[x + y * stride];
    filter(std::span<const std::uint8_t>(line.data(), height),
           std::span<std::uint8_t>(out.data(), height));
    for (std::size_t y = 0; y < height; ++y)
      buffer[x + y * stride] = out[y];
  }
}

}  // namespace

// Expects a kernel of odd length centred on its middle entry. Samples beyond the ends count as
// zero: the kernel 0.25 0.5 0.25 turns 0 100 0 into 25 50 25.
void convolve_line(std::span<const std::uint8_t> line, std::span<std::uint8_t> out,
                   std::span<const float> kernel) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(std::min(line.size(), out.size()));
  const std::ptrdiff_t reach = static_cast<std::ptrdiff_t>(kernel.size() / 2);
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    float sum = 0.0f;
    const std::ptrdiff_t from = std::max<std::ptrdiff_t>(i - reach, 0);
    const std::ptrdiff_t to = std::min<std::ptrdiff_t>(i + reach, n - 1);
    for (std::ptrdiff_t j = from; j <= to; ++j)
      sum += kernel[static_cast<std::size_t>(j - i + reach)] *
             static_cast<float>(line[static_cast<std::size_t>(j)]);
    out[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(std::clamp(std::round(sum), 0.0f, 255.0f));
  }
}

// Works in place on one byte per pixel. Empty sizes, a deviation that is not above 0 and a buffer
// too small for the stated size leave the buffer unchanged.
void blur_alpha(std::span<std::uint8_t> buffer, std::size_t width, std::size_t height,
                std::size_t stride, double deviation) {
  if (width == 0 || height == 0 || !(deviation > 0.0)) return;
  // The buffer must hold width + stride x (height - 1) bytes.
  if (buffer.size() < width) return;
  // Divides instead of multiplying, so a huge stride or height cannot overflow and slip past the
  // check.
  if (stride != 0 && height - 1 > (buffer.size() - width) / stride) return;
  // For a small deviation the boxes would be only a few pixels wide and too coarse, so the
  // Gaussian is sampled directly; a deviation of 1 takes 7 weights.
  if (deviation < 2.0) {
    const int reach = static_cast<int>(std::max(std::ceil(3.0 * deviation), 1.0));
    std::vector<float> kernel;
    double total = 0.0;
    std::vector<double> weights;
    for (int i = -reach; i <= reach; ++i) {
      weights.push_back(std::exp(-static_cast<double>(i * i) / (2.0 * deviation * deviation)));
      total += weights.back();
    }
    // Dividing by the total makes the weights add up to 1, so evenly covered areas keep their
    // alpha.
    for (double w : weights)
      kernel.push_back(static_cast<float>(w / total));
    rows_then_columns(buffer, width, height, stride,
                      [&kernel](std::span<const std::uint8_t> line, std::span<std::uint8_t> out) {
                        convolve_line(line, out, kernel);
                      });
    return;
  }
  // Three box blurs approximate the Gaussian (the rule of SVG's feGaussianBlur).
  const double d = std::floor(3.0 * deviation * std::sqrt(2.0 * kPi) / 4.0 + 0.5);
  const std::size_t h = static_cast<std::size_t>(std::floor(d / 2.0));
  struct Box {
    std::size_t left;
    std::size_t right;
  };
  std::array<Box, 3> boxes{Box{h, h}, Box{h, h}, Box{h, h}};
  // An even size has no middle pixel. One box leans left, the next leans right to cancel the
  // shift, and the third is one larger and centred: size 8 gives (4, 3), (3, 4) and (4, 4).
  if (static_cast<std::uint64_t>(d) % 2 == 0 && h > 0)
    boxes = {Box{h, h - 1}, Box{h - 1, h}, Box{h, h}};
  std::vector<std::uint64_t> prefix;
  for (const Box& box : boxes) {
    if (box.left == 0 && box.right == 0) continue;
    rows_then_columns(buffer, width, height, stride,
                      [&](std::span<const std::uint8_t> line, std::span<std::uint8_t> out) {
                        box_line(line, out, box.left, box.right, prefix);
                      });
  }
}

// Adds the commands to the context's path and returns the box around their end points. Control
// points do not count, so a gradient is laid over the end points even where a curve bulges beyond
// them. Without end points the box is all zero.
ShapeBounds path_from_text(cairo_t* cr, std::string_view text) {
  double x = 0.0, y = 0.0;  // the current point
  bool any = false;
  double min_x = 0.0, min_y = 0.0, max_x = 0.0, max_y = 0.0;
  auto cover = [&](const PaintPoint& p) {
    if (!any) {
      min_x = max_x = p.x;
      min_y = max_y = p.y;
      any = true;
    }
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  };
  for (const PathCommand& command : parse_path_text(text)) {
    const auto& pts = command.points;
    PaintPoint end{x, y};
    // A path that starts without a move begins at the last known point, which is (0, 0) at first.
    if (command.verb != PathVerb::Move && command.verb != PathVerb::Close &&
        !cairo_has_current_point(cr))
      cairo_move_to(cr, x, y);
    switch (command.verb) {
      case PathVerb::Move:
        end = pts[0];
        cairo_move_to(cr, end.x, end.y);
        break;
      case PathVerb::Line:
        end = pts[0];
        cairo_line_to(cr, end.x, end.y);
        break;
      case PathVerb::Cubic:
        end = pts[2];
        cairo_curve_to(cr, pts[0].x, pts[0].y, pts[1].x, pts[1].y, end.x, end.y);
        break;
      case PathVerb::Quad: {
        const PaintPoint q = pts[0];
        end = pts[1];
        // Cairo has cubic curves only. Both handles lie two thirds of the way to the quadratic
        // control point: from 0 to 6 with control 3, they are 2 and 4.
        cairo_curve_to(cr, x + 2.0 / 3.0 * (q.x - x), y + 2.0 / 3.0 * (q.y - y),
                       end.x + 2.0 / 3.0 * (q.x - end.x), end.y + 2.0 / 3.0 * (q.y - end.y), end.x,
                       end.y);
        break;
      }
      case PathVerb::Close:
        cairo_close_path(cr);
        // Closing returns to the start of the sub-path, and cairo knows where that is. The
        // following commands must go on from there.
        if (cairo_has_current_point(cr)) cairo_get_current_point(cr, &end.x, &end.y);
        x = end.x;
        y = end.y;
        continue;
    }
    cover(end);
    x = end.x;
    y = end.y;
  }
  if (!any) return {};
  return ShapeBounds{min_x, min_y, max_x - min_x, max_y - min_y};
}

// Closes the outline, so a stroked polygon also gets its last side. Returns no box when the text
// holds no usable point, and then adds nothing to the path.
std::optional<ShapeBounds> path_from_points(cairo_t* cr, std::string_view text) {
  const std::vector<PaintPoint> points = parse_points(text);
  if (points.empty()) return std::nullopt;
  double min_x = points[0].x, min_y = points[0].y, max_x = min_x, max_y = min_y;
  cairo_move_to(cr, points[0].x, points[0].y);
  for (std::size_t i = 1; i < points.size(); ++i)
    cairo_line_to(cr, points[i].x, points[i].y);
  for (const PaintPoint& p : points) {
    min_x = std::min(min_x, p.x);
    min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x);
    max_y = std::max(max_y, p.y);
  }
  cairo_close_path(cr);
  return ShapeBounds{min_x, min_y, max_x - min_x, max_y - min_y};
}

FontDescription paint_font_description(const PendingFont* font, double size) {
  FontDescription description;
  if (font != nullptr && !font->family.empty()) {
    description.reset(pango_font_description_new());
    pango_font_description_set_family(description.get(), valid_utf8(font->family).c_str());
  } else {
    // A copy, since weight, style and size are changed below and the shared description must stay
    // as it is.
    description.reset(pango_font_description_copy(ui_font_family().get()));
  }
  // A weight of 0 or less means that none was given, and the normal weight is used.
  const bool weighted = font != nullptr && font->weight > 0.0;
  pango_font_description_set_weight(
      description.get(),
      static_cast<PangoWeight>(weighted ? pango_weight_of(font->weight) : PANGO_WEIGHT_NORMAL));
  pango_font_description_set_style(
      description.get(), font != nullptr && font->italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  const double points = std::isnan(size) ? 0.0 : std::clamp(size, 0.0, kMaxFontSize);
  // An absolute size does not depend on the screen's resolution setting; 16 becomes 16384 pango
  // units.
  pango_font_description_set_absolute_size(description.get(), points * 1024.0);
  return description;
}

// The gradient is set this late because it needs the path's bounds and, for a conic stroke, the
// line width. If it cannot be made, the colour set earlier is used. Filling or stroking clears the
// path.
void fill_or_stroke_path(cairo_t* cr, const ShapeBounds& bounds, bool stroke,
                         const PendingPaint& pending) {
  if (pending.gradient) set_gradient_source(cr, *pending.gradient, bounds, stroke);
  if (stroke) {
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
}

// Leaves the pending state alone, since the same record may be painted several times: once for the
// shadow's recording, once for real, and again for each offset.
void paint_shape(cairo_t* cr, PaintRecord record, std::string_view text,
                 const PendingPaint& pending) {
  const Opcode op = opcode_of(record);
  set_source_packed(cr, color_of(record));
  const bool stroke = is_stroking(op);
  if (stroke) set_line_style(cr, record, pending);
  const double x = record[1], y = record[2], w = record[3], h = record[4];
  ShapeBounds bounds{x, y, w, h};
  cairo_new_path(cr);
  switch (op) {
    case Opcode::Text:
      paint_text(cr, record, text, pending.font ? &*pending.font : nullptr);
      return;
    case Opcode::Image:
      paint_image(cr, record, pending.image_source);
      return;
    case Opcode::FillPolygon:
    case Opcode::StrokePolygon: {
      std::optional<ShapeBounds> points = path_from_points(cr, text);
      // Returns before anything is painted when there is no usable point.
      if (!points) return;
      bounds = *points;
      break;
    }
    case Opcode::FillPath:
    case Opcode::StrokePath:
      bounds = path_from_text(cr, text);
      if (op == Opcode::FillPath && record[6] > 0.5)
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      break;
    default:
      // The geometric shapes draw nothing with numbers that are not finite.
      if (!all_finite({x, y, w, h})) return;
      switch (op) {
        case Opcode::FillRect:
        case Opcode::StrokeRect:
          cairo_rectangle(cr, x, y, w, h);
          break;
        case Opcode::FillRoundedRect:
        case Opcode::StrokeRoundedRect:
          rounded_rect_path(cr, x, y, w, h, record[5]);
          break;
        case Opcode::FillEllipse:
        case Opcode::StrokeEllipse:
          ellipse_path(cr, x, y, w, h);
          break;
        case Opcode::Arc:
          if (!all_finite({record[5], record[6]})) return;
          // Set after the line style, so arcs have round ends whatever the pending stroke style
          // says.
          cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
          // The arc lies on a circle within the shorter side. Place 5 is the start and place 6 the
          // sweep, in degrees: 90 and 180 run from 90 to 270.
          cairo_arc(cr, x + w / 2.0, y + h / 2.0, std::min(w, h) / 2.0, radians(record[5]),
                    radians(record[5] + record[6]));
          break;
        case Opcode::Line:
          cairo_move_to(cr, x, y);
          cairo_line_to(cr, w, h);
          // For a line, places 3 and 4 hold the end point and not a size, so the box is worked out
          // from both ends.
          bounds = ShapeBounds{std::min(x, w), std::min(y, h), std::fabs(w - x), std::fabs(h - y)};
          break;
        default:
          return;
      }
  }
  fill_or_stroke_path(cr, bounds, stroke, pending);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void paint_with_shadow(cairo_t* cr, PaintRecord record, std::string_view text,
                       const PendingPaint& pending, const ShadowState& shadow,
                       const cairo_matrix_t& base, double shadow_resolution) {
  // The shadow goes first so that the shape covers it.
  if (shadow.on) paint_shadow(cr, record, text, pending, shadow, base, shadow_resolution);
  paint_shape(cr, record, text, pending);
}

void paint_tree(cairo_t* cr, std::span<const double> records, std::span<const std::string> texts,
                double shadow_resolution) {
  cairo_matrix_t base;
  // Read before any record runs, so the list's own transforms cannot change how shadows are scaled
  // and moved.
  cairo_get_matrix(cr, &base);
  // Values left over at the end that do not make up a whole record are ignored.
  const std::size_t count = records.size() / kRecordLength;
  auto record_at = [&records](std::size_t i) {
    return PaintRecord(records.subspan(i * kRecordLength, kRecordLength));
  };

  // Looks ahead for a blend mode other than 0. If there is one, the list is painted into a group
  // first, so that modes act on the list's own drawing and not on what is already behind it.
  bool grouped = false;
  for (std::size_t i = 0; i < count && !grouped; ++i) {
    PaintRecord r = record_at(i);
    grouped = opcode_of(r) == Opcode::Blend && zun::sat_cast<std::int32_t>(r[1]) != 0;
  }
  if (grouped) cairo_push_group(cr);

  std::size_t next_text = 0;
  // Each call uses up one text, so it must run once for each record that owns one, even if nothing
  // is drawn in the end.
  auto take_text = [&]() -> std::string_view {
    return next_text < texts.size() ? std::string_view(texts[next_text++]) : std::string_view();
  };
  PendingPaint pending;
  ShadowState shadow;
  // The shadow is not part of cairo's state, so it is saved and restored alongside it.
  std::vector<ShadowState> saved;  // one per cairo_save of a save record
  std::size_t offset_limit = 0;
  std::vector<PaintPoint> offsets;

  for (std::size_t i = 0; i < count; ++i) {
    const PaintRecord r = record_at(i);
    const Opcode op = opcode_of(r);
    // A font lasts for the text records that directly follow it, and a source rectangle likewise
    // for images; any other record in between drops them.
    if (op != Opcode::Text && op != Opcode::Font) pending.font.reset();
    if (op != Opcode::Image && op != Opcode::ImageSource) pending.image_source.reset();
    switch (op) {
      case Opcode::Save:
        cairo_save(cr);
        saved.push_back(shadow);
        break;
      case Opcode::Restore:
        // A restore without its save is skipped; cairo would enter an error state and stop
        // drawing.
        if (!saved.empty()) {
          shadow = saved.back();
          saved.pop_back();
          cairo_restore(cr);
        }
        break;
      case Opcode::Transform:
        apply_transform(cr, r);
        break;
      case Opcode::Gradient: {
        const std::int32_t kind = std::clamp(zun::sat_cast<std::int32_t>(r[6]), 0, 255);
        pending.gradient = PendingGradient{parse_gradient_stops(take_text()),
                                           {r[1], r[2], r[3], r[4]},
                                           kind == 1   ? GradientKind::Radial
                                           : kind == 2 ? GradientKind::Conic
                                                       : GradientKind::Linear};
        break;
      }
      case Opcode::StrokeStyle:
        pending.stroke_style =
            PendingStrokeStyle{r[1], r[2], r[3], parse_dashes(take_text()), r[4]};
        break;
      case Opcode::Font:
        pending.font = PendingFont{std::string(take_text()), r[1], r[2] > 0.5};
        break;
      case Opcode::BeginOffsets:
        offset_limit = zun::sat_cast<std::size_t>(r[1]);
        offsets.clear();
        break;
      case Opcode::Offsets:
        // A record carries up to four points, and the announced number tells which are real: with
        // 6 announced, the first record gives four and the second two.
        for (std::size_t k = 0; k < 4 && offsets.size() < offset_limit; ++k)
          offsets.push_back(PaintPoint{r[1 + 2 * k], r[2 + 2 * k]});
        break;
      case Opcode::ImageSource:
        pending.image_source = ImageSourceRect{r[1], r[2], r[3], r[4]};
        break;
      case Opcode::Shadow: {
        const std::uint32_t color = color_of(r);
        // A fully transparent colour is how a shadow is turned off.
        if ((color >> 24) != 0) {
          // fmax turns a negative or NaN blur into 0, a hard shadow.
          shadow = ShadowState{true, r[1], r[2], std::fmax(r[3], 0.0), color};
        } else {
          shadow = ShadowState{};
        }
        break;
      }
      case Opcode::Blend:
        // Stays in force until the next blend record or until a restore brings back the earlier
        // operator.
        cairo_set_operator(cr, blend_operator(r[1]));
        break;
      case Opcode::Clip: {
        const std::int32_t kind = zun::sat_cast<std::int32_t>(r[6]);
        const bool with_text = kind == static_cast<std::int32_t>(ClipKind::Path) ||
                               kind == static_cast<std::int32_t>(ClipKind::Polygon);
        apply_clip(cr, r, with_text ? take_text() : std::string_view());
        break;
      }
      default:
        if (is_drawing(op)) {
          // Taken once, before the loop over the offsets, which paints the same text at each
          // place.
          const std::string_view text = takes_text(op) ? take_text() : std::string_view();
          if (offsets.empty()) {
            paint_with_shadow(cr, r, text, pending, shadow, base, shadow_resolution);
          } else {
            for (const PaintPoint& offset : offsets) {
              // Each copy starts from the same matrix, so the offsets are measured from the
              // record's own position and do not add up.
              cairo_save(cr);
              cairo_translate(cr, offset.x, offset.y);
              paint_with_shadow(cr, r, text, pending, shadow, base, shadow_resolution);
              cairo_restore(cr);
            }
          }
          // A gradient serves one drawing record, even one that ignores it, such as an image. A
          // stroke style waits for the next stroking record, so fills in between do not use it up.
          pending.gradient.reset();
          if (is_stroking(op)) pending.stroke_style.reset();
        }
        break;
    }
    // Offsets apply only to the record right after them.
    if (op != Opcode::Offsets) offsets.clear();
  }

  if (grouped) {
    // Saves left open inside the group must be closed first, because the group can only be popped
    // at the level where it was pushed.
    for (std::size_t i = 0; i < saved.size(); ++i)
      cairo_restore(cr);
    cairo_pop_group_to_source(cr);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) cairo_paint(cr);
  }
}

// --- canvases ---

void draw_canvas(GtkDrawingArea* area, cairo_t* cr, int, int, gpointer) {
  // GTK calls this from C code, through which a C++ exception must not pass.
  zun_process::ffi_guard([area, cr] {
    GtkWidget* widget = GTK_WIDGET(area);
    // Holds its own share of the state, so the commands stay alive for the whole drawing even if
    // the table entry is replaced.
    std::optional<std::shared_ptr<const DrawState>> state =
        widget_table_get(drawing_data().states, widget);
    if (!state || !*state) return;
    const zun_spec::paint::PaintList list = zun_spec::paint::encode_commands((*state)->commands);
    // The largest of 1, the capture scale and the widget's scale factor, so shadows stay sharp on
    // dense screens and in enlarged captures. It affects shadow masks only.
    const double resolution = std::max({1.0, zun_spec::capture_scale_from_env().value_or(1.0),
                                        static_cast<double>(gtk_widget_get_scale_factor(widget))});
    paint_tree(cr, list.records, list.texts, resolution);
  });
}

}  // namespace zun_toolkit_gtk
