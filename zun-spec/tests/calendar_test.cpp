/*
 * Checks that dates are validated by the Gregorian leap year rule and printed in ISO form, and
 * that any count of seconds becomes a time of day.
 */
#include <cstdint>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include <zun_spec/calendar.hpp>

namespace zun_spec {
namespace {

TEST(Calendar, DatesAreCheckedAndWrittenInIsoForm) {
  struct Case {
    std::int32_t year;
    std::uint8_t month;
    std::uint8_t day;
    bool valid;
  };
  // 1900 divides by 100 but not by 400, so it has no 29 February; 2000 has one.
  const Case cases[] = {
      {1900, 2, 29, false}, {2000, 2, 29, true},  {2024, 2, 29, true}, {2023, 2, 29, false},
      {2023, 2, 28, true},  {2024, 13, 1, false}, {2024, 0, 1, false}, {2024, 1, 0, false},
      {2024, 1, 31, true},  {2024, 4, 31, false}, {2024, 4, 30, true}, {2024, 12, 31, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Date::new_checked(c.year, c.month, c.day).has_value(), c.valid)
        << c.year << "-" << int(c.month) << "-" << int(c.day);

  // Years are padded to four digits but not cut.
  EXPECT_EQ(Date::new_checked(33, 1, 5)->fmt_iso(), "0033-01-05");
  EXPECT_EQ(Date::new_checked(2024, 12, 31)->fmt_iso(), "2024-12-31");
  EXPECT_EQ(Date::new_checked(12345, 6, 7)->fmt_iso(), "12345-06-07");
  const Date d = *Date::new_checked(2000, 2, 29);
  EXPECT_EQ(d.year(), 2000);
  EXPECT_EQ(d.month(), 2);
  EXPECT_EQ(d.day(), 29);
}

TEST(Calendar, TimesWrapIntoOneDay) {
  struct Case {
    std::int64_t seconds;
    const char* with_seconds;
    const char* without;
  };
  // Negative counts wrap backwards: -86401 lands on 86399, the last second of a day. The smallest
  // int64 leaves a remainder of -55808; adding 86400 gives 30592 s, which is 08:29:52.
  const Case cases[] = {
      {0, "00:00:00", "00:00"},
      {-1, "23:59:59", "23:59"},
      {86400, "00:00:00", "00:00"},
      {3600 * 13 + 60 * 7 + 9, "13:07:09", "13:07"},
      {-86401, "23:59:59", "23:59"},
      {std::numeric_limits<std::int64_t>::min(), "08:29:52", "08:29"},
  };
  for (const Case& c : cases) {
    const Time t = Time::from_seconds(c.seconds);
    EXPECT_EQ(t.fmt(true), c.with_seconds) << c.seconds;
    EXPECT_EQ(t.fmt(false), c.without) << c.seconds;
  }
}

}  // namespace
}  // namespace zun_spec
