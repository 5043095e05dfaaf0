#pragma once

// Key and pointer event records shared by the toolkit's input code, the framework's events and
// the automation host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The key a name stands for, compared exactly: "ArrowLeft" .. "Insert" as in Key's tags,
// "Space" for U+0020, "F1" .. "F12" (the number may carry a "+" and leading zeros: "F05", "F+3"),
// and any other name of exactly one character for that character ("a", "+", "F"). None for the
// empty name and anything else ("enter", "Up", "F13").
std::optional<Key> key_from_name(std::string_view name);
// The same over borrowed text and over an owned text that it consumes.
inline std::optional<Key> key_from_name_str(std::string_view name) {
  return key_from_name(name);
}
inline std::optional<Key> key_from_name_string(std::string name) {
  return key_from_name(name);
}

// "0" .. "9" for the ASCII digit codes, none for any other code.
std::optional<std::string_view> digit_key_name(std::uint32_t code);

enum class KeyPhase : std::uint8_t { kPressed = 0, kRepeated = 1, kReleased = 2 };

struct KeyEvent {
  std::optional<std::string> text;  // what the key types; a release types nothing
  Key key;
  Modifiers modifiers;
  KeyPhase phase = KeyPhase::kPressed;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;

  // The event in the given phase; a released key carries no text.
  KeyEvent with_phase(KeyPhase new_phase) const& { return KeyEvent(*this).with_phase(new_phase); }
  KeyEvent with_phase(KeyPhase new_phase) && {
    phase = new_phase;
    if (phase == KeyPhase::kReleased) text.reset();
    return std::move(*this);
  }
};

struct PointerEvent {
  double x = 0.0;
  double y = 0.0;
  std::uint32_t buttons = 0;
  Modifiers modifiers;
  double pressure = 1.0;  // 0..1
  friend bool operator==(const PointerEvent&, const PointerEvent&) = default;

  // The event with the pressure clamped to 0..1. A reading that is not a number counts as a
  // device without a pressure axis, 1.
  PointerEvent with_pressure(double new_pressure) const {
    PointerEvent e = *this;
    e.pressure = new_pressure != new_pressure ? 1.0
                 : new_pressure < 0.0         ? 0.0
                 : new_pressure > 1.0         ? 1.0
                                              : new_pressure;
    return e;
  }
};

}  // namespace zun_spec
