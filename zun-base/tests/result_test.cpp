/*
 * Pins down how Result carries either a value or an error, using a small digit parser as the
 * source of both. Reading the side that is not held panics with a fixed message.
 */
#include <memory>
#include <string>

#include <zun/result.hpp>
#include <zun/testing.hpp>

namespace {

zun::Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return zun::Err(std::string("not a digit"));
  // Digit characters are consecutive, so '7' - '0' gives 7.
  return zun::Ok(c - '0');
}

TEST(Result, HoldsValueOrError) {
  auto good = parse_digit('7');
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 7);
  EXPECT_PANIC((void)good.error(), "zun: error() called on a Result that holds a value");

  auto bad = parse_digit('x');
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "not a digit");
  EXPECT_EQ(bad.value_or(-1), -1);
  EXPECT_PANIC((void)bad.value(), "zun: value() called on a Result that holds an error");
}

TEST(Result, MapTransformsOnlyValues) {
  auto twice = [](int v) { return v * 2; };
  EXPECT_EQ(parse_digit('4').map(twice).value(), 8);
  // The error passes through map unchanged and twice is not applied.
  EXPECT_EQ(parse_digit('-').map(twice).error(), "not a digit");

  int seen = 0;
  // A callable that returns nothing turns the result into Result<void>, which still reports
  // success.
  zun::Result<void, std::string> done = parse_digit('3').map([&](int v) { seen = v; });
  EXPECT_TRUE(done.ok());
  EXPECT_EQ(seen, 3);
}

TEST(Result, MoveOnlyValuesAndVoid) {
  zun::Result<std::unique_ptr<int>, int> r = zun::Ok(std::make_unique<int>(5));
  // The move lets value() hand over the pointer, as unique_ptr cannot be copied.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 5);

  zun::Result<void, std::string> ok = zun::Ok();
  zun::Result<void, std::string> err = zun::Err(std::string("Save"));
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(err.error(), "Save");
  EXPECT_NE(ok, err);
  EXPECT_PANIC(err.value(), "zun: value() called on a Result that holds an error");
}

}  // namespace
