// Calendar dates and clock times.

#include <fmt/core.h>

#include <zun_spec/calendar.hpp>

namespace zun_spec {
namespace {

bool is_leap(std::int32_t year) noexcept {
  // Century years are leap years only when 400 divides them: 2000 is, 1900 is not.
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(std::int32_t year, std::uint8_t month) noexcept {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<Date> Date::new_checked(std::int32_t year, std::uint8_t month,
                                      std::uint8_t day) noexcept {
  // The month is tested first; the short circuit keeps a bad one away from days_in_month.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  return Date(year, month, day);
}

std::string Date::fmt_iso() const {
  return fmt::format("{:04}-{:02}-{:02}", year_, month_, day_);
}

Time Time::from_seconds(std::int64_t seconds) noexcept {
  // The remainder takes the sign of the dividend, so times before midnight need the added day: -1
  // becomes 86399, which is 23:59:59.
  std::int64_t s = seconds % 86400;
  if (s < 0) s += 86400;
  return Time{static_cast<std::uint8_t>(s / 3600), static_cast<std::uint8_t>(s / 60 % 60),
              static_cast<std::uint8_t>(s % 60)};
}

std::string Time::fmt(bool with_seconds) const {
  if (with_seconds) return fmt::format("{:02}:{:02}:{:02}", hour, minute, second);
  return fmt::format("{:02}:{:02}", hour, minute);
}

}  // namespace zun_spec
