#include <algorithm>
#include <cmath>
#include <memory>

#include <zun_toolkit_gtk/painter.hpp>

namespace zun_toolkit_gtk {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::uint8_t channel_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

Argb argb_of(const zun_spec::theme::Color& color) {
  const zun_geometry::Rgba c = zun_spec::theme::resolve_color(color);
  return {channel_byte(c.alpha * 255.0), channel_byte(c.red * 255.0), channel_byte(c.green * 255.0),
          channel_byte(c.blue * 255.0)};
}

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
  const double step = from_color == to_color ? 30.0 : 2.0;
  const int n = std::max(static_cast<int>(std::ceil(span * 360.0 / step)), 1);
  for (int k = 1; k <= n; ++k) {
    const double t0 = static_cast<double>(k - 1) / n;
    const double t1 = static_cast<double>(k) / n;
    const double start = from + t0 * span;
    const double end = k == n ? to : from + t1 * span;
    parts.push_back(ConicPart{start * 360.0 + start_degrees, end * 360.0 + start_degrees,
                              mix(from_color, to_color, t0), mix(from_color, to_color, t1)});
  }
}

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

void set_mesh_source(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy,
                     double radius) {
  cairo_pattern_t* mesh = cairo_pattern_create_mesh();
  for (const ConicPart& part : parts) {
    const double a0 = radians(part.start_degrees);
    const double a1 = radians(part.end_degrees);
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
      const Argb& c = corner < 2 ? part.start_color : part.end_color;
      cairo_mesh_pattern_set_corner_color_rgba(mesh, corner, c[1] / 255.0, c[2] / 255.0,
                                               c[3] / 255.0, c[0] / 255.0);
    }
    cairo_mesh_pattern_end_patch(mesh);
  }
  cairo_set_source(cr, mesh);
  cairo_pattern_destroy(mesh);
}

// Where meshes do not render: each part is a wedge, filled solid or with a linear gradient along
// its chord, painted into a group that becomes the source.
void set_wedge_source(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy,
                      double radius) {
  cairo_path_t* saved = cairo_copy_path(cr);
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_rectangle(cr, cx - radius, cy - radius, 2.0 * radius, 2.0 * radius);
  cairo_clip(cr);
  cairo_push_group(cr);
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
      cairo_pattern_t* chord = cairo_pattern_create_linear(x0, y0, cx + radius * std::cos(a1),
                                                           cy + radius * std::sin(a1));
      add_stop_argb(chord, 0.0, part.start_color);
      add_stop_argb(chord, 1.0, part.end_color);
      cairo_set_source(cr, chord);
      cairo_pattern_destroy(chord);
    }
    cairo_fill(cr);
  }
  cairo_pattern_t* group = cairo_pop_group(cr);
  cairo_restore(cr);
  cairo_set_source(cr, group);
  cairo_pattern_destroy(group);
  cairo_append_path(cr, saved);
  cairo_path_destroy(saved);
}

}  // namespace

std::vector<ConicPart> conic_segments(const std::vector<zun_spec::paint::GradientStop>& stops,
                                      double start_degrees) {
  std::vector<ConicPart> parts;
  if (stops.empty()) return parts;
  std::vector<Argb> colors;
  colors.reserve(stops.size());
  for (const zun_spec::paint::GradientStop& stop : stops)
    colors.push_back(argb_of(stop.color));
  double previous = std::clamp(stops.front().offset, 0.0, 1.0);
  if (previous > 0.0) add_span(parts, 0.0, previous, colors.front(), colors.front(), start_degrees);
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const double offset = std::clamp(stops[i].offset, previous, 1.0);
    if (offset > previous) {
      add_span(parts, previous, offset, colors[i - 1], colors[i], start_degrees);
      previous = offset;
    }
  }
  if (previous < 1.0) add_span(parts, previous, 1.0, colors.back(), colors.back(), start_degrees);
  return parts;
}

void set_conic_source(cairo_t* cr, const std::vector<ConicPart>& parts, double cx, double cy,
                      double radius) {
  if (meshes_render(cr)) {
    set_mesh_source(cr, parts, cx, cy, radius);
  } else {
    set_wedge_source(cr, parts, cx, cy, radius);
  }
}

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
  set_conic_source(cr, parts, cx, cy, radius + 2.0);
  cairo_rectangle(cr, 0.0, 0.0, width, height);
  cairo_fill(cr);
}

void draw_canvas(GtkDrawingArea*, cairo_t*, int, int, gpointer) {}

}  // namespace zun_toolkit_gtk
