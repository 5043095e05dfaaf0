// The "#rrggbb" colours of the steps.

#include "color_text.hpp"

#include <cstddef>

#include <zun/text.hpp>

namespace zun_script {

namespace {

// One byte of "#rrggbb": two hex digits, or a plus sign and one.
std::optional<std::uint8_t> hex_pair(std::string_view pair) {
  if (pair[0] == '+') {
    const int low = zun::hex_digit_value(pair[1]);
    if (low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(low);
  }
  const int high = zun::hex_digit_value(pair[0]);
  const int low = zun::hex_digit_value(pair[1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

}  // namespace

std::optional<Rgb> parse_rgb(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t bytes[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = 1 + 2 * i;
    if (!zun::utf8::is_char_boundary(text, at) || !zun::utf8::is_char_boundary(text, at + 2))
      return std::nullopt;
    std::optional<std::uint8_t> byte = hex_pair(text.substr(at, 2));
    if (!byte) return std::nullopt;
    bytes[i] = *byte;
  }
  return Rgb{bytes[0], bytes[1], bytes[2]};
}

}  // namespace zun_script
