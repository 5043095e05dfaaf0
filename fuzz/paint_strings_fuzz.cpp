// The paint-list text readers on arbitrary bytes: points, path text, gradient stops and dash
// patterns. Each must return without a fault, and only finite numbers.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <zun_toolkit_gtk/paint_strings.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun_toolkit_gtk;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto check = [](double v) {
    if (!std::isfinite(v)) std::abort();
  };
  for (const PaintPoint& p : parse_points(text)) {
    check(p.x);
    check(p.y);
  }
  for (const PathCommand& c : parse_path_text(text)) {
    for (const PaintPoint& p : c.points) {
      check(p.x);
      check(p.y);
    }
  }
  for (const ArgbStop& s : parse_gradient_stops(text))
    check(s.offset);
  for (double d : parse_dashes(text))
    check(d);
  return 0;
}
