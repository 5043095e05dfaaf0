// Memory sizes.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <zun/json.hpp>
#include <zun/text.hpp>
#include <zun_script_protocol/memory_size.hpp>

namespace zun_script_protocol {

namespace {

using u128 = unsigned __int128;

struct Unit {
  std::string_view name;
  std::uint64_t factor;
};
// Names are lowercase because unit_factor lowers its input before comparing. The empty name makes
// a bare number a count of bytes; "kb" is 1000 while "kib" is 1024.
constexpr std::array<Unit, 14> kUnits{{
    {"", 1},
    {"b", 1},
    {"k", 1000},
    {"kb", 1000},
    {"m", 1000000},
    {"mb", 1000000},
    {"g", 1000000000},
    {"gb", 1000000000},
    {"t", 1000000000000},
    {"tb", 1000000000000},
    {"kib", std::uint64_t{1} << 10},
    {"mib", std::uint64_t{1} << 20},
    {"gib", std::uint64_t{1} << 30},
    {"tib", std::uint64_t{1} << 40},
}};

std::optional<std::uint64_t> unit_factor(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const Unit& unit : kUnits)
    if (unit.name == lowered) return unit.factor;
  return std::nullopt;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// value = value * 10 + digit, none on overflow.
bool push_digit(u128& value, char digit) {
  constexpr u128 kMax = ~u128{0};
  // The limit is rearranged so that the test itself cannot overflow: value * 10 + digit fits
  // exactly when value is at most (kMax - digit) / 10, rounded down.
  if (value > (kMax - static_cast<unsigned>(digit - '0')) / 10) return false;
  value = value * 10 + static_cast<unsigned>(digit - '0');
  return true;
}

}  // namespace

// Uses integers throughout, so no size is rounded. For "1.5kb" the digits give total 15 and scale
// 10; 15 * 1000 / 10 is 1500 bytes.
std::optional<std::uint64_t> parse_memory_size(std::string_view text) {
  text = zun::utf8::trim_white_space(text);
  std::size_t number_end = 0;
  // A sign ends the scan at once, so "-1" leaves "-1" to be looked up as a unit and is refused.
  while (number_end < text.size() && (is_digit(text[number_end]) || text[number_end] == '.'))
    ++number_end;
  std::string_view number = text.substr(0, number_end);
  std::optional<std::uint64_t> factor =
      unit_factor(zun::utf8::trim_white_space(text.substr(number_end)));
  if (!factor) return std::nullopt;

  std::size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  // These three checks refuse ".5", "5." and "1.2.3"; in the last, the split at the first point
  // leaves "2.3" as the fraction.
  if (whole.empty()) return std::nullopt;
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  if (fraction.find('.') != std::string_view::npos) return std::nullopt;

  u128 scale = 1;
  u128 total = 0;
  for (char c : whole)
    if (!push_digit(total, c)) return std::nullopt;
  for (char c : fraction) {
    if (!push_digit(total, c)) return std::nullopt;
    if (scale > ~u128{0} / 10) return std::nullopt;
    scale *= 10;
  }
  // The test for zero keeps the division defined; "0gb" goes on and gives 0.
  if (total != 0 && *factor > ~u128{0} / total) return std::nullopt;
  u128 product = total * *factor;
  // Only whole bytes are accepted. "1.0005k" has total 10005 and scale 10000, so the product
  // 10005000 leaves a remainder of 5000 and is refused.
  if (product % scale != 0) return std::nullopt;
  u128 bytes = product / scale;
  // "16777216tib" is 2^24 * 2^40 = 2^64, one more than the result type holds.
  if (bytes > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

// A non-negative JSON integer is taken as bytes directly and a string goes through
// parse_memory_size. Anything else, a negative integer included, gets the kind fault.
zun::Result<std::uint64_t, zun::json::Error> read_memory_size(const zun::json::Value& value) {
  if (const std::uint64_t* u = std::get_if<std::uint64_t>(&value.data)) return zun::Ok(*u);
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value.data); i && *i >= 0)
    return zun::Ok(static_cast<std::uint64_t>(*i));
  const std::string* text = value.string();
  if (!text) return zun::Err(zun::json::Error{std::string(kMemorySizeKindFault), value.position});
  std::optional<std::uint64_t> bytes = parse_memory_size(*text);
  if (!bytes) return zun::Err(zun::json::Error{std::string(kMemorySizeFault), value.position});
  return zun::Ok(*bytes);
}

}  // namespace zun_script_protocol
