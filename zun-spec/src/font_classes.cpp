// Font weight classes, face style names and text alignment.

#include <algorithm>
#include <cmath>

#include <zun/text.hpp>
#include <zun_spec/font_classes.hpp>

namespace zun_spec {

std::uint8_t font_weight_index(std::uint16_t weight) noexcept {
  const int w = std::clamp<int>(weight, 100, 900);
  // Rounds to the nearest hundred, halves upwards, then counts from zero: 449 gives 3 and 450
  // gives 4.
  return static_cast<std::uint8_t>((w + 50) / 100 - 1);
}

std::optional<std::uint16_t> font_weight_value(const Font& font) noexcept {
  if (font.weight_class == kWeightUnset) return std::nullopt;
  // Maps a class back to its weight: 3 gives 400.
  return static_cast<std::uint16_t>(font.weight_class * 100 + 100);
}

namespace fonts {

std::string face_style_name(std::uint8_t weight_class, bool italic) {
  static constexpr const char* kNames[] = {"Ultra Light", "Thin", "Light", "Regular", "Medium",
                                           "Semibold",    "Bold", "Heavy", "Black"};
  // A class past the table, such as an unset one, may not index it and reads as Regular.
  std::string name = weight_class < std::size(kNames) ? kNames[weight_class] : "Regular";
  if (italic) name += " Italic";
  return name;
}

TextAlignment unpack_text_alignment(double value) noexcept {
  // The value packs horizontal * 4 + vertical, so 6 means horizontal 1, vertical 2. The clamp
  // keeps horizontal within 0 to 2.
  const int v = std::clamp(zun::sat_cast<int>(std::round(value)), 0, 11);
  const int h = v / 4;
  return TextAlignment{static_cast<HorizontalAlignment>(h), static_cast<VerticalAlignment>(v % 4)};
}

}  // namespace fonts
}  // namespace zun_spec
