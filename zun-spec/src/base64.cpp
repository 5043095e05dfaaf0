/*
 * Converts between bytes and base64 text with the standard alphabet. Encoding writes padding;
 * decoding accepts text with or without it and ignores tabs, line breaks and spaces. The decoder
 * runs a fast loop over clean groups of four and hands the remainder to a slower loop that checks
 * each character. Both read kValues, which is built from kAlphabet at compile time.
 */
#include <array>

#include <zun_spec/base64.hpp>

namespace zun_spec {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: each character's slot holds its index, 0 to 63, and the other slots hold
// -1, which the decoder tests by sign.
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values)
    v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

bool skipped(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // Rounds up to whole groups and fills them with "=", so padding needs no further step: 5 bytes
  // give (5 + 2) / 3 * 4 = 8 characters.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* at = out.data();
  const std::uint8_t* in = bytes.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    at[0] = kAlphabet[(n >> 18) & 63];
    at[1] = kAlphabet[(n >> 12) & 63];
    at[2] = kAlphabet[(n >> 6) & 63];
    at[3] = kAlphabet[n & 63];
    at += 4;
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits. The single byte 0x41 gives indexes 16 and 16, so
    // "QQ==".
    std::uint32_t n = in[i] << 16;
    if (rest == 2) n |= in[i + 1] << 8;
    at[0] = kAlphabet[(n >> 18) & 63];
    at[1] = kAlphabet[(n >> 12) & 63];
    if (rest == 2) at[2] = kAlphabet[(n >> 6) & 63];  // the rest stays "="
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Whole groups of four alphabet characters, the bulk of any text, go three bytes at a time;
  // blanks, padding and faults go through the careful loop below from the first group holding one.
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  std::size_t at = 0;
  std::size_t start = 0;
  for (; start + 4 <= text.size(); start += 4) {
    const std::int8_t a = kValues[static_cast<unsigned char>(text[start])];
    const std::int8_t b = kValues[static_cast<unsigned char>(text[start + 1])];
    const std::int8_t c = kValues[static_cast<unsigned char>(text[start + 2])];
    const std::int8_t d = kValues[static_cast<unsigned char>(text[start + 3])];
    // -1 has its sign bit set, so the OR is negative as soon as one of the four is not in the
    // alphabet.
    if ((a | b | c | d) < 0) break;
    const std::uint32_t n = (static_cast<std::uint32_t>(a) << 18) |
                            (static_cast<std::uint32_t>(b) << 12) |
                            (static_cast<std::uint32_t>(c) << 6) | static_cast<std::uint32_t>(d);
    out[at] = static_cast<std::uint8_t>(n >> 16);
    out[at + 1] = static_cast<std::uint8_t>(n >> 8);
    out[at + 2] = static_cast<std::uint8_t>(n);
    at += 3;
  }
  // Drops the unused part of the estimate, so that push_back below continues right after the
  // decoded bytes.
  out.resize(at);
  std::uint32_t acc = 0;
  std::size_t data = 0;
  std::size_t padding = 0;
  // The fast loop stops on a group boundary, so counting data characters from zero keeps the
  // groups aligned.
  for (char c : text.substr(start)) {
    if (skipped(c)) continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    if (padding > 0) return std::nullopt;  // data after the padding
    std::int8_t v = kValues[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    ++data;
    if (data % 4 == 0) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
    }
  }
  // Padding may be absent, but if present it must complete the group: "QQ" and "QQ==" pass, "QQ="
  // does not.
  if (padding > 2 || (padding > 0 && (data + padding) % 4 != 0)) return std::nullopt;
  switch (data % 4) {
    case 1:
      // One leftover character carries six bits, too few for a byte.
      return std::nullopt;
    case 2:
      // Two characters hold 12 bits: "QQ" gives 1040, and 1040 >> 4 is 65. The low four bits are
      // dropped.
      out.push_back(static_cast<std::uint8_t>(acc >> 4));
      break;
    case 3:
      // Three characters hold 18 bits, which make two bytes; the low two bits are dropped.
      out.push_back(static_cast<std::uint8_t>(acc >> 10));
      out.push_back(static_cast<std::uint8_t>(acc >> 2));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace zun_spec
