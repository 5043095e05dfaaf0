#pragma once

// Small text and number helpers that every library needs.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace zun {

// Float-to-integer conversion that is defined for every input: NaN gives 0, values beyond the
// integer's range clamp to its limits, the rest truncate toward zero. A plain cast of an
// out-of-range double is undefined behaviour.
template <class Int>
requires std::is_integral_v<Int>
constexpr Int sat_cast(double v) noexcept {
  if (v != v) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  // The double nearest to max may round up past it; compare against 2^bits instead.
  constexpr double hi_excl =
      2.0 * static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1);  // max + 1, exact
  if (v <= lo) return std::numeric_limits<Int>::min();
  if (v >= hi_excl) return std::numeric_limits<Int>::max();
  return static_cast<Int>(v);
}

// The shortest decimal that reads back to the same double, never in exponent notation: a whole
// number without a point ("12"), one half as "0.5". Independent of the C locale.
std::string shortest_decimal(double value);

// A whole text read as a decimal number: an optional sign (a "+" only once and not before "-"),
// digits with an optional point and exponent, or inf, infinity and nan in any letter case. None
// for anything else, blanks around it included, and for values beyond the double range.
std::optional<double> parse_decimal(std::string_view text) noexcept;

// A whole text read as an unsigned 64-bit decimal: ASCII digits after at most one leading "+".
// None for an empty text, a lone "+", any other character and values beyond the range.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) noexcept;

// The value of one hexadecimal digit in either letter case, or -1 for any other character.
constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a percent-encoded text: "%" and two hex digits become that byte; any other "%"
// stays literal.
std::string percent_decode_bytes(std::string_view text);

// The quoted form of a text for messages: "..." with \" \\ \n \r \t \0 escaped, other control
// characters as \u{hex}, and bytes that are not UTF-8 as \x{hex}.
std::string debug_quote(std::string_view text);

// An environment variable's value when it is set and valid UTF-8 (an empty value counts).
std::optional<std::string> env_text(const char* name);

namespace utf8 {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool is_valid(std::string_view text) noexcept;

// Whether byte offset i starts a character (or is the end) of a valid UTF-8 text.
bool is_char_boundary(std::string_view text, std::size_t i) noexcept;

// Decodes one character at offset i; answers none for a malformed sequence. On success `len` is
// the number of bytes it takes.
std::optional<char32_t> decode(std::string_view text, std::size_t i, std::size_t& len) noexcept;

// Appends the UTF-8 form of a scalar value.
void append(std::string& out, char32_t c);

// The text with every byte that does not start a well-formed sequence replaced by U+FFFD, one
// replacement per byte (how paths and other byte strings are shown as text).
std::string lossy(std::string_view bytes);

// Whether the character has the Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// The text without its leading and trailing White_Space characters. Bytes that are not UTF-8
// count as other characters and stay.
std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace utf8

}  // namespace zun
