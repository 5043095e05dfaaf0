#pragma once

// Drawing commands and the paint list they are encoded into. Canvas elements describe their
// content as drawing commands (fill or stroke a shape, draw text, clip, save and restore,
// transform, shadow, image, blend mode); before painting, the backend encodes them into a flat,
// toolkit-neutral paint list, which its painter replays for the canvas and for PDF and image
// export and keeps per canvas as a cache.
//
// The paint list: records of exactly nine doubles (an opcode, then eight operands, unused ones
// 0) and a list of texts that certain records consume in order. Opcodes:
//    0 fill rectangle       x, y, w, h, 0, 0, 0, colour
//    1 stroke rectangle     x, y, w, h, 0, 0, line width, colour
//    2 fill rounded rect    x, y, w, h, radius, 0, 0, colour
//    3 fill ellipse         x, y, w, h, 0, 0, 0, colour
//    4 stroke ellipse       x, y, w, h, 0, 0, line width, colour
//    5 arc (stroked)        x, y, w, h, start, sweep (degrees), line width, colour
//    6 line (stroked)       x1, y1, x2, y2, 0, 0, line width, colour
//    7 text + text          x, y, 0, 0, font size, alignment, 0, colour
//    8 save, 9 restore
//   10 transform            xx, yx, xy, yy, x0, y0, 0, 0
//   11 fill polygon + text  key, start, count, 0, 0, 0, 0, colour
//   12 stroke polyline + text  key, start, count, 0, 0, 0, line width, colour
//   13 stroke rounded rect  x, y, w, h, radius, 0, line width, colour
//   14 gradient + text      p1, p2, p3, p4, stop count, kind (0 linear, 1 radial, 2 conic), 0, 0
//   15 fill path + text     key, start, count, 0, 0, even-odd, 0, colour
//   16 stroke path + text   key, start, count, 0, 0, even-odd, line width, colour
//   17 clip (+ text for kinds 3 and 4)  a, b, c, d, e, kind, 0, 0
//   18 stroke style + text  cap, join, miter limit, dash offset, dash count, 0, 0, 0
//   19 font + text          weight (0 unset), italic, 0, ...
//   20 offsets header       count, 0, ...
//   21 offsets              up to four (x, y) pairs
//   22 image                x, y, w, h, opacity, image key (its 64 bits), 0, 0
//   23 image source rect    x, y, w, h, 0, ... (only before a 22)
//   24 shadow               offset x, offset y, blur, 0, 0, 0, 0, colour
//   25 blend mode           mode, 0, ...
// A colour is packed as A << 24 | R << 16 | G << 8 | B of truncated channel bytes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <zun_geometry/rect.hpp>
#include <zun_spec/font_classes.hpp>
#include <zun_spec/theme.hpp>

namespace zun_spec::paint {

using zun_geometry::Point;
using zun_geometry::Rect;

// --- paths ---

struct MoveTo {
  Point to;
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct LineTo {
  Point to;
  friend bool operator==(const LineTo&, const LineTo&) = default;
};
struct QuadTo {
  Point control;
  Point to;
  friend bool operator==(const QuadTo&, const QuadTo&) = default;
};
struct CubicTo {
  Point control1;
  Point control2;
  Point to;
  friend bool operator==(const CubicTo&, const CubicTo&) = default;
};
struct ClosePath {
  friend bool operator==(const ClosePath&, const ClosePath&) = default;
};
// The variant index is the element's kind number in a coordinate list.
using PathElement = std::variant<MoveTo, LineTo, QuadTo, CubicTo, ClosePath>;

enum class FillRule : std::uint8_t { NonZero = 0, EvenOdd = 1 };

// --- shapes ---

struct Rectangle {
  Rect rect;
  friend bool operator==(const Rectangle&, const Rectangle&) = default;
};
struct RoundedRectangle {
  Rect rect;
  double radius = 0.0;
  friend bool operator==(const RoundedRectangle&, const RoundedRectangle&) = default;
};
struct Ellipse {
  Rect rect;
  friend bool operator==(const Ellipse&, const Ellipse&) = default;
};
// A stretch of the ellipse's outline, angles in degrees; always stroked.
struct Arc {
  Rect rect;
  double start_angle = 0.0;
  double sweep_angle = 0.0;
  friend bool operator==(const Arc&, const Arc&) = default;
};
// Always stroked.
struct Line {
  Point from;
  Point to;
  friend bool operator==(const Line&, const Line&) = default;
};
struct Polygon {
  std::vector<Point> points;
  friend bool operator==(const Polygon&, const Polygon&) = default;
};
struct Path {
  std::vector<PathElement> elements;
  FillRule fill_rule = FillRule::NonZero;
  friend bool operator==(const Path&, const Path&) = default;
};
using Shape = std::variant<Rectangle, RoundedRectangle, Ellipse, Arc, Line, Polygon, Path>;

// --- paints ---

struct GradientStop {
  double offset = 0.0;
  theme::Color color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};
// Points and radii are fractions of the painted shape's bounds.
struct LinearGradient {
  std::vector<GradientStop> stops;
  Point start;
  Point end;
  friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};
struct RadialGradient {
  std::vector<GradientStop> stops;
  Point centre;
  double radius = 0.5;
  friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};
// A sweep around the centre from the start angle (degrees).
struct ConicGradient {
  std::vector<GradientStop> stops;
  Point centre;
  double start_angle = 0.0;
  friend bool operator==(const ConicGradient&, const ConicGradient&) = default;
};
// The variant index is the gradient's kind in the record.
using Gradient = std::variant<LinearGradient, RadialGradient, ConicGradient>;
using Paint = std::variant<theme::Color, Gradient>;

enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

struct StrokeStyle {
  double line_width = 1.0;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter_limit = 10.0;
  std::vector<double> dashes{};
  double dash_offset = 0.0;
  // Butt caps, miter joins, no dashes and a miter limit of exactly 10: no style record needed.
  bool is_default() const noexcept {
    return cap == LineCap::Butt && join == LineJoin::Miter && dashes.empty() && miter_limit == 10.0;
  }
  friend bool operator==(const StrokeStyle&, const StrokeStyle&) = default;
};

enum class BlendMode : std::uint8_t {
  Normal = 0,
  Multiply = 1,
  Screen = 2,
  Overlay = 3,
  Darken = 4,
  Lighten = 5,
  Add = 6,
  Erase = 7,  // clears where drawn
};

// --- commands ---

struct Fill {
  Shape shape;
  Paint paint;
};
struct Stroke {
  Shape shape;
  StrokeStyle style;
  Paint paint;
};
// One shape drawn once at each offset: stroked when a style is given, else filled.
struct Repeat {
  Shape shape;
  Paint paint;
  std::optional<StrokeStyle> stroke;
  std::vector<Point> offsets;
};
struct DrawText {
  std::string text;
  Point at;
  double size = 12.0;
  theme::Color color;
  fonts::TextAlignment alignment{};
  Font font{};
};
struct Clip {
  Shape shape;
};
struct Save {};
struct Restore {};
struct Transform {
  std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};  // xx, yx, xy, yy, x0, y0
};
struct DrawImage {
  std::optional<Rect> source;  // the part of the image to draw; all of it when none
  Rect destination;
  double opacity = 1.0;
  std::uint64_t image = 0;  // the key of an image the backend holds
};
// A shadow under what is drawn next; no colour turns shadows off.
struct Shadow {
  std::optional<theme::Color> color;
  Point offset;
  double blur = 0.0;
};
struct Blend {
  BlendMode mode = BlendMode::Normal;
};

struct DrawCommand {
  using Value = std::variant<Fill, Stroke, Repeat, DrawText, Clip, Save, Restore, Transform,
                             DrawImage, Shadow, Blend>;
  Value command;

  template <class C>
  requires std::is_constructible_v<Value, C&&> DrawCommand(C&& c) : command(std::forward<C>(c)) {}
};

// The encoded list.
struct PaintList {
  std::vector<double> records;  // nine doubles per record
  std::vector<std::string> texts;
};

// Encodes the commands. With a coordinate list, path and polygon coordinates are appended to it
// (the records hold where they start and how many there are, and their texts are empty);
// without one the texts carry them, polygons as "x,y" pairs and paths as SVG path data. Colours
// resolve against the thread's current palette.
PaintList encode_commands_with(const std::vector<DrawCommand>& commands,
                               std::vector<double>* coordinates);
PaintList encode_commands(const std::vector<DrawCommand>& commands);

// The bounding rectangle of a shape: rectangles, ellipses and arcs their rectangle; a line the
// rectangle its two points span; polygons and paths the extent of all their points, control
// points included (the empty rectangle at 0, 0 when there are none).
Rect shape_bounds(const Shape& shape);

}  // namespace zun_spec::paint
