#pragma once

// Font weight classes, face style names and the alignment of drawn text: conversions the
// backend needs in several places (labels, the painter, font selection, the names of packaged
// font faces), fixed once here.

#include <cstdint>
#include <optional>
#include <string>

namespace zun_spec {

// A weight class is 0..8 for the weights 100, 200, ..., 900; this value means none is set.
inline constexpr std::uint8_t kWeightUnset = 255;

// The font drawn text asks for: an optional family, a weight class and italic.
struct Font {
  std::optional<std::string> family{};
  std::uint8_t weight_class = kWeightUnset;
  bool italic = false;
  friend bool operator==(const Font&, const Font&) = default;
};

// The class of a weight: 100 and below count as 100, 900 and above as 900, the rest round to
// the nearest hundred (halves upward). So 449 gives 3 (400) and 450 gives 4 (500).
std::uint8_t font_weight_index(std::uint16_t weight) noexcept;

// The weight of the font's class (class x 100 + 100), none when no class is set.
std::optional<std::uint16_t> font_weight_value(const Font& font) noexcept;

namespace fonts {

// The face name of a weight class ("Ultra Light", "Thin", "Light", "Regular", "Medium",
// "Semibold", "Bold", "Heavy", "Black"), followed by " Italic" for an italic face. A class past 8
// names the regular face.
std::string face_style_name(std::uint8_t weight_class, bool italic);

enum class HorizontalAlignment : std::uint8_t { Start = 0, Centre = 1, End = 2 };
enum class VerticalAlignment : std::uint8_t { Top = 0, Middle = 1, Baseline = 2, Bottom = 3 };

// Where drawn text sits against its anchor point. Carried as one number, vertical + 4 x
// horizontal.
struct TextAlignment {
  HorizontalAlignment horizontal = HorizontalAlignment::Start;
  VerticalAlignment vertical = VerticalAlignment::Top;
  std::uint8_t packed() const noexcept {
    return static_cast<std::uint8_t>(static_cast<int>(vertical) + 4 * static_cast<int>(horizontal));
  }
  friend bool operator==(const TextAlignment&, const TextAlignment&) = default;
};

// The alignment a number carries: rounded (halves away from zero) and clamped to 0..11 first.
TextAlignment unpack_text_alignment(double value) noexcept;

}  // namespace fonts
}  // namespace zun_spec
