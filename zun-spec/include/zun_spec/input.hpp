#pragma once

// Key and pointer event records shared by the toolkit's input code, the framework's events and
// the automation host.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zun_spec {

// A key: a character (tag 0, by its Unicode scalar value) or one of the named keys, tagged 1 to
// 15 in this order; function keys carry their number 1..12.
struct Key {
  enum Tag : std::uint8_t {
    kCharacter = 0,
    kArrowLeft = 1,
    kArrowRight = 2,
    kArrowUp = 3,
    kArrowDown = 4,
    kEnter = 5,
    kTab = 6,
    kEscape = 7,
    kBackspace = 8,
    kDelete = 9,
    kHome = 10,
    kEnd = 11,
    kPageUp = 12,
    kPageDown = 13,
    kInsert = 14,
    kFunction = 15,
  };
  Tag tag = kCharacter;
  std::uint32_t value = 0;  // the character, or the function key's number
  friend bool operator==(const Key&, const Key&) = default;
};

struct Modifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool meta = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// Phase 2 means released.
struct KeyEvent {
  std::optional<std::string> text;
  Key key;
  Modifiers modifiers;
  std::uint8_t phase = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct PointerEvent {
  double x = 0.0;
  double y = 0.0;
  std::uint32_t buttons = 0;
  Modifiers modifiers;
  double pressure = 1.0;  // 0..1
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;
};

}  // namespace zun_spec
