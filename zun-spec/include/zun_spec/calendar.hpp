#pragma once

// Calendar dates and clock times as the date and time pickers hand them over.

#include <cstdint>
#include <optional>
#include <string>

namespace zun_spec {

// A day of the proleptic Gregorian calendar; valid by construction.
class Date {
 public:
  // The date when the month is 1..12 and the day lies within that month (February has 29 days
  // in years divisible by 4 but not by 100, and in years divisible by 400); none otherwise.
  static std::optional<Date> new_checked(std::int32_t year, std::uint8_t month,
                                         std::uint8_t day) noexcept;

  std::int32_t year() const noexcept { return year_; }
  std::uint8_t month() const noexcept { return month_; }
  std::uint8_t day() const noexcept { return day_; }

  // "YYYY-MM-DD", zero-filled ("0033-01-05").
  std::string fmt_iso() const;

  friend bool operator==(const Date&, const Date&) = default;

 private:
  Date(std::int32_t year, std::uint8_t month, std::uint8_t day) noexcept
      : year_(year), month_(month), day_(day) {}

  std::int32_t year_;
  std::uint8_t month_;
  std::uint8_t day_;
};

// A time of day.
struct Time {
  std::uint8_t hour = 0;  // 0..23
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  // The time of day the seconds reach, counted from midnight and wrapped into one day (so -1 is
  // 23:59:59 and 86400 is 00:00:00).
  static Time from_seconds(std::int64_t seconds) noexcept;

  // "HH:MM:SS", or "HH:MM" without seconds.
  std::string fmt(bool with_seconds) const;

  friend bool operator==(const Time&, const Time&) = default;
};

}  // namespace zun_spec
