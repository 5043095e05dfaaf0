// The rules for object paths and for interface, member and bus names.

#include <zun_platform_linux/dbus.hpp>

namespace zun_platform_linux::dbus {

namespace {

bool is_name_char(char c, bool dash) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         (dash && c == '-');
}
bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

// Two or more non-empty elements separated by "."; `dash` allows "-", `digit_first` lets an
// element begin with a digit.
bool is_dotted_name(std::string_view text, bool dash, bool digit_first) noexcept {
  std::size_t elements = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // For the last element no dot is found and the rest of the text is taken. After a trailing
    // dot, as in "a.b.", that rest is empty and the name is refused, as is "a..b".
    const std::string_view element =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (element.empty()) return false;
    if (!digit_first && is_digit(element[0])) return false;
    for (char c : element) {
      if (!is_name_char(c, dash)) return false;
    }
    ++elements;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return elements >= 2;
}

}  // namespace

// Accepts "/" and paths such as "/a/b_1"; refuses "", "a/b", "/a/" and "/a//b".
bool is_valid_object_path(std::string_view text) noexcept {
  if (text.empty() || text[0] != '/') return false;
  // The root is the one path that may end in a slash, so it is settled before the next test.
  if (text.size() == 1) return true;
  if (text.back() == '/') return false;
  // Index 0 is known to be a slash, so "//a" already fails at index 1.
  char previous = '/';
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/') {
      if (previous == '/') return false;
    } else if (!is_name_char(c, false)) {
      return false;
    }
    previous = c;
  }
  return true;
}

// The answer also holds for error names, which follow the same rule. "-" is refused, and so is an
// element that begins with a digit.
bool is_valid_interface_name(std::string_view text) noexcept {
  return text.size() <= 255 && is_dotted_name(text, false, false);
}

// A member is a single element: a dot is refused like any other character outside letters, digits
// and "_".
bool is_valid_member_name(std::string_view text) noexcept {
  if (text.empty() || text.size() > 255 || is_digit(text[0])) return false;
  for (char c : text) {
    if (!is_name_char(c, false)) return false;
  }
  return true;
}

bool is_valid_bus_name(std::string_view text) noexcept {
  if (text.empty() || text.size() > 255) return false;
  // Unique names such as ":1.42" may have elements that begin with a digit; other bus names may
  // not. The colon is cut off before the elements are tested but counts towards the 255 bytes.
  if (text[0] == ':') return is_dotted_name(text.substr(1), true, true);
  return is_dotted_name(text, true, false);
}

}  // namespace zun_platform_linux::dbus
