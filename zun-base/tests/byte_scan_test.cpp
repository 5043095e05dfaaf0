#include <string>

#include <gtest/gtest.h>

#include <zun/byte_scan.hpp>

namespace {

namespace bytes = zun::bytes;

// Stops at controls, quotes and bytes of 0x80 and above, as the JSON reader's scan does.
std::size_t first_stop(std::string_view text, std::size_t from = 0) {
  return bytes::find_stop(
      text, from,
      [](std::uint64_t w) {
        return bytes::below_lanes(w, 0x20) | bytes::equal_lanes(w, '"') | bytes::high_lanes(w);
      },
      [](unsigned char c) { return c < 0x20 || c == '"' || c >= 0x80; });
}

// Every stop byte at every offset of a text longer than two words, in a word and in the tail,
// and bytes next to the stops in value ("!" beside '"', 0x20 beside 0x1F, 0x7F beside 0x80).
TEST(ByteScan, FindsTheFirstStopAtEveryOffset) {
  for (const char stop : {'\0', '\x1f', '"', '\x80', '\xff'}) {
    for (std::size_t at = 0; at < 21; ++at) {
      std::string text(21, 'a');
      text[at] = stop;
      if (at + 1 < text.size()) text[at + 1] = '"';  // a later stop does not count
      EXPECT_EQ(first_stop(text), at) << static_cast<int>(stop) << " at " << at;
      EXPECT_EQ(first_stop(text, at + 1), at + 1 < text.size() ? at + 1 : text.size());
    }
  }
  EXPECT_EQ(first_stop(std::string(21, '!')), 21u);
  EXPECT_EQ(first_stop(std::string(19, ' ') + "\x7f"), 20u);
  EXPECT_EQ(first_stop(""), 0u);
  EXPECT_EQ(first_stop("abc", 3), 3u);
}

}  // namespace
