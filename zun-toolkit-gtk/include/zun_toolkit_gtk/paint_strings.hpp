#pragma once

// The texts that paint-list records carry, read into numbers: polygon points, path text,
// gradient stops and dash patterns. Pure functions of the text: bad tokens are skipped or end
// the list as each format says, and only finite numbers count as numbers.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zun_toolkit_gtk {

// A colour as four channels 0..255 in the order alpha, red, green, blue.
using Argb = std::array<std::uint8_t, 4>;

struct PaintPoint {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const PaintPoint&, const PaintPoint&) = default;
};

// Points: "x,y" pairs separated by single spaces; a token that is not two numbers around its
// first comma is skipped.
std::vector<PaintPoint> parse_points(std::string_view text);

enum class PathVerb : std::uint8_t { Move, Line, Cubic, Quad, Close };

// One command of a path: its end point last (Move and Line one point, Quad two, Cubic three,
// Close none).
struct PathCommand {
  PathVerb verb = PathVerb::Close;
  std::array<PaintPoint, 3> points{};
  friend bool operator==(const PathCommand&, const PathCommand&) = default;
};

// Path text: tokens separated by single spaces, "M x y", "L x y", "C x1 y1 x2 y2 x y",
// "Q x1 y1 x y" and "Z", all absolute. A token that is none of these letters is skipped; a
// command whose numbers do not all parse adds nothing, and reading goes on at the token that
// did not parse.
std::vector<PathCommand> parse_path_text(std::string_view text);

struct ArgbStop {
  double offset = 0.0;
  Argb color{};
  friend bool operator==(const ArgbStop&, const ArgbStop&) = default;
};

// Gradient stops: "offset,AARRGGBB" items (the colour in hexadecimal, one leading "+" allowed)
// separated by single spaces; the list ends at the first item that does not parse.
std::vector<ArgbStop> parse_gradient_stops(std::string_view text);

// A dash pattern: numbers separated by single spaces; the list ends at the first token that does
// not parse.
std::vector<double> parse_dashes(std::string_view text);

// The channels of a packed 0xAARRGGBB colour.
constexpr Argb argb_of_packed(std::uint32_t c) noexcept {
  return {static_cast<std::uint8_t>(c >> 24), static_cast<std::uint8_t>(c >> 16),
          static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c)};
}

}  // namespace zun_toolkit_gtk
