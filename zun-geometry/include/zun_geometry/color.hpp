#pragma once

// A plain colour: four channels in the order red, green, blue, alpha. The colour channels are
// sRGB-encoded and nominally 0..1; nothing here clamps them.

namespace zun_geometry {

struct Rgba {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

}  // namespace zun_geometry
