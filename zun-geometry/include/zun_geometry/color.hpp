#pragma once

// A plain colour: four channels in the order red, green, blue, alpha. The colour channels are
// sRGB-encoded and nominally 0..1; nothing here clamps them.
//
// Colour mathematics used to derive readable colours from an application tint: the OKLab and
// OKLCH perceptual spaces (with gamut mapping by chroma), the WCAG 2 contrast ratio, a lightness
// search that makes a colour readable against a background, and the parsing of colours and of
// tint specifications. All functions are pure.

#include <optional>
#include <string>
#include <string_view>

namespace zun_geometry {

struct Rgba {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
  double alpha = 1.0;
  friend bool operator==(const Rgba&, const Rgba&) = default;

  // One colour: a hex form ("#rgb", "#rgba", "#rrggbb", "#rrggbbaa", the "#" optional) or three
  // or four decimal numbers separated by white space (alpha 1 when absent; each clamped to
  // 0..1). Leading and trailing white space is ignored. None for anything else.
  static std::optional<Rgba> parse(std::string_view text);

  // "#rrggbb", or "#rrggbbaa" when alpha is below 1 (or not a number): each channel clamped to
  // 0..1 and rounded to a byte, lower-case digits.
  std::string to_hex() const;

  // The four channels as shortest round-trip decimals without exponent, separated by single
  // spaces ("1 0.5 0 1"); parse reads it back exactly for channels in 0..1.
  std::string to_text() const;
};

// A colour for light appearance and one for dark appearance.
struct LightDark {
  Rgba light;
  Rgba dark;
  friend bool operator==(const LightDark&, const LightDark&) = default;
};

struct Oklab {
  double l = 0.0;
  double a = 0.0;
  double b = 0.0;
};

// The background against which a single tint is made readable for dark appearance.
inline constexpr Rgba TINT_DARK_BACKGROUND{28.0 / 255.0, 28.0 / 255.0, 30.0 / 255.0, 1.0};

// sRGB (alpha ignored, channels not clamped) to OKLab.
Oklab rgba_to_oklab(const Rgba& color);
// OKLab to sRGB with the given alpha; every channel clamped to 0..1.
Rgba oklab_to_rgba(const Oklab& lab, double alpha);
// An opaque colour of lightness l, chroma c and hue h (degrees); outside the sRGB gamut the
// chroma is reduced (lightness and hue kept) until it fits.
Rgba oklch_to_rgba(double l, double c, double h);

// The WCAG 2 contrast ratio of two colours (alpha ignored), 1 to 21, in either order.
double contrast_ratio(const Rgba& a, const Rgba& b);

// The colour, made lighter (on dark backgrounds) or darker step by step in OKLCH lightness until
// its contrast against the background reaches 4.5; the colour's alpha is kept. A colour that
// already reaches it is returned unchanged.
Rgba ensure_contrast(const Rgba& color, const Rgba& background);

// Opaque black or opaque white, whichever contrasts better with the background (black on a tie).
Rgba text_color_for_background(const Rgba& background);

// An application tint: "#hex" (the dark colour derived for readability against
// TINT_DARK_BACKGROUND) or "#light / #dark". Alphas are dropped. None for any other text.
std::optional<LightDark> parse_color_spec(std::string_view text);

}  // namespace zun_geometry
