/*
 * Checks encoding against known texts and by a round trip over all byte values, then the lenient
 * and the refused forms of decoding. Malformed text gives none, which keeps it apart from a valid
 * empty result.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_spec/base64.hpp>

namespace {

using zun_spec::base64_decode;
using zun_spec::base64_encode;

std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("A"), "QQ==");
  EXPECT_EQ(base64_encode("AB"), "QUI=");
  EXPECT_EQ(base64_encode("ABC"), "QUJD");
  // The length is given because a plain literal would end at the NUL.
  EXPECT_EQ(base64_encode(std::string("\xff\xfe\x00\x01", 4)), "//4AAQ==");
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<std::uint8_t>(i);
  std::string text = base64_encode(all);
  // 256 bytes are 85 groups of three and one byte over, so 86 groups of four characters: 344.
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(base64_decode(text), all);
}

TEST(Base64, DecodesValidTextWithOrWithoutPaddingAndBlanks) {
  struct Case {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"", ""},       {"QQ", "A"},     {"QQ==", "A"},         {"QUI", "AB"},
      {"QUI=", "AB"}, {"QUJD", "ABC"}, {" Q\tQ=\r\n= ", "A"}, {"QUJD\nQUJD", "ABCABC"},
      {"QR==", "A"},  // unused bits of the last character are dropped unchecked
  };
  for (const Case& c : cases)
    EXPECT_EQ(base64_decode(c.text), bytes(c.decoded)) << c.text;
}

TEST(Base64, RefusesMalformedText) {
  // Padding, if present, must complete its group of four, and a single leftover character carries
  // only 6 bits, too few for a byte.
  for (const char* bad :
       {"QQ=", "Q", "Q===", "QQ==QQ", "QQ=Q", "Q!Q=", "QUJD=", "QUJD====", "QQ===", "=",
        "==", "====", "QU-D", "QUJDQ", "QUJD Q==", "QUJDQUJDQUJD!UJD", "QUJDQUJDQUJDQ"}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
