// DATETIME: reading ISO texts and epoch seconds, writing dates and times with ICU.

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <fmt/core.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <zun/text.hpp>
#include <zun_localization/format.hpp>

namespace zun_localization {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counting the year from March puts the leap day last, so the day offsets of the months before
  // it don't depend on leap years. January and February therefore belong to the previous year. For
  // 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097 + 135080 -
  // 719468 gives 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are first moved down by 399. Year -1 then
  // gives era -1 and yoe 399, and yoe stays within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // The same downward rounding for days: z = -1 gives era -1 and doe 146096, the last day of a
  // 400-year cycle.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of a
  // cycle: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March = 0, so 10 and 11 are January and February, and the next line
  // gives those two back to the following calendar year. Day 59 comes out as 1970-03-01.
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool is_leap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1..12, because it indexes the table. FluentDateTime::write checks that
  // before it calls.
  return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// Exactly `n` decimal digits.
std::optional<unsigned> fixed_digits(std::string_view s, std::size_t n) {
  // The exact length keeps out short and padded forms, and the digit test keeps out signs and
  // spaces. Callers ask for 2 or 4 digits, so v cannot overflow.
  if (s.size() != n) return std::nullopt;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// Empty parts are kept, so "2024--05" gives three parts and the empty one later fails in
// fixed_digits. The parts are views into the input and are valid only as long as its characters
// are.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The loop runs one step past the last character to push the final part. The size test comes
  // before s[i], so nothing is read beyond the end.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::optional<IsoDate> parse_date(std::string_view s) {
  std::vector<std::string_view> p = split(s, '-');
  // A leading minus makes a fourth, empty part, so texts with negative years are refused.
  if (p.size() != 3) return std::nullopt;
  auto y = fixed_digits(p[0], 4);
  auto m = fixed_digits(p[1], 2);
  auto d = fixed_digits(p[2], 2);
  // The optionals are tested before they are dereferenced. The day is checked against 31 whatever
  // the month: "2024-02-31" is read here, and write later puts it out as plain text.
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
  return IsoDate{static_cast<std::int32_t>(*y), static_cast<std::uint8_t>(*m),
                 static_cast<std::uint8_t>(*d)};
}

std::optional<TimeOfDay> parse_time(std::string_view s) {
  std::vector<std::string_view> p = split(s, ':');
  if (p.size() != 2 && p.size() != 3) return std::nullopt;
  auto h = fixed_digits(p[0], 2);
  auto m = fixed_digits(p[1], 2);
  // Missing seconds count as 0, so "14:30" is 14:30:00. A third part that is present must be two
  // digits: "14:30:" and "14:30:00Z" are both refused.
  std::optional<unsigned> sec = p.size() == 3 ? fixed_digits(p[2], 2) : std::optional<unsigned>(0);
  if (!h || !m || !sec || *h >= 24 || *m >= 60 || *sec >= 60) return std::nullopt;
  return TimeOfDay{static_cast<std::uint8_t>(*h), static_cast<std::uint8_t>(*m),
                   static_cast<std::uint8_t>(*sec)};
}

// Both readers set at least one of the two parts on success. An absent part means the input didn't
// give it, which datetime_function turns into the style None.
struct Fields {
  std::optional<IsoDate> date;
  std::optional<TimeOfDay> time;
};

std::optional<Fields> read_text(std::string_view raw) {
  // Trimming comes first, since a space left at the front would be taken for the separator between
  // date and time.
  std::string_view s = zun::utf8::trim_white_space(raw);
  std::size_t split_at = s.find_first_of("T ");
  if (split_at != std::string_view::npos) {
    auto date = parse_date(s.substr(0, split_at));
    auto time = parse_time(s.substr(split_at + 1));
    // Once there is a separator both halves must parse; a good date with a bad time is refused as
    // a whole.
    if (!date || !time) return std::nullopt;
    return Fields{date, time};
  }
  // With no separator, a hyphen marks a date and anything else is tried as a time.
  if (s.find('-') != std::string_view::npos) {
    auto date = parse_date(s);
    if (!date) return std::nullopt;
    return Fields{date, std::nullopt};
  }
  auto time = parse_time(s);
  if (!time) return std::nullopt;
  return Fields{std::nullopt, time};
}

std::optional<Fields> read_seconds(double seconds) {
  // NaN and infinities have no calendar day, so they are refused before the integer conversion.
  if (!std::isfinite(seconds)) return std::nullopt;
  std::int64_t s = zun::sat_cast<std::int64_t>(seconds);
  std::int64_t days = s / 86400;
  std::int64_t rem = s % 86400;
  // The remainder takes the sign of s, so times before 1970 borrow a day. For s = -1, days goes
  // from 0 to -1 and rem from -1 to 86399, which is 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  std::int64_t y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civil_from_days(days, y, m, d);
  // Seconds near the 64-bit limits lie hundreds of millions of years away: past what a date's
  // year can hold, such a value is not a date we can show.
  if (y < INT32_MIN || y > INT32_MAX) return std::nullopt;
  // The narrowing casts lose nothing: the year was checked just above, and rem is 0..86399, so the
  // hour is at most 23. A rem of 3661 gives 01:01:01.
  return Fields{
      IsoDate{static_cast<std::int32_t>(y), static_cast<std::uint8_t>(m),
              static_cast<std::uint8_t>(d)},
      TimeOfDay{static_cast<std::uint8_t>(rem / 3600), static_cast<std::uint8_t>(rem / 60 % 60),
                static_cast<std::uint8_t>(rem % 60)}};
}

const char* style_name(DateTimeStyle s) {
  switch (s) {
    case DateTimeStyle::Long:
      return "long";
    case DateTimeStyle::Medium:
      return "medium";
    case DateTimeStyle::Short:
      return "short";
    case DateTimeStyle::None:
      break;
  }
  return "none";
}

icu::DateFormat::EStyle icu_date_style(DateTimeStyle s) {
  // None would end up as short here, so DateTimeMemo::get calls this only for a date that is
  // shown.
  return s == DateTimeStyle::Long     ? icu::DateFormat::kLong
         : s == DateTimeStyle::Medium ? icu::DateFormat::kMedium
                                      : icu::DateFormat::kShort;
}

// Long and medium show hours, minutes and seconds; short hours and minutes. ICU's own long time
// would add a zone, which a zone-less value must not show.
icu::DateFormat::EStyle icu_time_style(DateTimeStyle s) {
  return s == DateTimeStyle::Short ? icu::DateFormat::kShort : icu::DateFormat::kMedium;
}

// ICU keeps dates within about 5.8 million years of 1970.
constexpr double kMaxIcuMillis = 1.8e17;
// Lies below -kMaxIcuMillis, so a date that passes the range check in write falls after the
// switch-over and follows Gregorian rules.
constexpr double kEarliestIcuMillis = -1.84e17;

// The bundle's ICU date-time formatters, one per pair of styles, made on first need. A pair
// that ICU cannot make is remembered as null.
struct DateTimeMemo {
  explicit DateTimeMemo(const FluentBundle& bundle) {
    UErrorCode status = U_ZERO_ERROR;
    locale = icu::Locale::forLanguageTag(bundle.locale().to_string(), status);
    // If the language tag doesn't convert, get returns null and write falls back to the plain
    // ISO-like text.
    usable = U_SUCCESS(status) && !locale.isBogus();
  }

  // The memo keeps ownership of the returned formatter. At least one style should differ from
  // None: with both None the last branch would still make a time formatter, and write returns
  // before that can happen.
  icu::DateFormat* get(DateTimeStyle date_style, DateTimeStyle time_style) {
    if (!usable) return nullptr;
    auto key = std::make_pair(date_style, time_style);
    auto it = formats.find(key);
    if (it != formats.end()) return it->second.get();
    std::unique_ptr<icu::DateFormat> f;
    if (date_style != DateTimeStyle::None && time_style != DateTimeStyle::None) {
      f.reset(icu::DateFormat::createDateTimeInstance(icu_date_style(date_style),
                                                      icu_time_style(time_style), locale));
    } else if (date_style != DateTimeStyle::None) {
      f.reset(icu::DateFormat::createDateInstance(icu_date_style(date_style), locale));
    } else {
      f.reset(icu::DateFormat::createTimeInstance(icu_time_style(time_style), locale));
    }
    if (f) {
      // The fields are shown as given: the Gregorian calendar without the Julian switch-over
      // (the proleptic calendar the fields are counted in), and UTC, so that no zone or summer
      // time shifts them.
      std::unique_ptr<icu::Calendar> calendar(f->getCalendar()->clone());
      // The cast gives null when the locale's calendar isn't derived from the Gregorian one. Such
      // a calendar has no switch-over to move and is kept as it is.
      if (auto* greg = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) {
        UErrorCode status = U_ZERO_ERROR;
        greg->setGregorianChange(kEarliestIcuMillis, status);
      }
      // The calendar goes in before the time zone, because the formatter keeps its zone in its
      // calendar; the other way round, the clone would bring back the old zone. Both calls take
      // ownership, hence release().
      f->adoptCalendar(calendar.release());
      f->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    }
    return formats.emplace(key, std::move(f)).first->second.get();
  }

  icu::Locale locale;
  bool usable = false;
  std::map<std::pair<DateTimeStyle, DateTimeStyle>, std::unique_ptr<icu::DateFormat>> formats;
};

}  // namespace

std::unique_ptr<CustomValue> FluentDateTime::duplicate() const {
  return std::make_unique<FluentDateTime>(*this);
}

void FluentDateTime::write_plain(std::string& out) const {
  out += fallback_datetime_text(*this);
}

void FluentDateTime::write(std::string& out, const FluentBundle& bundle) const {
  // Shown parts: the date when its style is not none, the time likewise; a part the value does
  // not have is written as its ISO zero (1970-01-01, 00:00:00).
  const bool show_date = date_style != DateTimeStyle::None;
  const bool show_time = time_style != DateTimeStyle::None;
  // With both parts hidden there is nothing to ask ICU for, so the value's own parts are written
  // plainly instead of an empty text.
  if (!show_date && !show_time) {
    write_plain(out);
    return;
  }
  IsoDate d = date.value_or(IsoDate{});
  TimeOfDay t = time.value_or(TimeOfDay{});
  // The month test must stay ahead of days_in_month, which indexes a table with it. Values such as
  // 2023-02-29 go out as given rather than rolling over to 1 March.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 59) {
    write_plain(out);
    return;
  }
  // Milliseconds since 1970 as if the fields were UTC, matching the formatter's zone. 1970-01-02
  // 01:00:00 gives 86400000 + 3600000 = 90000000.
  const double millis = static_cast<double>(days_from_civil(d.year, d.month, d.day)) * 86400000.0 +
                        (t.hour * 3600.0 + t.minute * 60.0 + t.second) * 1000.0;
  icu::DateFormat* f = bundle.memo<DateTimeMemo>().get(
      show_date ? date_style : DateTimeStyle::None, show_time ? time_style : DateTimeStyle::None);
  if (!f || std::fabs(millis) > kMaxIcuMillis) {
    write_plain(out);
    return;
  }
  icu::UnicodeString text;
  f->format(millis, text);
  // Appends to out, so text already written there stays.
  text.toUTF8String(out);
}

bool FluentDateTime::equals(const CustomValue& other) const {
  // A custom value of another type gives a null cast and so compares unequal.
  auto* o = dynamic_cast<const FluentDateTime*>(&other);
  return o && *this == *o;
}

std::string FluentDateTime::debug_string() const {
  std::string date_text = date
                              ? fmt::format("{:04}-{:02}-{:02}", date->year, date->month, date->day)
                              : std::string("none");
  std::string time_text =
      time ? fmt::format("{:02}:{:02}:{:02}", time->hour, time->minute, time->second)
           : std::string("none");
  return fmt::format("FluentDateTime {{ date: {}, time: {}, date_style: {}, time_style: {} }}",
                     date_text, time_text, style_name(date_style), style_name(time_style));
}

// Needs no bundle and checks no ranges, so it can serve as the fallback for impossible dates. A
// value with neither part gives an empty string.
std::string fallback_datetime_text(const FluentDateTime& v) {
  std::string out;
  if (v.date) {
    const std::int32_t y = v.date->year;
    // Widened to 64 bits before negating, as the smallest 32-bit year has no positive counterpart.
    // Padding the magnitude apart from the sign writes year -44 as "-0044".
    const std::uint64_t mag = y < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(y))
                                    : static_cast<std::uint64_t>(y);
    out += fmt::format("{}{:04}-{:02}-{:02}", y < 0 ? "-" : "", mag, v.date->month, v.date->day);
  }
  if (v.time) {
    if (!out.empty()) out.push_back(' ');
    out += fmt::format("{:02}:{:02}", v.time->hour, v.time->minute);
    // Zero seconds are left out: 14:30:00 is written "14:30", and 14:30:05 in full.
    if (v.time->second != 0) out += fmt::format(":{:02}", v.time->second);
  }
  return out;
}

// An absent option, a non-string and an unknown word all give nullopt, which lets
// datetime_function apply its default. The word "none" is a real answer and hides the part.
// Matching is case-sensitive, and "full" is treated as long.
std::optional<DateTimeStyle> datetime_style_option(const FluentArgs& named, std::string_view name) {
  const FluentValue* v = named.get(name);
  if (!v || !v->is_string()) return std::nullopt;
  std::string_view s = v->string_view();
  if (s == "full" || s == "long") return DateTimeStyle::Long;
  if (s == "medium") return DateTimeStyle::Medium;
  if (s == "short") return DateTimeStyle::Short;
  if (s == "none") return DateTimeStyle::None;
  return std::nullopt;
}

FluentValue datetime_function(std::span<const FluentValue> positional, const FluentArgs& named) {
  if (positional.empty()) return FluentValue::error();
  const FluentValue& arg = positional[0];
  std::optional<Fields> fields;
  if (arg.is_string()) {
    fields = read_text(arg.string_view());
  } else if (arg.is_number()) {
    fields = read_seconds(arg.number().value);
  }
  // Text that can't be read, non-finite numbers and other kinds of value are handed back
  // unchanged, not turned into an error.
  if (!fields) return arg;
  auto value = std::make_unique<FluentDateTime>();
  value->date = fields->date;
  value->time = fields->time;
  // A part the input lacks gets None whatever the options say; otherwise write would show its zero
  // value. "2024-05-01" without options gets a medium date and no time.
  value->date_style =
      !fields->date ? DateTimeStyle::None
                    : datetime_style_option(named, "dateStyle").value_or(DateTimeStyle::Medium);
  value->time_style =
      !fields->time ? DateTimeStyle::None
                    : datetime_style_option(named, "timeStyle").value_or(DateTimeStyle::Short);
  return FluentValue(std::unique_ptr<CustomValue>(std::move(value)));
}

}  // namespace zun_localization
