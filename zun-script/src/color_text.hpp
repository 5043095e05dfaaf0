#pragma once

// The "#rrggbb" colours of the steps that compare what the toolkit shows (assert_displayed's
// background, sample_pixel's colour).

#include <cstdint>
#include <optional>
#include <string_view>

namespace zun_script {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Seven bytes: "#" and three pairs of hex digits in either case; a pair may also be a plus sign
// and one digit, as an unsigned reading of the pair accepts. None for anything else.
std::optional<Rgb> parse_rgb(std::string_view text);

}  // namespace zun_script
