#pragma once

// Size classes: the coarse width and height categories of a window's content size that views
// adapt their layout to, with the words automation scripts name them by and the debug form in
// which messages print them ("SizeClass { width: Expanded, height: Medium }").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zun_spec {

enum class WidthClass : std::uint8_t {
  Compact = 0,     // below 600
  Medium = 1,      // 600 to below 840
  Expanded = 2,    // 840 to below 1200
  Large = 3,       // 1200 to below 1600
  ExtraLarge = 4,  // 1600 and above
};

enum class HeightClass : std::uint8_t {
  Compact = 0,   // below 480
  Medium = 1,    // 480 to below 900
  Expanded = 2,  // 900 and above
};

// The widths and heights at which the next class begins.
inline constexpr double kWidthBreaks[] = {600.0, 840.0, 1200.0, 1600.0};
inline constexpr double kHeightBreaks[] = {480.0, 900.0};

struct SizeClass {
  WidthClass width = WidthClass::Compact;
  HeightClass height = HeightClass::Compact;
  friend bool operator==(const SizeClass&, const SizeClass&) = default;
};

// The class a width or height falls in; NaN counts as below every break.
WidthClass width_class_of(double width);
HeightClass height_class_of(double height);

// The classes of their numbers; none for a number out of range.
std::optional<WidthClass> width_class_from_number(std::uint8_t number);
std::optional<HeightClass> height_class_from_number(std::uint8_t number);

// The exact lower-case words: "compact", "medium", "expanded", "large", "extra-large" for widths,
// "compact", "medium", "expanded" for heights; none for any other text.
std::optional<WidthClass> width_class_from_word(std::string_view word);
std::optional<HeightClass> height_class_from_word(std::string_view word);

// The printed names: "Compact", "Medium", "Expanded", "Large", "ExtraLarge".
std::string_view width_class_name(WidthClass width);
std::string_view height_class_name(HeightClass height);

// "SizeClass { width: Expanded, height: Medium }".
std::string debug_string(SizeClass size_class);
// "None", or "Some(" the debug form ")".
std::string debug_string(const std::optional<SizeClass>& size_class);

}  // namespace zun_spec
