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

}  // namespace
