// Colour mathematics: OKLab/OKLCH, contrast, tint parsing.

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun/text.hpp>
#include <zun_geometry/color.hpp>

namespace zun_geometry {
namespace {

// Turns an sRGB channel into linear light, for example 0.5 into about 0.214. Negative input takes
// the straight branch, so pow is not given a negative base.
double srgb_decode(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double srgb_encode(double x) {
  if (!(x > 0.0)) x = 0.0;  // negatives and NaN
  return x > 0.0031308 ? 1.055 * std::pow(x, 1.0 / 2.4) - 0.055 : 12.92 * x;
}

double clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

struct Linear {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

// Cubing undoes the cube roots taken in rgba_to_oklab. The result is deliberately left unclamped,
// because in_gamut has to see how far it lies outside 0..1.
Linear oklab_to_linear(double l, double a, double b) {
  const double l_ = l + 0.3963377774 * a + 0.2158037573 * b;
  const double m_ = l - 0.1055613458 * a - 0.0638541728 * b;
  const double s_ = l - 0.0894841775 * a - 1.2914855480 * b;
  const double lc = l_ * l_ * l_;
  const double mc = m_ * m_ * m_;
  const double sc = s_ * s_ * s_;
  return Linear{
      4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc,
      -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc,
      -0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc,
  };
}

bool in_gamut(const Linear& c) {
  // The small tolerance lets colours on the edge, such as white, pass in spite of rounding in the
  // matrices. NaN fails both comparisons and does not fit.
  auto fits = [](double v) { return v >= -0.0001 && v <= 1.0001; };
  return fits(c.r) && fits(c.g) && fits(c.b);
}

double luminance(const Rgba& c) {
  // Clamping before decoding keeps the luminance within 0..1, which in turn keeps contrast_ratio
  // between 1 and 21.
  return 0.2126 * srgb_decode(clamp01(c.red)) + 0.7152 * srgb_decode(clamp01(c.green)) +
         0.0722 * srgb_decode(clamp01(c.blue));
}

// The hex form; none when the digits do not make a colour. `all_hex` tells the caller whether
// the text was hex digits at all.
std::optional<Rgba> parse_hex(std::string_view digits, bool& all_hex) {
  all_hex = !digits.empty() && std::all_of(digits.begin(), digits.end(),
                                           [](char c) { return zun::hex_digit_value(c) >= 0; });
  if (!all_hex) return std::nullopt;
  // A single digit stands for the doubled one: 8 gives 8/15, the same value as 0x88 / 255.
  auto one = [&](std::size_t i) { return zun::hex_digit_value(digits[i]) / 15.0; };
  auto pair = [&](std::size_t i) {
    return (zun::hex_digit_value(digits[i]) * 16 + zun::hex_digit_value(digits[i + 1])) / 255.0;
  };
  switch (digits.size()) {
    case 3:
      return Rgba{one(0), one(1), one(2), 1.0};
    case 4:
      return Rgba{one(0), one(1), one(2), one(3)};
    case 6:
      return Rgba{pair(0), pair(2), pair(4), 1.0};
    case 8:
      return Rgba{pair(0), pair(2), pair(4), pair(6)};
    default:
      // all_hex stays true here, so the caller rejects a wrong number of digits instead of trying
      // the text as decimals.
      return std::nullopt;
  }
}

// A decimal number in ordinary float syntax (sign, digits, point, exponent); no "inf" or "nan".
std::optional<double> parse_number(std::string_view field) {
  for (char c : field) {
    const bool ok =
        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
    if (!ok) return std::nullopt;
  }
  // The loop checks characters, not their order. A field such as "1-2" gets this far and is left
  // to parse_decimal.
  return zun::parse_decimal(field);
}

// The text split at runs of white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  // npos means that no field is open at the moment.
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    std::size_t len = 1;
    std::optional<char32_t> c = zun::utf8::decode(text, i, len);
    // A byte that does not decode is stepped over singly and counts as part of a field, so the
    // loop always advances. parse_number then rejects that field.
    if (!c) len = 1;
    const bool space = c && zun::utf8::is_white_space(*c);
    if (space && start != std::string_view::npos) {
      fields.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) fields.push_back(text.substr(start));
  return fields;
}

// One part of a tint: a hex colour with its "#", made opaque.
std::optional<Rgba> tint_part(std::string_view text) {
  text = zun::utf8::trim_white_space(text);
  // Rgba::parse would also take "fff" or three decimals, so the "#" has to be demanded here.
  if (text.empty() || text.front() != '#') return std::nullopt;
  std::optional<Rgba> color = Rgba::parse(text);
  if (!color) return std::nullopt;
  color->alpha = 1.0;
  return color;
}

// A channel as a byte: rounded to the nearest (halves away from zero), limited to 0..255.
int rounded_byte(double v) {
  // For 0.5 the product 127.5 rounds to 128, which append_hex_byte writes as "80".
  return std::clamp(zun::sat_cast<int>(std::round(v * 255.0)), 0, 255);
}

// The byte must lie in 0..255, since its upper half is used directly as an index into the sixteen
// digits.
void append_hex_byte(std::string& out, int byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 15]);
}

}  // namespace

std::string Rgba::to_hex() const {
  std::string out = "#";
  append_hex_byte(out, rounded_byte(clamp01(red)));
  append_hex_byte(out, rounded_byte(clamp01(green)));
  append_hex_byte(out, rounded_byte(clamp01(blue)));
  // The negated test also lets NaN in, which is then written as "00". An alpha of 0.999 rounds to
  // 255 and still gets its "ff".
  if (!(alpha >= 1.0)) append_hex_byte(out, rounded_byte(alpha > 0.0 ? alpha : 0.0));
  return out;
}

std::string Rgba::to_text() const {
  std::string out;
  for (double channel : {red, green, blue, alpha}) {
    if (!out.empty()) out.push_back(' ');
    out += zun::shortest_decimal(channel);
  }
  return out;
}

std::optional<Rgba> Rgba::parse(std::string_view text) {
  text = zun::utf8::trim_white_space(text);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  bool all_hex = false;
  std::optional<Rgba> hex = parse_hex(digits, all_hex);
  // Text made of hex digits alone is settled here: "123" is a short hex colour and "12345" is
  // none. Neither is looked at as a number.
  if (all_hex) return hex;

  // Splits the text with its "#" still in place, so "#1 0 0" fails in parse_number.
  std::vector<std::string_view> fields = split_white_space(text);
  if (fields.size() < 3 || fields.size() > 4) return std::nullopt;
  double values[4] = {0.0, 0.0, 0.0, 1.0};
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::optional<double> v = parse_number(fields[i]);
    if (!v) return std::nullopt;
    values[i] = *v;
  }
  return Rgba{clamp01(values[0]), clamp01(values[1]), clamp01(values[2]), clamp01(values[3])};
}

Oklab rgba_to_oklab(const Rgba& color) {
  const double r = srgb_decode(color.red);
  const double g = srgb_decode(color.green);
  const double b = srgb_decode(color.blue);
  // cbrt accepts negative values, so channels outside 0..1 can be converted as well. The weights
  // of each row add up to 1, which puts white at lightness 1 with a and b near 0.
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return Oklab{
      0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
      1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
      0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s,
  };
}

Rgba oklab_to_rgba(const Oklab& lab, double alpha) {
  Linear c = oklab_to_linear(lab.l, lab.a, lab.b);
  return Rgba{clamp01(srgb_encode(c.r)), clamp01(srgb_encode(c.g)), clamp01(srgb_encode(c.b)),
              clamp01(alpha)};
}

Rgba oklch_to_rgba(double l, double c, double h) {
  l = clamp01(l);
  c = std::max(c, 0.0);
  const double rad = h * 0.017453292519943295;
  const double cos_h = std::cos(rad);
  const double sin_h = std::sin(rad);
  if (in_gamut(oklab_to_linear(l, c * cos_h, c * sin_h)))
    return oklab_to_rgba(Oklab{l, c * cos_h, c * sin_h}, 1.0);
  // Bisects the chroma. lo starts at grey, which fits for any lightness in 0..1, and hi is known
  // not to fit. After 24 halvings the gap is about c / 16.8 million, and returning lo keeps the
  // result on the fitting side.
  double lo = 0.0;
  double hi = c;
  constexpr double kHalfMax = std::numeric_limits<double>::max() / 2.0;
  for (int i = 0; i < 24; ++i) {
    // Halves before adding when the bounds are huge, because lo + hi could overflow to infinity.
    const double mid = (std::abs(lo) > kHalfMax || std::abs(hi) > kHalfMax) ? lo / 2.0 + hi / 2.0
                                                                            : (lo + hi) / 2.0;
    if (in_gamut(oklab_to_linear(l, mid * cos_h, mid * sin_h)))
      lo = mid;
    else
      hi = mid;
  }
  return oklab_to_rgba(Oklab{l, lo * cos_h, lo * sin_h}, 1.0);
}

double contrast_ratio(const Rgba& a, const Rgba& b) {
  const double ya = luminance(a);
  const double yb = luminance(b);
  return (std::max(ya, yb) + 0.05) / (std::min(ya, yb) + 0.05);
}

Rgba ensure_contrast(const Rgba& color, const Rgba& background) {
  constexpr double kTarget = 4.5;
  // Near luminance 0.18 black and white contrast about equally. At 0.18 white reaches 1.05 / 0.23,
  // about 4.57, and black 0.23 / 0.05 = 4.6, so the chosen direction can reach 4.5 on either side
  // of the limit.
  const double step = luminance(background) < 0.18 ? 0.01 : -0.01;
  const Oklab lab = rgba_to_oklab(color);
  double l = lab.l;
  const double c = std::hypot(lab.a, lab.b);
  // atan2 gives -180 to 180 degrees, and the next line moves negative hues up into 0..360.
  double h = std::fmod(std::atan2(lab.b, lab.a) * 57.29577951308232, 360.0);
  if (h < 0.0) h += 360.0;

  Rgba result = color;
  const double start = contrast_ratio(result, background);
  // A NaN ratio would fail every comparison with the target, so the colour is returned as it came
  // instead of being stepped to the end.
  if (start >= kTarget || std::isnan(start)) return result;
  // Lightness is tested before the step, so the last attempt may pass the end: 0.995 becomes
  // 1.005, which oklch_to_rgba clamps to 1. A colour whose lightness starts outside 0..1 skips the
  // loop.
  while (l >= 0.0 && l <= 1.0) {
    l += step;
    result = oklch_to_rgba(l, c, h);
    // oklch_to_rgba returns an opaque colour, so the alpha has to be put back for each attempt.
    result.alpha = color.alpha;
    if (contrast_ratio(result, background) >= kTarget) return result;
  }
  return result;
}

Rgba text_color_for_background(const Rgba& background) {
  const Rgba black{0.0, 0.0, 0.0, 1.0};
  const Rgba white{1.0, 1.0, 1.0, 1.0};
  return contrast_ratio(background, black) >= contrast_ratio(background, white) ? black : white;
}

std::optional<LightDark> parse_color_spec(std::string_view text) {
  // Splits at the first slash. A further one ends up in the dark part and makes it fail to parse.
  const std::size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    std::optional<Rgba> light = tint_part(text.substr(0, slash));
    std::optional<Rgba> dark = tint_part(text.substr(slash + 1));
    if (!light || !dark) return std::nullopt;
    // A dark colour that was given explicitly is used as it is, without a contrast check against
    // TINT_DARK_BACKGROUND.
    return LightDark{*light, *dark};
  }
  std::optional<Rgba> light = tint_part(text);
  if (!light) return std::nullopt;
  return LightDark{*light, ensure_contrast(*light, TINT_DARK_BACKGROUND)};
}

}  // namespace zun_geometry
