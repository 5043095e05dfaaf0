/*
 * Checks the input records: names parsed into keys, digit codes turned into names, and the with_
 * methods of key and pointer events. Those methods return a changed copy, so the tests also look
 * at fields that must carry over. Parsing is strict, and a name that does not fit exactly yields
 * no key.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <zun_spec/input.hpp>

namespace zun_spec {
namespace {

TEST(KeyNames, NamesParseIntoKeys) {
  auto character = [](char32_t c) { return Key{Key::kCharacter, static_cast<std::uint32_t>(c)}; };
  auto function = [](std::uint32_t n) { return Key{Key::kFunction, n}; };
  struct Case {
    std::string name;
    std::optional<Key> key;
  };
  // A single character is a key of its own, so "F" is the letter, while F followed by a number is
  // a function key. The number may have leading zeros or one plus sign but must lie between 1 and
  // 12: "F0012" is 12, "F13" is nothing.
  const Case cases[] = {
      {"Enter", Key{Key::kEnter, 0}},
      {"ArrowUp", Key{Key::kArrowUp, 0}},
      {"ArrowLeft", Key{Key::kArrowLeft, 0}},
      {"Insert", Key{Key::kInsert, 0}},
      {"PageDown", Key{Key::kPageDown, 0}},
      {"Space", character(U' ')},
      {"a", character(U'a')},
      {"+", character(U'+')},
      {"\xc3\xa9", character(U'\u00e9')},  // one character of two bytes
      {"F", character(U'F')},
      {"F1", function(1)},
      {"F12", function(12)},
      {"F05", function(5)},
      {"F+3", function(3)},
      {"F0012", function(12)},
      // Not keys: case matters, no aliases, out of range, signs and junk.
      {"", std::nullopt},
      {"enter", std::nullopt},
      {"Up", std::nullopt},
      {"space", std::nullopt},
      {"F0", std::nullopt},
      {"F13", std::nullopt},
      {"F-1", std::nullopt},
      {"F+", std::nullopt},
      {"F++3", std::nullopt},
      {"F 3", std::nullopt},
      {"F99999999999", std::nullopt},
      {"ab", std::nullopt},
      {"\xc3", std::nullopt},  // a truncated character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three entry points must agree on each name, including the ones that are rejected.
    EXPECT_EQ(key_from_name(c.name), c.key);
    EXPECT_EQ(key_from_name_str(c.name), c.key);
    EXPECT_EQ(key_from_name_string(c.name), c.key);
  }
}

TEST(KeyNames, DigitNamesCoverTheAsciiDigitsOnly) {
  for (std::uint32_t code = '0'; code <= '9'; ++code)
    EXPECT_EQ(digit_key_name(code), std::string(1, static_cast<char>(code)));
  // The codes just below '0' and just above '9' guard the range ends. 0x130 has the low byte 0x30,
  // which is '0', so it would pass if the code were cut to eight bits.
  for (std::uint32_t code : {std::uint32_t{'0' - 1}, std::uint32_t{'9' + 1}, std::uint32_t{0},
                             std::uint32_t{0x0660} /* Arabic-Indic zero */, std::uint32_t{0x130}})
    EXPECT_EQ(digit_key_name(code), std::nullopt) << code;
}

TEST(InputRecords, AReleasedKeyDropsItsTextAndPressureStaysInRange) {
  const KeyEvent pressed{"a", Key{Key::kCharacter, 'a'}, Modifiers{.shift = true}};
  // A release produces no text, so only this phase clears it; key and modifiers stay because the
  // receiver still has to know what was let go.
  const KeyEvent released = pressed.with_phase(KeyPhase::kReleased);
  EXPECT_EQ(released.phase, KeyPhase::kReleased);
  EXPECT_EQ(released.text, std::nullopt);
  EXPECT_EQ(released.key, pressed.key);
  EXPECT_TRUE(released.modifiers.shift);
  EXPECT_EQ(pressed.text, "a");  // the original is untouched
  // Called on a temporary copy here, where the call above used a const object; a repeat keeps its
  // text.
  const KeyEvent repeated = KeyEvent(pressed).with_phase(KeyPhase::kRepeated);
  EXPECT_EQ(repeated.text, "a");
  EXPECT_EQ(repeated.phase, KeyPhase::kRepeated);

  PointerEvent pointer;
  pointer.x = 3;
  pointer.buttons = 1;
  struct Case {
    double in, stored;
  };
  // Values are clamped to 0 to 1, infinity included. NaN fails every comparison, so its result
  // depends on how the clamp is written; it has to be stored as full pressure, 1.0.
  for (const Case& c :
       {Case{1.7, 1.0}, Case{-0.2, 0.0}, Case{0.25, 0.25}, Case{1.0, 1.0},
        Case{-std::numeric_limits<double>::infinity(), 0.0}, Case{std::nan(""), 1.0}}) {
    const PointerEvent e = pointer.with_pressure(c.in);
    EXPECT_EQ(e.pressure, c.stored) << c.in;
    EXPECT_EQ(e.x, 3);
    EXPECT_EQ(e.buttons, 1u);
  }
}

}  // namespace
}  // namespace zun_spec
