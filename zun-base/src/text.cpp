/*
 * Checks, converts and prints text: UTF-8, numbers, percent escapes and quoted output.
 * utf8::decode alone judges whether bytes form a character; validation, lossy repair, trimming and
 * quoting build on it and differ in how they treat a bad byte. The functions that return an
 * optional report bad input as an empty one instead of throwing.
 */
#include <charconv>
#include <cstdlib>
#include <system_error>

#include <fmt/core.h>

#include <zun/byte_scan.hpp>
#include <zun/text.hpp>

namespace zun {

namespace utf8 {

// Sets len only on success, so after a failure the caller must choose its own step forward.
std::optional<char32_t> decode(std::string_view s, std::size_t i, std::size_t& len) noexcept {
  if (i >= s.size()) return std::nullopt;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) {
    len = 1;
    return c0;
  }
  std::size_t n;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only start overlong forms, and bytes above F4 only values past 10FFFF, so
  // neither is accepted as a first byte.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, cp = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, cp = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (i + n > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  // The first byte can't rule out every bad value: E0 80 80 yields 0, below the minimum of 0x800
  // for three bytes, and ED A0 80 yields the surrogate D800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  len = n;
  return cp;
}

bool is_valid(std::string_view s) noexcept {
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII are skipped in bulk; decode is needed only from a byte of 0x80 or above.
    i = bytes::find_stop(s, i, bytes::high_lanes, [](unsigned char c) { return c >= 0x80; });
    if (i == s.size()) break;
    std::size_t len = 0;
    if (!decode(s, i, len)) return false;
    i += len;
  }
  return true;
}

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    if (decode(bytes, i, len)) {
      out.append(bytes, i, len);
      i += len;
    } else {
      append(out, U'\uFFFD');
      // Advancing by one byte gives one replacement per bad byte, so a cut-off E2 82 becomes two,
      // and a valid character right after a bad byte is kept.
      ++i;
    }
  }
  return out;
}

bool is_char_boundary(std::string_view s, std::size_t i) noexcept {
  if (i == 0 || i == s.size()) return true;
  if (i > s.size()) return false;
  return (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

// Expects a Unicode scalar value; the size of c decides only how many bytes are written.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) noexcept {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    std::optional<char32_t> c = decode(text, begin, len);
    if (!c || !is_white_space(*c)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    std::size_t len = 0;
    std::optional<char32_t> c = decode(text, start, len);
    // The length check stops at a stray continuation byte: in "a", 20, 80 the step back lands on
    // the space, whose length of 1 doesn't reach the end, so nothing is trimmed.
    if (!c || start + len != end || !is_white_space(*c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace utf8

// An unset variable and one that isn't valid UTF-8 look the same to the caller; one that is set
// but empty gives an empty string.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

std::string shortest_decimal(double value) {
  char buf[400];  // the longest fixed form of a double has 309 integral digits
  // Without a precision, to_chars writes the fewest digits that read back as the same double, here
  // never with an exponent: 1e21 becomes a 1 and 21 zeros.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

std::string percent_decode_bytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = i + 2 < text.size() ? hex_digit_value(text[i + 1]) : -1;
    // low is looked up only after high proved valid, so low >= 0 vouches for both digits. "%41"
    // gives 4 * 16 + 1 = 65, the letter A, while "%4" and "%zz" are copied unchanged.
    const int low = high >= 0 ? hex_digit_value(text[i + 2]) : -1;
    if (text[i] == '%' && low >= 0) {
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

std::string debug_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = 1;
    std::optional<char32_t> c = utf8::decode(text, i, len);
    if (!c) {
      out += fmt::format("\\x{{{:02x}}}", static_cast<unsigned char>(text[i]));
      i += 1;
      continue;
    }
    switch (*c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case 0:
        out += "\\0";
        break;
      default:
        if (*c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

std::optional<double> parse_decimal(std::string_view text) noexcept {
  // from_chars accepts a minus but no plus, so a leading plus is removed by hand.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // from_chars would take the second sign
  }
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "1.5x" is refused, as are empty text and values out of range
  // such as "1e999".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars takes no sign for an unsigned number, so only digits remain to be checked.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With only digits left, overflow is what can still fail: 18446744073709551616, one past the
  // 64-bit maximum, is refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zun
