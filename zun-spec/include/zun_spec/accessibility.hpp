#pragma once

// The accessibility record of a node: what assistive technologies are told about it. Updates are
// records of the same shape in which only the fields to change are set.

#include <cstdint>
#include <optional>
#include <string>

namespace zun_spec {

// Tri-state bytes.
inline constexpr std::uint8_t kTriFalse = 0;
inline constexpr std::uint8_t kTriTrue = 1;
inline constexpr std::uint8_t kTriUnset = 2;

struct Accessibility {
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value_text;
  std::optional<std::string> identifier;
  std::uint8_t flags = 0;
  std::uint8_t traits = 0;
  std::uint8_t expanded = kTriUnset;
  std::uint8_t selected = kTriUnset;

  // Overlays every field that is set in the update: present texts, non-zero flag bytes and
  // tri-states other than unset.
  static void merge_from(Accessibility& record, const Accessibility& update);

  friend bool operator==(const Accessibility&, const Accessibility&) = default;
};

}  // namespace zun_spec
