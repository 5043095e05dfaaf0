#pragma once

// How a text field takes its input: an optional length limit, whether it hides what is typed
// (secure) or only shows it (read-only), and the kind of content it expects, which chooses the
// input method's purpose and hints.

#include <cstdint>

#include <zun_core/tree_interface.hpp>

namespace zun_core::tree {

struct TextFieldOptions {
  bool has_maximum = false;
  std::uint32_t maximum = 0;  // in characters, with has_maximum
  bool secure = false;
  bool read_only = false;
  std::uint8_t content_type = 0;  // 0 to 11: free text, name, e-mail, URL, phone, digits, ...
  friend bool operator==(const TextFieldOptions&, const TextFieldOptions&) = default;
};

}  // namespace zun_core::tree
