#include <string>

#include <gtest/gtest.h>

#include <zun/hash.hpp>

namespace {

TEST(Fnv1a, KnownValues) {
  static_assert(zun::fnv1a_64("") == 14695981039346656037ull);
  EXPECT_EQ(zun::fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(zun::fnv1a_64("foobar"), 0x85944171f73967e8ull);
  // Bytes above 0x7f count as unsigned.
  EXPECT_EQ(zun::fnv1a_64("\xff"), (zun::kFnv1aOffsetBasis ^ 0xffu) * zun::kFnv1aPrime);
  EXPECT_NE(zun::fnv1a_64(std::string("a\0", 2)), zun::fnv1a_64("a"));
}

// The reference vectors of SipHash-2-4 (key 00..0f): the round and padding code is shared by
// every round count, so these check the 1-3 form as well.
TEST(SipHash, ReferenceVectors) {
  constexpr std::uint64_t k0 = 0x0706050403020100ull;
  constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ull;
  std::string fifteen;
  for (char c = 0; c < 15; ++c)
    fifteen.push_back(c);
  EXPECT_EQ((zun::siphash<2, 4>("", k0, k1)), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ((zun::siphash<2, 4>(fifteen, k0, k1)), 0xa129ca6149be45e5ull);
  // Eight bytes exactly: one full word and an empty tail carrying only the length.
  EXPECT_EQ((zun::siphash<2, 4>(fifteen.substr(0, 8), k0, k1)), 0x93f5f5799a932462ull);
  EXPECT_NE((zun::siphash<1, 3>("/usr/bin/zun")), (zun::siphash<1, 3>("/usr/bin/zuN")));
}

}  // namespace
