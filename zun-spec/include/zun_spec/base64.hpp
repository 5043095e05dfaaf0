#pragma once

// Base64 with the standard alphabet and "=" padding (screenshots and conformance data on the
// automation wire). Decoding is strict about structure but skips blanks and line breaks.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zun_spec {

// Four characters for every started group of three bytes, padded with "="; empty gives empty.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The bytes, or none when the text is not valid: tab, line feed, carriage return and space are
// skipped anywhere; any other character outside the alphabet and "=" is invalid; after the first
// "=" only "=" and skipped characters may follow, at most two "=", and data plus padding must
// then be a multiple of four; a lone final data character is invalid with or without padding.
// Unused bits of the last character are dropped unchecked.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace zun_spec
