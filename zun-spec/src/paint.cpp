// Drawing commands to the paint list.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include <zun/text.hpp>
#include <zun_spec/paint.hpp>

#include "channel_bytes.hpp"

namespace zun_spec::paint {
namespace {

using theme::Color;
using theme::ThemePalette;
using zun_geometry::Rgba;

constexpr double kOpaqueWhite = 4294967295.0;  // ff ff ff ff

// Packs alpha, red, green and blue from the high byte down. Bytes ff, ff, 00, 00 give 4294901760;
// any 32-bit value fits a double exactly.
double packed(const Rgba& c) {
  const std::uint32_t a = static_cast<std::uint32_t>(detail::truncated_byte(c.alpha));
  const std::uint32_t r = static_cast<std::uint32_t>(detail::truncated_byte(c.red));
  const std::uint32_t g = static_cast<std::uint32_t>(detail::truncated_byte(c.green));
  const std::uint32_t b = static_cast<std::uint32_t>(detail::truncated_byte(c.blue));
  return static_cast<double>((a << 24) | (r << 16) | (g << 8) | b);
}

// A number in a text: rounded to six decimals (halves away from zero), trailing zeros dropped;
// NaN and magnitudes too large for that in the shortest general form.
void append_number(std::string& out, double v) {
  // Below this limit the scaled value stays under 2^53, so it is an exact whole number and the
  // cast to int64 is defined. Infinities take this branch too.
  if (std::isnan(v) || std::abs(v) * 1e6 >= 9e15) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec == std::errc()) out.append(buf, end);
    return;
  }
  const std::int64_t scaled = static_cast<std::int64_t>(std::round(v * 1e6));
  const std::uint64_t magnitude =
      scaled < 0 ? static_cast<std::uint64_t>(-scaled) : static_cast<std::uint64_t>(scaled);
  // The sign comes from the rounded value, so -0.0000001 is written as "0", not "-0".
  if (scaled < 0) out += '-';
  out += std::to_string(magnitude / 1000000);
  std::uint64_t fraction = magnitude % 1000000;
  if (fraction == 0) return;
  std::string digits = std::to_string(fraction);
  // Restores the zeros lost by to_string: 1.05 scales to 1050000, leaving fraction 50000, padded
  // to "050000" and trimmed to "05".
  digits.insert(0, 6 - digits.size(), '0');
  digits.erase(digits.find_last_not_of('0') + 1);
  out += '.';
  out += digits;
}

// FNV-1a over the geometry's bits, cut to 53 bits so that a double holds it exactly; never 0.
class GeometryKey {
 public:
  explicit GeometryKey(std::uint64_t seed) : hash_(0xcbf29ce484222325ull ^ seed) {}
  void add(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (word >> (8 * i)) & 0xff;
      hash_ *= 0x100000001b3ull;
    }
  }
  // Hashes the bit pattern, so 0.0 and -0.0 give different keys though they compare equal.
  void add(double v) { add(std::bit_cast<std::uint64_t>(v)); }
  double value() const {
    const std::uint64_t key = hash_ & ((std::uint64_t{1} << 53) - 1);
    return static_cast<double>(key == 0 ? 1 : key);
  }

 private:
  std::uint64_t hash_;
};

// The points of a path element, control points first.
std::vector<Point> element_points(const PathElement& element) {
  return std::visit(
      [](const auto& e) -> std::vector<Point> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, MoveTo> || std::is_same_v<T, LineTo>) {
          return {e.to};
        } else if constexpr (std::is_same_v<T, QuadTo>) {
          return {e.control, e.to};
        } else if constexpr (std::is_same_v<T, CubicTo>) {
          return {e.control1, e.control2, e.to};
        } else {
          return {};
        }
      },
      element);
}

// Turns commands into a flat list of records, each nine doubles: an op number and eight operands.
// Texts go to a separate list in record order without an index, so a reader must know from the op,
// and for clips from the shape code, whether a record owns the next text. Records that modify a
// shape or text are written just before it, so call order matters. Use one Encoder per list, as
// finish() moves the result out.
class Encoder {
 public:
  Encoder(std::vector<double>* coordinates) : coordinates_(coordinates) {}

  PaintList finish() && { return std::move(list_); }

  void command(const DrawCommand& c) {
    std::visit([this](const auto& v) { encode(v); }, c.command);
  }

 private:
  using Ops = std::array<double, 8>;

  // Operands not given in a braced list are zero, which keeps each record the same length.
  void record(int op, const Ops& operands) {
    list_.records.push_back(op);
    list_.records.insert(list_.records.end(), operands.begin(), operands.end());
  }
  void record(int op, const Ops& operands, std::string text) {
    record(op, operands);
    list_.texts.push_back(std::move(text));
  }

  // The colour a shape record carries: the paint's, or opaque white after a gradient record.
  double paint(const Paint& p) {
    // A plain colour writes no record. A gradient writes record 14 at once, so this has to run
    // before the shape's own record is added.
    if (const Color* color = std::get_if<Color>(&p))
      return packed(theme::resolve_color(*color, palette_));
    const Gradient& g = std::get<Gradient>(p);
    const std::vector<GradientStop>& stops =
        std::visit([](const auto& v) -> const std::vector<GradientStop>& { return v.stops; }, g);
    std::string text;
    // Each stop is written as offset, comma and eight hex digits, with a space between stops:
    // "0,ffff0000 1,ff0000ff".
    for (const GradientStop& stop : stops) {
      if (!text.empty()) text += ' ';
      append_number(text, stop.offset);
      text += ',';
      const auto bits =
          static_cast<std::uint32_t>(packed(theme::resolve_color(stop.color, palette_)));
      char hex[9];
      auto [end, ec] = std::to_chars(hex, hex + 8, bits, 16);
      // to_chars omits leading zeros, which a low alpha produces: 0000ff00 comes out as "ff00" and
      // needs four zeros in front.
      text.append(8 - static_cast<std::size_t>(end - hex), '0');
      text.append(hex, end);
    }
    Ops ops{};
    if (const auto* l = std::get_if<LinearGradient>(&g)) {
      ops = {l->start.x, l->start.y, l->end.x, l->end.y};
    } else if (const auto* r = std::get_if<RadialGradient>(&g)) {
      ops = {r->centre.x, r->centre.y, r->radius, 0};
    } else {
      const auto& c = std::get<ConicGradient>(g);
      ops = {c.centre.x, c.centre.y, c.start_angle, 0};
    }
    ops[4] = static_cast<double>(stops.size());
    // The variant index tells a reader how to take the first four operands, so reordering the
    // alternatives of Gradient changes the record format.
    ops[5] = static_cast<double>(g.index());
    record(14, ops, std::move(text));
    return kOpaqueWhite;
  }

  void stroke_style(const StrokeStyle& s) {
    // A default style leaves no record, so its absence has to be read as the default. The line
    // width is carried by the shape record instead.
    if (s.is_default()) return;
    std::string text;
    for (double dash : s.dashes) {
      if (!text.empty()) text += ' ';
      append_number(text, dash);
    }
    record(18,
           {static_cast<double>(s.cap), static_cast<double>(s.join), s.miter_limit, s.dash_offset,
            static_cast<double>(s.dashes.size())},
           std::move(text));
  }

  // Where a polygon's or path's geometry goes: (key, start, count) and the record's text.
  struct Geometry {
    double key = 1;
    double start = 0;
    double count = 0;
    std::string text;
  };

  // Writes one shape's geometry into the coordinate list, or else into its text.
  class GeometryWriter {
   public:
    // Remembers where this shape begins in the shared list. A null list selects the text form for
    // the whole shape.
    GeometryWriter(std::vector<double>* coordinates, std::uint64_t seed)
        : coordinates_(coordinates), first_(coordinates ? coordinates->size() : 0), key_(seed) {}

    // A path element's kind: its number in the list, its letter in the text.
    void kind(std::size_t kind) {
      // Indexed by the element's variant index, so the letters must follow the order of
      // PathElement's alternatives.
      static constexpr char kLetters[] = {'M', 'L', 'Q', 'C', 'Z'};
      key_.add(static_cast<std::uint64_t>(kind));
      if (coordinates_) {
        coordinates_->push_back(static_cast<double>(kind));
      } else {
        separate(' ');
        g_.text += kLetters[kind];
      }
    }

    // A point; in the text its numbers are joined by `join` and it follows `before`.
    void point(const Point& p, char before, char join) {
      // The key is fed before the output form is chosen, so a shape has the same key in the list
      // and in text.
      key_.add(p.x);
      key_.add(p.y);
      if (coordinates_) {
        coordinates_->push_back(p.x);
        coordinates_->push_back(p.y);
        return;
      }
      // The separator is skipped while the text is empty. A path reads "M 0 0 L 10 0 Z", a polygon
      // "0,0 10,0 10,5".
      separate(before);
      append_number(g_.text, p.x);
      g_.text += join;
      append_number(g_.text, p.y);
    }

    Geometry finish() && {
      g_.key = key_.value();
      // Start and count are in doubles, not points: a triangle added to a list of 10 has start 10
      // and count 6. In the text form both stay 0.
      if (coordinates_) {
        g_.start = static_cast<double>(first_);
        g_.count = static_cast<double>(coordinates_->size() - first_);
      }
      return std::move(g_);
    }

   private:
    void separate(char c) {
      if (!g_.text.empty()) g_.text += c;
    }

    // Not owned, and may be null; it must outlive the writer.
    std::vector<double>* coordinates_;
    std::size_t first_;
    GeometryKey key_;
    Geometry g_;
  };

  Geometry geometry(const Polygon& polygon) {
    GeometryWriter w(coordinates_, 0x706f6c79);  // "poly"
    for (const Point& p : polygon.points)
      w.point(p, ' ', ',');
    return std::move(w).finish();
  }

  Geometry geometry(const Path& path) {
    // The seed differs by fill rule, so the same outline filled by the other rule gets its own
    // key.
    GeometryWriter w(coordinates_,
                     path.fill_rule == FillRule::EvenOdd ? 0x70617468656full : 0x70617468ull);
    for (const PathElement& element : path.elements) {
      w.kind(element.index());
      for (const Point& p : element_points(element))
        w.point(p, ' ', ' ');
    }
    return std::move(w).finish();
  }

  static double even_odd(const Path& path) { return path.fill_rule == FillRule::EvenOdd ? 1 : 0; }

  // The record of a shape, filled (line width none) or stroked.
  void shape(const Shape& s, std::optional<double> line_width, double colour) {
    // Stroking is decided by the presence of a width, not its value, so a stroke of width 0 still
    // gets a stroke op. Arcs and lines have one op for both cases and differ only in the width
    // operand.
    const bool stroked = line_width.has_value();
    const double lw = line_width.value_or(0.0);
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Rectangle>) {
            const Rect& r = v.rect;
            record(stroked ? 1 : 0, {r.x, r.y, r.width, r.height, 0, 0, lw, colour});
          } else if constexpr (std::is_same_v<T, RoundedRectangle>) {
            const Rect& r = v.rect;
            record(stroked ? 13 : 2, {r.x, r.y, r.width, r.height, v.radius, 0, lw, colour});
          } else if constexpr (std::is_same_v<T, Ellipse>) {
            const Rect& r = v.rect;
            record(stroked ? 4 : 3, {r.x, r.y, r.width, r.height, 0, 0, lw, colour});
          } else if constexpr (std::is_same_v<T, Arc>) {
            const Rect& r = v.rect;
            record(5, {r.x, r.y, r.width, r.height, v.start_angle, v.sweep_angle, lw, colour});
          } else if constexpr (std::is_same_v<T, Line>) {
            record(6, {v.from.x, v.from.y, v.to.x, v.to.y, 0, 0, lw, colour});
          } else if constexpr (std::is_same_v<T, Polygon>) {
            Geometry g = geometry(v);
            record(stroked ? 12 : 11, {g.key, g.start, g.count, 0, 0, 0, lw, colour},
                   std::move(g.text));
          } else {
            Geometry g = geometry(v);
            record(stroked ? 16 : 15, {g.key, g.start, g.count, 0, 0, even_odd(v), lw, colour},
                   std::move(g.text));
          }
        },
        s);
  }

  // The paint argument is evaluated before shape() starts, which puts a gradient record ahead of
  // the shape that uses it.
  void encode(const Fill& c) { shape(c.shape, std::nullopt, paint(c.paint)); }

  void encode(const Stroke& c) {
    // The resulting order is style, gradient, shape.
    stroke_style(c.style);
    shape(c.shape, c.style.line_width, paint(c.paint));
  }

  void encode(const Repeat& c) {
    // Returns before the paint is encoded, so no gradient record is left without a shape to follow
    // it.
    if (c.offsets.empty()) return;
    const double colour = paint(c.paint);
    // The header holds the total number of offsets, then each record 21 holds up to four. Six
    // offsets make two such records, the second with two points and zeros; only the total tells
    // padding from a real (0, 0).
    record(20, {static_cast<double>(c.offsets.size())});
    for (std::size_t i = 0; i < c.offsets.size(); i += 4) {
      Ops ops{};
      for (std::size_t j = 0; j < 4 && i + j < c.offsets.size(); ++j) {
        ops[2 * j] = c.offsets[i + j].x;
        ops[2 * j + 1] = c.offsets[i + j].y;
      }
      record(21, ops);
    }
    // The shape is written once, after all the offsets, and any stroke style comes directly before
    // it.
    if (c.stroke) {
      stroke_style(*c.stroke);
      shape(c.shape, c.stroke->line_width, colour);
    } else {
      shape(c.shape, std::nullopt, colour);
    }
  }

  void encode(const DrawText& c) {
    const Font& f = c.font;
    const std::optional<std::uint16_t> weight = font_weight_value(f);
    // The font record appears only when something in it is set; weight 0 stands for no weight
    // given.
    if (f.italic || f.family || weight) {
      std::string family = f.family.value_or("");
      std::replace_if(
          family.begin(), family.end(), [](char ch) { return ch == '\x1e' || ch == '\x1f'; }, ' ');
      record(19, {static_cast<double>(weight.value_or(0)), f.italic ? 1.0 : 0.0},
             std::move(family));
    }
    record(7,
           {c.at.x, c.at.y, 0, 0, c.size, static_cast<double>(c.alignment.packed()), 0,
            packed(theme::resolve_color(c.color, palette_))},
           c.text);
  }

  // Operand 5 names the shape: 0 rectangle, 1 rounded, 2 ellipse, 3 path, 4 polygon. Only 3 and 4
  // add a text, which may be empty when the coordinates go to the list.
  void encode(const Clip& c) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Rectangle> || std::is_same_v<T, Ellipse>) {
            const Rect& r = v.rect;
            record(17, {r.x, r.y, r.width, r.height, 0, std::is_same_v<T, Ellipse> ? 2.0 : 0.0});
          } else if constexpr (std::is_same_v<T, RoundedRectangle>) {
            const Rect& r = v.rect;
            record(17, {r.x, r.y, r.width, r.height, v.radius, 1});
          } else if constexpr (std::is_same_v<T, Polygon>) {
            Geometry g = geometry(v);
            record(17, {g.key, g.start, g.count, 0, 0, 4}, std::move(g.text));
          } else if constexpr (std::is_same_v<T, Path>) {
            Geometry g = geometry(v);
            record(17, {g.key, g.start, g.count, 0, even_odd(v), 3}, std::move(g.text));
          } else {  // an arc or a line clips to its bounding rectangle
            const Rect r = shape_bounds(v);
            record(17, {r.x, r.y, r.width, r.height, 0, 0});
          }
        },
        c.shape);
  }

  void encode(const Save&) { record(8, {}); }
  void encode(const Restore&) { record(9, {}); }
  void encode(const Transform& c) {
    const auto& m = c.matrix;
    record(10, {m[0], m[1], m[2], m[3], m[4], m[5]});
  }

  void encode(const DrawImage& c) {
    // The optional source rectangle precedes the image record, so without it a reader must assume
    // no source was given.
    if (c.source) record(23, {c.source->x, c.source->y, c.source->width, c.source->height});
    const Rect& d = c.destination;
    // The image value travels as raw bits, since converting it to a double would round values
    // above 2^53. It has to be read back by bits as well.
    record(22, {d.x, d.y, d.width, d.height, c.opacity, std::bit_cast<double>(c.image)});
  }

  void encode(const Shadow& c) {
    if (!c.color) {
      record(24, {});
      return;
    }
    // The comparison also turns a NaN blur into 0, as it does a negative one.
    record(24, {c.offset.x, c.offset.y, c.blur > 0.0 ? c.blur : 0.0, 0, 0, 0, 0,
                packed(theme::resolve_color(*c.color, palette_))});
  }

  void encode(const Blend& c) { record(25, {static_cast<double>(c.mode)}); }

  std::vector<double>* coordinates_;
  // Read once when the encoder is built, so all colours of one list come from the same palette.
  ThemePalette palette_ = theme::current_palette();
  PaintList list_;
};

}  // namespace

// Appends to the coordinates without clearing them, and records refer to positions in that list,
// so several lists may share it as long as earlier entries stay in place. With null, geometry is
// written as text.
PaintList encode_commands_with(const std::vector<DrawCommand>& commands,
                               std::vector<double>* coordinates) {
  Encoder encoder(coordinates);
  for (const DrawCommand& c : commands)
    encoder.command(c);
  return std::move(encoder).finish();
}

PaintList encode_commands(const std::vector<DrawCommand>& commands) {
  return encode_commands_with(commands, nullptr);
}

// Control points count as points, so a curve's box can be larger than the curve. An arc gives its
// full rectangle whatever its sweep.
Rect shape_bounds(const Shape& shape) {
  return std::visit(
      [](const auto& v) -> Rect {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Line>) {
          // Ends may come in any order: (10, 5) to (2, 9) gives x 2, y 5, width 8, height 4.
          return Rect{std::min(v.from.x, v.to.x), std::min(v.from.y, v.to.y),
                      std::abs(v.to.x - v.from.x), std::abs(v.to.y - v.from.y)};
        } else if constexpr (std::is_same_v<T, Polygon> || std::is_same_v<T, Path>) {
          std::vector<Point> points;
          if constexpr (std::is_same_v<T, Polygon>) {
            points = v.points;
          } else {
            for (const PathElement& e : v.elements) {
              std::vector<Point> more = element_points(e);
              points.insert(points.end(), more.begin(), more.end());
            }
          }
          if (points.empty()) return Rect{};
          // Starts from the first point rather than zero, which would stretch the box to the
          // origin.
          double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
          for (const Point& p : points) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
          }
          return Rect{x0, y0, x1 - x0, y1 - y0};
        } else {
          return v.rect;
        }
      },
      shape);
}

}  // namespace zun_spec::paint
