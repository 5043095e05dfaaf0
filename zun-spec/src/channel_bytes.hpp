#pragma once

// Colour channels as the markup and paint encoders write them.

#include <algorithm>
#include <string>

#include <zun/text.hpp>
#include <zun_geometry/color.hpp>

namespace zun_spec::detail {

// A colour channel as a byte: clamped to 0..1, times 255, truncated.
inline int truncated_byte(double channel) {
  return zun::sat_cast<int>(std::clamp(channel, 0.0, 1.0) * 255.0);
}

// "#rrggbb" of the truncated channel bytes; alpha is not written.
inline std::string truncated_hex(const zun_geometry::Rgba& c) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (double channel : {c.red, c.green, c.blue}) {
    const int byte = truncated_byte(channel);
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

}  // namespace zun_spec::detail
