// The size-class table: thresholds, step words and printed names.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <zun_spec/size_class.hpp>

namespace zun_spec {

namespace {

struct ClassWords {
  std::string_view word;
  std::string_view name;
};

// An entry's index is the numeric value of its WidthClass, so the order must match the enum.
constexpr std::array<ClassWords, 5> kWidthWords{{
    {"compact", "Compact"},
    {"medium", "Medium"},
    {"expanded", "Expanded"},
    {"large", "Large"},
    {"extra-large", "ExtraLarge"},
}};

constexpr std::array<ClassWords, 3> kHeightWords{{
    {"compact", "Compact"},
    {"medium", "Medium"},
    {"expanded", "Expanded"},
}};

// How many breaks the value has reached (NaN reaches none).
std::uint8_t breaks_reached(double value, std::span<const double> breaks) {
  // The count serves directly as the class number. With breaks 10 and 20, a value of 15 gives 1
  // and 20 gives 2, since a break belongs to the class above it.
  std::uint8_t reached = 0;
  for (double b : breaks)
    if (value >= b) ++reached;
  return reached;
}

template <std::size_t N>
std::optional<std::size_t> index_of_word(const std::array<ClassWords, N>& words,
                                         std::string_view word) {
  // Words match exactly, so "Compact" is not found.
  for (std::size_t i = 0; i < N; ++i)
    if (words[i].word == word) return i;
  return std::nullopt;
}

}  // namespace

// With five names in the table there may be at most four breaks; a fifth could yield a class
// without a name.
WidthClass width_class_of(double width) {
  return static_cast<WidthClass>(breaks_reached(width, kWidthBreaks));
}

HeightClass height_class_of(double height) {
  return static_cast<HeightClass>(breaks_reached(height, kHeightBreaks));
}

std::optional<WidthClass> width_class_from_number(std::uint8_t number) {
  // Checked before the cast, so 4 is the last number accepted and 5 gives none.
  if (number >= kWidthWords.size()) return std::nullopt;
  return static_cast<WidthClass>(number);
}

std::optional<HeightClass> height_class_from_number(std::uint8_t number) {
  // Heights have fewer classes: 3 is valid as a width but not here.
  if (number >= kHeightWords.size()) return std::nullopt;
  return static_cast<HeightClass>(number);
}

std::optional<WidthClass> width_class_from_word(std::string_view word) {
  if (std::optional<std::size_t> i = index_of_word(kWidthWords, word))
    return static_cast<WidthClass>(*i);
  return std::nullopt;
}

std::optional<HeightClass> height_class_from_word(std::string_view word) {
  if (std::optional<std::size_t> i = index_of_word(kHeightWords, word))
    return static_cast<HeightClass>(*i);
  return std::nullopt;
}

std::string_view width_class_name(WidthClass width) {
  // A value outside the table makes at() throw std::out_of_range instead of reading past the end.
  return kWidthWords.at(static_cast<std::size_t>(width)).name;
}

std::string_view height_class_name(HeightClass height) {
  return kHeightWords.at(static_cast<std::size_t>(height)).name;
}

std::string debug_string(SizeClass size_class) {
  // Doubled braces print as single ones: "SizeClass { width: Compact, height: Medium }".
  return fmt::format("SizeClass {{ width: {}, height: {} }}", width_class_name(size_class.width),
                     height_class_name(size_class.height));
}

// Wraps the plain form, as in "Some(SizeClass { width: Large, height: Compact })".
std::string debug_string(const std::optional<SizeClass>& size_class) {
  if (!size_class) return "None";
  return fmt::format("Some({})", debug_string(*size_class));
}

}  // namespace zun_spec
