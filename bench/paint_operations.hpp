/*
 * Derives a fixed load from the operation index alone, so each run gets the same list. That list
 * then goes two ways: commands() turns it into paint commands for the caller to encode, and
 * paint_directly() issues the cairo calls itself. Corner radius, line width, text and the blue end
 * stop are written out in both, so a change to one has to be made in the other or the two timings
 * stop being comparable.
 */
#pragma once

// One mixed set of 1,000 drawing operations (filled rectangles and rounded rectangles, stroked
// lines, text and gradient fills) over a 1024 x 768 area, as drawing commands for the painter and
// as the same drawing made with direct cairo calls: the shared load of the painter and export
// benches.

#include <cmath>
#include <vector>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <zun_spec/paint.hpp>

namespace zun_bench {

namespace paint = zun_spec::paint;
using zun_geometry::Rgba;

inline constexpr int kOperations = 1000;
inline constexpr int kWidth = 1024;
inline constexpr int kHeight = 768;
inline constexpr double kPi = 3.14159265358979323846;

// operations() casts i % 5 to this type, so the values must stay contiguous from 0 and the modulus
// must match their count.
enum class Kind { Rect, RoundedRect, Line, Text, Gradient };

struct Operation {
  Kind kind;
  double x, y, w, h;
  Rgba color;
};

inline std::vector<Operation> operations() {
  std::vector<Operation> out;
  for (int i = 0; i < kOperations; ++i) {
    // The moduli keep shapes inside the area: x is at most 903 and w at most 119, giving 1022 of
    // 1024; y is at most 687 and h at most 79, giving 766 of 768.
    const double x = (i * 37) % (kWidth - 120);
    const double y = (i * 53) % (kHeight - 80);
    const Rgba color{(i % 7) / 6.0, (i % 5) / 4.0, (i % 3) / 2.0, 0.5 + (i % 2) * 0.5};
    // For example, i = 7 gives a Line at (259, 371), 47 wide and 27 high.
    out.push_back(Operation{static_cast<Kind>(i % 5), x, y, 40.0 + i % 80, 20.0 + i % 60, color});
  }
  return out;
}

inline std::vector<paint::DrawCommand> commands(const std::vector<Operation>& ops) {
  std::vector<paint::DrawCommand> commands;
  for (const Operation& op : ops) {
    const zun_geometry::Rect rect{op.x, op.y, op.w, op.h};
    switch (op.kind) {
      case Kind::Rect:
        commands.emplace_back(paint::Fill{paint::Rectangle{rect}, op.color});
        break;
      case Kind::RoundedRect:
        commands.emplace_back(paint::Fill{paint::RoundedRectangle{rect, 8}, op.color});
        break;
      case Kind::Line:
        commands.emplace_back(paint::Stroke{paint::Line{{op.x, op.y}, {op.x + op.w, op.y + op.h}},
                                            paint::StrokeStyle{2.0}, op.color});
        break;
      case Kind::Text:
        commands.emplace_back(paint::DrawText{"Painted text", {op.x, op.y}, 14, op.color});
        break;
      case Kind::Gradient:
        commands.emplace_back(paint::Fill{
            paint::Rectangle{rect}, paint::Gradient{paint::LinearGradient{
                                        {{0, op.color}, {1, Rgba{0, 0, 1, 1}}}, {0, 0}, {1, 1}}}});
        break;
    }
  }
  return commands;
}

// The colour as the paint list carries it: truncated channel bytes.
inline void set_source(cairo_t* cr, const Rgba& c) {
  // An alpha of 0.5 becomes 127.5, is cut to 127 and goes to cairo as 127/255, about 0.498.
  auto byte = [](double v) { return std::trunc(v * 255.0) / 255.0; };
  cairo_set_source_rgba(cr, byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
}

// The font is borrowed and carries the text size, which must agree with the 14 in commands().
inline void paint_directly(cairo_t* cr, const std::vector<Operation>& ops,
                           PangoFontDescription* font) {
  for (const Operation& op : ops) {
    set_source(cr, op.color);
    switch (op.kind) {
      case Kind::Rect:
        cairo_rectangle(cr, op.x, op.y, op.w, op.h);
        cairo_fill(cr);
        break;
      case Kind::RoundedRect: {
        const double r = 8;
        // Begins with no current point, so the first arc is not joined to an earlier one; cairo
        // links the later arcs with straight edges.
        cairo_new_sub_path(cr);
        cairo_arc(cr, op.x + op.w - r, op.y + r, r, -kPi / 2, 0);
        cairo_arc(cr, op.x + op.w - r, op.y + op.h - r, r, 0, kPi / 2);
        cairo_arc(cr, op.x + r, op.y + op.h - r, r, kPi / 2, kPi);
        cairo_arc(cr, op.x + r, op.y + r, r, kPi, 3 * kPi / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
        break;
      }
      case Kind::Line:
        cairo_set_line_width(cr, 2.0);
        cairo_move_to(cr, op.x, op.y);
        cairo_line_to(cr, op.x + op.w, op.y + op.h);
        cairo_stroke(cr);
        break;
      case Kind::Text: {
        PangoLayout* layout = pango_cairo_create_layout(cr);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_text(layout, "Painted text", -1);
        cairo_move_to(cr, op.x, op.y);
        pango_cairo_show_layout(cr, layout);
        // Showing the layout does not consume the path, so the point left there is dropped before
        // the next operation.
        cairo_new_path(cr);
        g_object_unref(layout);
        break;
      }
      case Kind::Gradient: {
        cairo_pattern_t* pattern =
            cairo_pattern_create_linear(op.x, op.y, op.x + op.w, op.y + op.h);
        cairo_pattern_add_color_stop_rgba(pattern, 0, op.color.red, op.color.green, op.color.blue,
                                          op.color.alpha);
        cairo_pattern_add_color_stop_rgba(pattern, 1, 0, 0, 1, 1);
        cairo_set_source(cr, pattern);
        // The context holds its own reference to the pattern, so this one can go before the fill.
        cairo_pattern_destroy(pattern);
        cairo_rectangle(cr, op.x, op.y, op.w, op.h);
        cairo_fill(cr);
        break;
      }
    }
  }
}

}  // namespace zun_bench
