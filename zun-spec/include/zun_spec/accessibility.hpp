#pragma once

// The accessibility record of a node: what assistive technologies are told about it. Updates are
// records of the same shape in which only the fields to change are set; merge_from layers them
// over the node's record (explicit settings over derived ones).

#include <cstdint>
#include <optional>
#include <string>

namespace zun_spec {

// Tri-state bytes.
inline constexpr std::uint8_t kTriFalse = 0;
inline constexpr std::uint8_t kTriTrue = 1;
inline constexpr std::uint8_t kTriUnset = 2;

// What a node is to assistive technologies; None leaves the toolkit's own role.
enum class AccessibilityRole : std::uint8_t {
  None = 0,
  Button = 1,
  Toggle = 2,
  Slider = 3,
  TextInput = 4,
  Heading = 5,  // with a heading level
  Image = 6,
  Meter = 7,
  Group = 8,
  Tree = 9,
  TreeItem = 10,
  Tab = 11,
  TabList = 12,
};

struct Accessibility {
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> value_text;
  std::optional<std::string> identifier;
  // The role and, for a heading, its level: set together, None meaning unset.
  AccessibilityRole role = AccessibilityRole::None;
  std::uint8_t heading_level = 0;
  bool hidden = false;  // hidden from assistive technologies
  bool modal = false;   // the node's content is all there is to perceive while it shows
  std::uint8_t expanded = kTriUnset;
  std::uint8_t selected = kTriUnset;

  // Overlays the update: texts it sets (copied), its role and level when it sets a role, its
  // flags (combined with or, so a flag once set stays set), tri-states other than unset.
  static void merge_from(Accessibility& record, const Accessibility& update);

  friend bool operator==(const Accessibility&, const Accessibility&) = default;
};

}  // namespace zun_spec
