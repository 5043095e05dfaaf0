#pragma once

// Numbers and dates inside messages. Every bundle of a catalog set carries the number formatter
// hook, which writes every number a message outputs in the conventions of the bundle's language,
// and the functions NUMBER (a number with formatting options) and DATETIME (a date and time read
// from an ISO text or from seconds since 1970, with a date style and a time style). Digits,
// separators, month names and patterns come from ICU for the bundle's formatting locale; the
// placement of the percent sign and the plain forms used where ICU cannot write are our own.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <zun_localization/fluent.hpp>

namespace zun_localization {

// Installs the number formatter hook, then registers "NUMBER" and then "DATETIME".
void install_formatting(FluentBundle& bundle);

// The hook: for a number value appends its text and answers true; any other value is left to
// the formatter (false).
//
// The number is rounded on its exact decimal digits (half to even): with a significant-digit
// option by significant digits, else to the fraction digits asked for (at most 3 by default, none
// by default for percent), padded to the minimum fraction and integer digits, and written with
// ICU's digits, separators and grouping for the bundle's locale. Percent style multiplies by 100
// and places the sign by `percent_affixes`. NaN and the infinities are written in plain form.
bool number_formatter(const FluentValue& value, const FluentBundle& bundle, std::string& out);

// The text of a number as above; `icu` false writes the plain form instead of asking ICU (what
// happens when no ICU formatter can be made for the locale).
std::string format_number(const FluentNumber& number, const FluentBundle& bundle, bool icu = true);

// The plain form: the shortest decimal of the value (times 100 in percent style), with zeros
// appended up to the minimum fraction digits; "NaN", "inf" and "-inf" as words.
std::string plain_number_text(const FluentNumber& number);

// The prefix and suffix of a percentage for a language tag and the formatted number text.
std::pair<std::string, std::string> percent_affixes(std::string_view language_tag,
                                                    std::string_view number_text);

// "NUMBER": the first positional argument as a number (a number keeps its options, a text is
// parsed as a decimal), with the named options merged over its options; the error value for
// anything else or no argument.
FluentValue number_function(std::span<const FluentValue> positional, const FluentArgs& named);

// --- date and time ---

enum class DateTimeStyle : std::uint8_t { Long, Medium, Short, None };

struct IsoDate {
  std::int32_t year = 1970;
  std::uint8_t month = 1;  // 1 to 12
  std::uint8_t day = 1;    // number within the month, 1 to 31
  friend bool operator==(const IsoDate&, const IsoDate&) = default;
};

struct TimeOfDay {
  std::uint8_t hour = 0;    // 0 to 23
  std::uint8_t minute = 0;  // 0 to 59
  std::uint8_t second = 0;  // 0 to 59
  friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

// The value DATETIME makes: a date, a time or both, with the styles to write them in. There is no
// time zone: the fields are shown as they are.
class FluentDateTime final : public CustomValue {
 public:
  FluentDateTime() = default;
  FluentDateTime(std::optional<IsoDate> date, std::optional<TimeOfDay> time,
                 DateTimeStyle date_style, DateTimeStyle time_style)
      : date(date), time(time), date_style(date_style), time_style(time_style) {}

  std::optional<IsoDate> date;
  std::optional<TimeOfDay> time;
  DateTimeStyle date_style = DateTimeStyle::None;
  DateTimeStyle time_style = DateTimeStyle::None;

  std::unique_ptr<CustomValue> duplicate() const override;
  // With ICU for the bundle's language; the plain form where ICU cannot write the value.
  void write(std::string& out, const FluentBundle& bundle) const override;
  void write_plain(std::string& out) const override;
  bool equals(const CustomValue& other) const override;
  std::string debug_string() const override;

  friend bool operator==(const FluentDateTime& a, const FluentDateTime& b) {
    return a.date == b.date && a.time == b.time && a.date_style == b.date_style &&
           a.time_style == b.time_style;
  }
};

// "DATETIME": an ISO date-time text ("2024-03-05T14:07:09", "2024-03-05", "14:07") or a number
// of seconds since 1970-01-01 00:00:00 to a FluentDateTime with the "dateStyle" and "timeStyle"
// options; an argument it cannot read comes back unchanged, no argument gives the error value.
FluentValue datetime_function(std::span<const FluentValue> positional, const FluentArgs& named);

// A named style option: "full" or "long", "medium", "short", "none"; none for anything else.
std::optional<DateTimeStyle> datetime_style_option(const FluentArgs& named, std::string_view name);

// The plain form: "2024-03-05", "14:07", "2024-03-05 14:07:09" (seconds only when not 0).
std::string fallback_datetime_text(const FluentDateTime& value);

}  // namespace zun_localization
