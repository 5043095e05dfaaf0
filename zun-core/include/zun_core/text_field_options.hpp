#pragma once

// How a text field takes its input: an optional length limit, whether it hides what is typed
// (secure) or only shows it (read-only), and the kind of content it expects, which chooses the
// input method's purpose and hints.

#include <cstdint>

#include <zun_core/tree_interface.hpp>

namespace zun_core::tree {

// What a field holds, as the form declares it; the numbers are the kinds' indexes.
enum class TextContentType : std::uint8_t {
  FreeText = 0,
  Name = 1,
  Email = 2,
  Url = 3,
  Phone = 4,
  Digits = 5,
  Number = 6,
  Username = 7,
  Password = 8,
  NewPassword = 9,
  OneTimeCode = 10,
  Unspecified = 11,
};

struct TextFieldOptions {
  bool has_maximum = false;
  std::uint32_t maximum = 0;  // in characters, with has_maximum
  bool secure = false;
  bool read_only = false;
  TextContentType content_type = TextContentType::FreeText;
  friend bool operator==(const TextFieldOptions&, const TextFieldOptions&) = default;
};

}  // namespace zun_core::tree
