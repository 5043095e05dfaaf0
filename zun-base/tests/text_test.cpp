/*
 * Checks the text helpers of zun: saturating number casts, debug quoting, percent decoding, UTF-8
 * handling, and decimal formatting and parsing. Most tests walk a table of inputs and expected
 * results and print the failing entry. Malformed input is expected to give a defined result, such
 * as an escape, a replacement character, unchanged text or an empty optional.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include <zun/text.hpp>

namespace {

// A plain conversion of an out-of-range double to an integer is undefined behaviour in C++. Here
// NaN becomes 0, other values are truncated toward zero, and whatever lies outside the target's
// range becomes its nearest limit.
TEST(SatCast, DefinedForEveryDouble) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(zun::sat_cast<int>(std::nan("")), 0);
  EXPECT_EQ(zun::sat_cast<int>(2.9), 2);
  EXPECT_EQ(zun::sat_cast<int>(-2.9), -2);
  EXPECT_EQ(zun::sat_cast<int>(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(zun::sat_cast<int>(-inf), std::numeric_limits<int>::min());
  EXPECT_EQ(zun::sat_cast<std::uint32_t>(-1.0), 0u);
  EXPECT_EQ(zun::sat_cast<std::uint32_t>(4294967295.0), 4294967295u);
  // 4294967296 is 2^32, one past the largest uint32_t; it has to stop at the maximum and not wrap
  // to 0.
  EXPECT_EQ(zun::sat_cast<std::uint32_t>(4294967296.0), 4294967295u);
  // 2^63 is the first double beyond int64's range; the one below it converts exactly.
  EXPECT_EQ(zun::sat_cast<std::int64_t>(9223372036854775808.0),
            std::numeric_limits<std::int64_t>::max());
  // Doubles just below 2^63 are 1024 apart, so this is 2^63 - 1024, which must not be clamped.
  EXPECT_EQ(zun::sat_cast<std::int64_t>(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(zun::sat_cast<std::uint64_t>(inf), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(zun::sat_cast<std::uint8_t>(255.5), 255);
  EXPECT_EQ(zun::sat_cast<std::uint8_t>(256.0), 255);
}

TEST(DebugQuote, EscapesTable) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string_view("nul\0x", 5), R"("nul\0x")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},                                   // C1 control
      {"caf\xc3\xa9 \xe2\x9c\x93", "\"caf\xc3\xa9 \xe2\x9c\x93\""},  // printable stays
      {"bad\xff\xc3", R"("bad\x{ff}\x{c3}")"},                       // not UTF-8
  };
  for (const Case& c : cases)
    EXPECT_EQ(zun::debug_quote(c.in), c.out) << c.out;
}

TEST(PercentDecode, TwoHexDigitsMakeAByteAndAnyOtherPercentStays) {
  // A percent sign without two hex digits is copied and decoding goes on: in "%20%zz%41" the first
  // and last groups become a space and "A", and "%zz" stays. Expected values are std::string so
  // that a decoded zero byte can be compared.
  const std::pair<const char*, std::string> cases[] = {
      {"%2f%2Fa", "//a"}, {"%ZZ", "%ZZ"},         {"a%2", "a%2"},
      {"a%", "a%"},       {"%20%zz%41", " %zzA"}, {"%00x", std::string("\0x", 2)},
  };
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(zun::percent_decode_bytes(text), bytes) << text;
}

TEST(Utf8, ValidityAndBoundaries) {
  struct Case {
    std::string_view in;
    bool valid;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it: "\xa9"
  // directly followed by "89" would be read as one escape.
  const Case cases[] = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa9", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xe2\x9c", false},          // truncated
      {"\x80", false},              // lone continuation
      // Long ASCII runs are skipped by words: faults just after, inside and at the end of one.
      {"0123456789abcdef\x80", false},
      {"01234567\xc3\xa9"
       "89abcdefgh",
       true},
      {"0123456789abcde\xe2\x9c", false},
      {"0123456\xf0\x9f\x98\x80"
       "0123456789",
       true},
      {"0123456789abcdef0123456789\xed\xa0\x80xyz", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zun::utf8::is_valid(c.in), c.valid) << zun::debug_quote(c.in);

  std::string_view s = "WARN\xc3\xa9";
  // The two-byte character occupies offsets 4 and 5 of six bytes. Offset 4 starts it, 5 falls
  // inside it, the end counts as a boundary, and anything past the end does not.
  EXPECT_TRUE(zun::utf8::is_char_boundary(s, 4));
  EXPECT_FALSE(zun::utf8::is_char_boundary(s, 5));
  EXPECT_TRUE(zun::utf8::is_char_boundary(s, s.size()));
  EXPECT_FALSE(zun::utf8::is_char_boundary(s, s.size() + 1));

  std::string out;
  // One character for each encoded length, from one to four bytes; append adds to what out already
  // holds.
  for (char32_t c : {U'a', U'\u00e9', U'\u2713', U'\U0001F600'})
    zun::utf8::append(out, c);
  EXPECT_EQ(out, "a\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80");
}

TEST(Utf8, LossyReplacesEachBadByteAndKeepsTheRest) {
  // U+FFFD takes three bytes in UTF-8, so the result can be longer than the input: two bad bytes
  // become six.
  const std::string replacement = "\xef\xbf\xbd";
  EXPECT_EQ(zun::utf8::lossy("notes \xc3\xa9.md"), "notes \xc3\xa9.md");
  // A lone continuation byte, a truncated sequence and an overlong form: one U+FFFD per byte.
  EXPECT_EQ(zun::utf8::lossy("a\x80"
                             "b"),
            "a" + replacement + "b");
  EXPECT_EQ(zun::utf8::lossy("\xe2\x9c"), replacement + replacement);
  EXPECT_EQ(zun::utf8::lossy("\xc0\xaf/"), replacement + replacement + "/");
  EXPECT_EQ(zun::utf8::lossy(""), "");
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Trimming works on whole characters at both ends and stops at the first one that is not white
  // space. In "Edit\x80 " only the final space goes, and inner spaces as in "a b" are kept.
  const Case cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"  Edit ", "Edit"},
      // no-break space, ideographic space, line separator, next line
      {"\xc2\xa0\xe3\x80\x80"
       "Edit\xe2\x80\xa8\xc2\x85",
       "Edit"},
      // zero width space (not White_Space) and a stray continuation byte stay
      {"\xe2\x80\x8b"
       "Edit\x80 ",
       "\xe2\x80\x8b"
       "Edit\x80"},
      {"a b", "a b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zun::utf8::trim_white_space(c.in), c.out) << zun::debug_quote(c.in);
  // U+2007 is a non-breaking space but still has the White_Space property; the zero width space
  // U+200B lacks it.
  EXPECT_TRUE(zun::utf8::is_white_space(U'\u2007'));
  EXPECT_FALSE(zun::utf8::is_white_space(U'\u200b'));
}

TEST(ShortestDecimal, ReadsBackAndNeverUsesAnExponent) {
  EXPECT_EQ(zun::shortest_decimal(12.0), "12");
  EXPECT_EQ(zun::shortest_decimal(0.5), "0.5");
  EXPECT_EQ(zun::shortest_decimal(1e-7), "0.0000001");
  // The extremes fit: 309 integral digits, and the smallest denormal's 324 decimals.
  EXPECT_EQ(zun::shortest_decimal(std::numeric_limits<double>::max()).size(), 309u);
  // 327 is the minus sign, "0", the point and 324 decimals.
  EXPECT_EQ(zun::shortest_decimal(-std::numeric_limits<double>::denorm_min()).size(), 327u);
}

TEST(ParseDecimal, WholeTextsInTheStandardForm) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    std::optional<double> value;
  };
  // The whole text must be a number with at most one sign; surrounding spaces, hex and a decimal
  // comma are refused. "1e400" exceeds the range of double and gives no value, whereas infinity
  // has to be spelled out.
  for (const Case& c : {Case{"2", 2.0},
                        Case{"+1.5", 1.5},
                        Case{"-0.25", -0.25},
                        Case{".5", 0.5},
                        Case{"5.", 5.0},
                        Case{"1e3", 1000.0},
                        Case{"2E-1", 0.2},
                        Case{"inf", inf},
                        Case{"+Infinity", inf},
                        Case{"-INF", -inf},
                        Case{"", std::nullopt},
                        Case{"+", std::nullopt},
                        Case{"+-2", std::nullopt},
                        Case{"++2", std::nullopt},
                        Case{"--2", std::nullopt},
                        Case{" 2", std::nullopt},
                        Case{"2 ", std::nullopt},
                        Case{"2x", std::nullopt},
                        Case{"0x10", std::nullopt},
                        Case{"1,5", std::nullopt},
                        Case{"1e400", std::nullopt}}) {
    EXPECT_EQ(zun::parse_decimal(c.text), c.value) << c.text;
  }
  // NaN compares unequal to itself, so it cannot be an entry in the table above.
  const std::optional<double> nan = zun::parse_decimal("nan");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(Text, UnsignedDecimalsAreDigitsAfterOnePlus) {
  // 18446744073709551615 is 2^64 - 1; one more gives no value instead of wrapping to 0. Leading
  // zeros do not mean octal, and a minus sign is refused.
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"0", 0},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {" 1", std::nullopt},
      {"1,2", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(zun::parse_unsigned_decimal(text), value) << text;
}

}  // namespace
