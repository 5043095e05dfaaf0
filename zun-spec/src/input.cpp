// Key names.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include <zun/text.hpp>
#include <zun_spec/input.hpp>

namespace zun_spec {
namespace {

struct NamedKey {
  std::string_view name;
  Key::Tag tag;
};

constexpr std::array<NamedKey, 14> kNamedKeys{{
    {"ArrowLeft", Key::kArrowLeft},
    {"ArrowRight", Key::kArrowRight},
    {"ArrowUp", Key::kArrowUp},
    {"ArrowDown", Key::kArrowDown},
    {"Enter", Key::kEnter},
    {"Tab", Key::kTab},
    {"Escape", Key::kEscape},
    {"Backspace", Key::kBackspace},
    {"Delete", Key::kDelete},
    {"Home", Key::kHome},
    {"End", Key::kEnd},
    {"PageUp", Key::kPageUp},
    {"PageDown", Key::kPageDown},
    {"Insert", Key::kInsert},
}};

// The number of "F<number>" when it is 1..12: decimal digits after an optional "+".
std::optional<std::uint32_t> function_key_number(std::string_view name) {
  if (!name.starts_with('F')) return std::nullopt;
  std::string_view digits = name.substr(1);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // "F" alone ends here and can still become the character F in key_from_name. Only one plus is
  // dropped, so "F++1" fails on the second.
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A digit run too large for 32 bits is reported through ec and refused. Leading zeros pass, so
  // "F05" gives 5.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (n < 1 || n > 12) return std::nullopt;
  return n;
}

}  // namespace

// Tries the fixed names, then "Space", then function keys, and last a single character. Names
// match exactly, including case.
std::optional<Key> key_from_name(std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) return Key{k.tag, 0};
  }
  if (name == "Space") return Key{Key::kCharacter, U' '};
  if (std::optional<std::uint32_t> n = function_key_number(name)) return Key{Key::kFunction, *n};
  std::size_t len = 0;
  const std::optional<char32_t> c = zun::utf8::decode(name, 0, len);
  // The one decoded character must use up the whole name: "a" is a key, while "ab" or "F13" leaves
  // bytes over and gives none.
  if (c && len == name.size()) return Key{Key::kCharacter, static_cast<std::uint32_t>(*c)};
  return std::nullopt;
}

// Takes a character code, not a digit's value: 55 gives "7". The view points into static storage,
// so it stays valid after the call.
std::optional<std::string_view> digit_key_name(std::uint32_t code) {
  static constexpr std::string_view kDigits = "0123456789";
  if (code < '0' || code > '9') return std::nullopt;
  return kDigits.substr(code - '0', 1);
}

}  // namespace zun_spec
