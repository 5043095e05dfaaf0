#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <zun_localization/format.hpp>

#include "test_support.hpp"

namespace zun_localization {
namespace {

using testing::kFsi;
using testing::kPdi;
using testing::ScopedEnv;

const FluentBundle& bundle_for(std::string_view tag) {
  static std::map<std::string, std::unique_ptr<FluentBundle>, std::less<>> bundles;
  auto it = bundles.find(tag);
  if (it == bundles.end()) {
    auto b = std::make_unique<FluentBundle>(*LanguageIdentifier::parse(tag));
    install_formatting(*b);
    it = bundles.emplace(std::string(tag), std::move(b)).first;
  }
  return *it->second;
}

FluentNumber number(double v, std::function<void(FluentNumberOptions&)> set = nullptr) {
  FluentNumber n{v, {}};
  if (set) set(n.options);
  return n;
}

TEST(NumberWriting, RoundsExactDecimalsAndPadsByTheOptions) {
  using O = FluentNumberOptions;
  struct Case {
    const char* tag;
    FluentNumber n;
    const char* expected;
  };
  const Case cases[] = {
      {"en", number(1234.5678), "1,234.568"},
      {"en", number(1234.5678, [](O& o) { o.use_grouping = false; }), "1234.568"},
      {"en", number(2.5, [](O& o) { o.maximum_fraction_digits = 0; }), "2"},
      {"en", number(3.5, [](O& o) { o.maximum_fraction_digits = 0; }), "4"},
      {"en", number(0.125, [](O& o) { o.maximum_fraction_digits = 2; }), "0.12"},
      {"en", number(0.135, [](O& o) { o.maximum_fraction_digits = 2; }), "0.14"},
      {"en", number(0.1 + 0.2), "0.3"},
      {"en", number(5, [](O& o) { o.minimum_fraction_digits = 2; }), "5.00"},
      {"en",
       number(1.2345,
              [](O& o) {
                o.maximum_fraction_digits = 1;
                o.minimum_fraction_digits = 3;
              }),
       "1.200"},
      {"en", number(1.5, [](O& o) { o.minimum_significant_digits = 4; }), "1.500"},
      {"en", number(98765, [](O& o) { o.maximum_significant_digits = 2; }), "99,000"},
      {"en", number(99999, [](O& o) { o.maximum_significant_digits = 2; }), "100,000"},
      {"en", number(0.0012345, [](O& o) { o.maximum_significant_digits = 3; }), "0.00123"},
      {"en", number(12.5, [](O& o) { o.maximum_significant_digits = 0; }), "10"},
      {"en", number(0, [](O& o) { o.minimum_significant_digits = 3; }), "0.00"},
      {"en",
       number(1.23456,
              [](O& o) {
                o.maximum_significant_digits = 2;
                o.maximum_fraction_digits = 4;  // ignored beside significant digits
              }),
       "1.2"},
      {"en", number(5, [](O& o) { o.minimum_integer_digits = 3; }), "005"},
      {"en",
       number(5,
              [](O& o) {
                o.minimum_integer_digits = 40;
                o.use_grouping = false;
              }),
       "000000000000000000005"},
      {"en",
       number(0.1,
              [](O& o) {
                o.maximum_fraction_digits = 50;
                o.minimum_fraction_digits = 50;
              }),
       "0.10000000000000000000"},
      {"en", number(1e-25, [](O& o) { o.maximum_fraction_digits = 50; }), "0"},
      {"en", number(-1234.5), "-1,234.5"},
      {"en", number(1e21), "1,000,000,000,000,000,000,000"},
      {"en", number(std::nan("")), "NaN"},
      {"en", number(-std::numeric_limits<double>::infinity()), "-inf"},
      {"en", number(5, [](O& o) { o.style = NumberStyle::Currency; }), "5"},
      {"de", number(-1234.5), "-1.234,5"},
      {"fr", number(1234.5), "1\u202F234,5"},
      // Percent: times 100, no fraction digits by default, the sign placed by language.
      {"en", number(0.256, [](O& o) { o.style = NumberStyle::Percent; }), "26%"},
      {"en",
       number(0.2567,
              [](O& o) {
                o.style = NumberStyle::Percent;
                o.maximum_fraction_digits = 1;
              }),
       "25.7%"},
      {"en", number(0.07, [](O& o) { o.style = NumberStyle::Percent; }), "7%"},
      {"fr", number(0.256, [](O& o) { o.style = NumberStyle::Percent; }), "26\u202F%"},
      {"tr", number(0.256, [](O& o) { o.style = NumberStyle::Percent; }), "%26"},
      {"eu", number(0.256, [](O& o) { o.style = NumberStyle::Percent; }), "%\u00A026"},
      {"de", number(0.256, [](O& o) { o.style = NumberStyle::Percent; }), "26\u00A0%"},
      {"de-CH", number(0.256, [](O& o) { o.style = NumberStyle::Percent; }), "26%"},
      {"ar", number(0.256, [](O& o) { o.style = NumberStyle::Percent; }), "\u0662\u0666\u066A"},
      {"en", number(std::nan(""), [](O& o) { o.style = NumberStyle::Percent; }), "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.n, bundle_for(c.tag)), c.expected)
        << c.tag << " " << c.n.value << " expected " << c.expected;
  }
}

TEST(NumberWriting, PlainFormServesWhenIcuCannot) {
  using O = FluentNumberOptions;
  struct Case {
    FluentNumber n;
    const char* expected;
  };
  const Case cases[] = {
      {number(1234.5678), "1234.5678"},
      {number(3), "3"},
      {number(-1.5), "-1.5"},
      {number(5, [](O& o) { o.minimum_fraction_digits = 2; }), "5.00"},
      {number(2.5, [](O& o) { o.minimum_fraction_digits = 3; }), "2.500"},
      {number(0.25, [](O& o) { o.style = NumberStyle::Percent; }), "25%"},
      {number(0.07, [](O& o) { o.style = NumberStyle::Percent; }), "7%"},
      {number(std::numeric_limits<double>::infinity()), "inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.n, bundle_for("en"), false), c.expected) << c.expected;
  }
}

TEST(NumberWriting, PercentAffixesFollowTheLanguageTable) {
  struct Case {
    const char* tag;
    const char* number;
    const char* prefix;
    const char* suffix;
  };
  const Case cases[] = {
      {"en", "26", "", "%"},
      {"fr", "26", "", "\u202F%"},
      {"fr_FR", "26", "", "\u202F%"},
      {"fr-CH", "26", "", "%"},
      {"fr-Latn-CH", "26", "", "\u202F%"},  // the region must be the next subtag
      {"de", "26", "", "\u00A0%"},
      {"de-LI", "26", "", "%"},
      {"sv", "26", "", "\u00A0%"},
      {"nb-NO", "26", "", "\u00A0%"},
      {"tr-TR", "26", "%", ""},
      {"eu", "26", "%\u00A0", ""},
      {"FR", "26", "", "%"},  // languages compare exactly, in lower case
      {"eng", "26", "", "%"},
      {"", "26", "", "%"},
      {"de", "\u0662\u0666", "", "\u066A"},  // Arabic-Indic digits win over the language
  };
  for (const Case& c : cases) {
    auto [prefix, suffix] = percent_affixes(c.tag, c.number);
    EXPECT_EQ(prefix, c.prefix) << c.tag;
    EXPECT_EQ(suffix, c.suffix) << c.tag;
  }
}

// A bundle of one message formatted with one argument.
std::string format_message(std::string_view source, const FluentValue& arg,
                           std::string_view tag = "en") {
  FluentBundle b(*LanguageIdentifier::parse(tag));
  install_formatting(b);
  ParseResult r = parse_ftl(source);
  EXPECT_TRUE(r.errors.empty()) << source;
  (void)b.add_resource(std::move(r.resource));
  FluentArgs args;
  args.set("v", arg);
  return b.format_pattern(*b.message("m")->value, &args);
}

TEST(NumberFunction, ReadsNumbersAndTextsAndMergesOptions) {
  struct Case {
    const char* source;
    FluentValue arg;
    const char* expected;
  };
  // Numbers past the range of a float read as the nearest one: an infinity or zero.
  const std::string huge = "1" + std::string(400, '0');
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string select_huge = "m = { " + huge + " ->\n  [0] zero\n *[other] other\n}\n";
  const std::string select_minus_huge = "m = { -" + huge + " ->\n  [0] zero\n *[other] other\n}\n";
  const std::string select_tiny = "m = { " + tiny + " ->\n  [0] zero\n *[other] other\n}\n";
  const std::string write_huge = "m = { " + huge + " } { -" + huge + " }";
  const Case cases[] = {
      {"m = { NUMBER($v) }", FluentValue::string(huge), "inf"},
      {"m = { NUMBER($v) }", FluentValue::string("-" + huge), "-inf"},
      {"m = { NUMBER($v) }", FluentValue::string("1e400"), "inf"},
      {"m = { NUMBER($v) }", FluentValue::string(tiny), "0"},
      {"m = { NUMBER($v) }", FluentValue::string("-1e-400"), "-0"},
      {"m = { NUMBER($v) }", FluentValue::string("0.001e-99999999999999999999"), "0"},
      {"m = { NUMBER($v) }", FluentValue::string("0.001e99999999999999999999"), "inf"},
      {select_huge.c_str(), FluentValue(), "other"},
      {select_minus_huge.c_str(), FluentValue(), "other"},
      {select_tiny.c_str(), FluentValue(), "zero"},
      {write_huge.c_str(), FluentValue(), "\u2068inf\u2069 \u2068-inf\u2069"},
      {"m = { NUMBER($v) }", FluentValue::string("12.50"), "12.5"},
      {"m = { NUMBER($v) }", FluentValue::string("1e3"), "1,000"},
      {"m = { NUMBER($v) }", FluentValue::string("+5"), "5"},
      {"m = { NUMBER($v) }", FluentValue::string("-.5"), "-0.5"},
      {"m = { NUMBER($v) }", FluentValue::string("abc"), "{NUMBER()}"},
      {"m = { NUMBER($v) }", FluentValue::string(" 5"), "{NUMBER()}"},
      {"m = { NUMBER($v) }", FluentValue::string("5e"), "{NUMBER()}"},
      {"m = { NUMBER($v) }", FluentValue(), "{NUMBER()}"},
      {"m = { NUMBER($v, minimumFractionDigits: 2) }", FluentValue(1.0), "1.00"},
      {"m = { NUMBER($v, minimumFractionDigits: \"2\") }", FluentValue(1.0), "1"},
      {"m = { NUMBER($v, maximumFractionDigits: -1) }", FluentValue(2.5), "2"},
      {"m = { NUMBER($v, maximumFractionDigits: 1.9) }", FluentValue(2.25), "2.2"},
      {"m = { NUMBER($v, style: \"percent\") }", FluentValue(0.5), "50%"},
      {"m = { NUMBER($v, style: 5) }", FluentValue(0.5), "0.5"},
      {"m = { NUMBER($v, useGrouping: \"false\") }", FluentValue(12345.0), "12345"},
      {"m = { NUMBER($v, useGrouping: \"no\") }", FluentValue(12345.0), "12,345"},
      {"m = { NUMBER($v, minimumFractionDigits: 2) } and { NUMBER($v) }", FluentValue(1.0),
       "\u20681.00\u2069 and \u20681\u2069"},
      {"m = { NUMBER(NUMBER($v, minimumFractionDigits: 2), maximumFractionDigits: 2) }",
       FluentValue(1.0), "1.00"},  // a number keeps its options
      {"m = { 1.50 }", FluentValue(), "1.50"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_message(c.source, c.arg), c.expected) << c.source;
  }
}

FluentDateTime dt(std::optional<IsoDate> d, std::optional<TimeOfDay> t, DateTimeStyle ds,
                  DateTimeStyle ts) {
  return FluentDateTime(d, t, ds, ts);
}

// DATETIME of one argument with options; none when the argument came back unchanged.
std::optional<FluentDateTime> datetime_of(const FluentValue& arg, const FluentArgs& options = {}) {
  FluentValue positional[] = {arg};
  FluentValue r = datetime_function(positional, options);
  if (r == arg) return std::nullopt;
  const auto* v = dynamic_cast<const FluentDateTime*>(r.custom());
  if (!v) return std::nullopt;
  return *v;
}

TEST(DateTimeFunction, ReadsIsoTextsAndEpochSeconds) {
  constexpr auto M = DateTimeStyle::Medium;
  constexpr auto S = DateTimeStyle::Short;
  constexpr auto N = DateTimeStyle::None;
  struct Case {
    FluentValue arg;
    std::optional<FluentDateTime> expected;
  };
  const Case cases[] = {
      {FluentValue::string("2024-03-05T14:07:09"),
       dt(IsoDate{2024, 3, 5}, TimeOfDay{14, 7, 9}, M, S)},
      {FluentValue::string(" 2024-03-05 "), dt(IsoDate{2024, 3, 5}, std::nullopt, M, N)},
      {FluentValue::string("\u00A02024-03-05\u3000"), dt(IsoDate{2024, 3, 5}, std::nullopt, M, N)},
      {FluentValue::string("14:07"), dt(std::nullopt, TimeOfDay{14, 7, 0}, N, S)},
      {FluentValue::string("2024-03-05 14:07"), dt(IsoDate{2024, 3, 5}, TimeOfDay{14, 7, 0}, M, S)},
      {FluentValue::string("2023-02-30"), dt(IsoDate{2023, 2, 30}, std::nullopt, M, N)},
      {FluentValue::string("2024-03-05T14:07:09Z"), std::nullopt},
      {FluentValue::string("2024-3-5"), std::nullopt},
      {FluentValue::string("2024-13-01"), std::nullopt},
      {FluentValue::string("2024-00-10"), std::nullopt},
      {FluentValue::string("2024-01-32"), std::nullopt},
      {FluentValue::string("24:00"), std::nullopt},
      {FluentValue::string("12:60"), std::nullopt},
      {FluentValue::string("12:00:60"), std::nullopt},
      {FluentValue::string("12:00:00:00"), std::nullopt},
      {FluentValue::string("12:00:00.5"), std::nullopt},
      {FluentValue::string("2024-03-05T"), std::nullopt},
      {FluentValue::string(""), std::nullopt},
      {FluentValue(0.0), dt(IsoDate{1970, 1, 1}, TimeOfDay{0, 0, 0}, M, S)},
      {FluentValue(-1.0), dt(IsoDate{1969, 12, 31}, TimeOfDay{23, 59, 59}, M, S)},
      {FluentValue(86400.9), dt(IsoDate{1970, 1, 2}, TimeOfDay{0, 0, 0}, M, S)},
      {FluentValue(-86400.5), dt(IsoDate{1969, 12, 31}, TimeOfDay{0, 0, 0}, M, S)},
      {FluentValue(951782400.0), dt(IsoDate{2000, 2, 29}, TimeOfDay{0, 0, 0}, M, S)},
      {FluentValue(std::nan("")), std::nullopt},
      {FluentValue(std::numeric_limits<double>::infinity()), std::nullopt},
      {FluentValue(1e300), std::nullopt},  // past what a year can hold
  };
  for (const Case& c : cases) {
    std::optional<FluentDateTime> got = datetime_of(c.arg);
    std::string label =
        c.arg.is_string() ? std::string(c.arg.string_view()) : std::to_string(c.arg.number().value);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << label;
    if (got) {
      EXPECT_EQ(*got, *c.expected) << label << ": " << got->debug_string();
    }
  }
  FluentValue none[] = {FluentValue()};
  EXPECT_TRUE(datetime_function({}, FluentArgs()).is_error());
  EXPECT_EQ(datetime_function(none, FluentArgs()).kind(), FluentValue::Kind::None);
}

TEST(DateTimeFunction, StyleOptions) {
  struct Case {
    FluentValue value;
    std::optional<DateTimeStyle> expected;
  };
  const Case cases[] = {
      {FluentValue::string("full"), DateTimeStyle::Long},
      {FluentValue::string("long"), DateTimeStyle::Long},
      {FluentValue::string("medium"), DateTimeStyle::Medium},
      {FluentValue::string("short"), DateTimeStyle::Short},
      {FluentValue::string("none"), DateTimeStyle::None},
      {FluentValue::string("Short"), std::nullopt},
      {FluentValue(1.0), std::nullopt},
  };
  for (const Case& c : cases) {
    FluentArgs args;
    args.set("dateStyle", c.value);
    EXPECT_EQ(datetime_style_option(args, "dateStyle"), c.expected);
  }
  EXPECT_EQ(datetime_style_option(FluentArgs(), "dateStyle"), std::nullopt);
  FluentArgs options;
  options.set("dateStyle", FluentValue::string("short"));
  options.set("timeStyle", FluentValue::string("bogus"));
  EXPECT_EQ(
      *datetime_of(FluentValue::string("2024-03-05T14:07"), options),
      dt(IsoDate{2024, 3, 5}, TimeOfDay{14, 7, 0}, DateTimeStyle::Short, DateTimeStyle::Short));
  // A value without a date keeps no date style, whatever the option says.
  EXPECT_EQ(datetime_of(FluentValue::string("14:07"), options)->date_style, DateTimeStyle::None);
}

TEST(DateTimeWriting, IcuWritesTheShownPartsAndPlainFormsServeTheRest) {
  struct Case {
    const char* tag;
    const char* source;
    const char* arg;
    const char* expected;
  };
  const Case cases[] = {
      {"en", "m = { DATETIME($v) }", "2024-03-05T14:07:09", "Mar 5, 2024, 2:07\u202FPM"},
      {"en", "m = { DATETIME($v) }", " 2024-03-05 ", "Mar 5, 2024"},
      {"en", "m = { DATETIME($v) }", "14:07", "2:07\u202FPM"},
      {"en", "m = { DATETIME($v, dateStyle: \"long\", timeStyle: \"medium\") }",
       "2024-03-05T14:07:09", "March 5, 2024 at 2:07:09\u202FPM"},
      {"en", "m = { DATETIME($v, dateStyle: \"short\") }", "2024-03-05T14:07:09",
       "3/5/24, 2:07\u202FPM"},
      {"en", "m = { DATETIME($v, dateStyle: \"none\", timeStyle: \"none\") }",
       "2024-03-05T14:07:09", "2024-03-05 14:07:09"},
      {"en", "m = { DATETIME($v, dateStyle: \"none\") }", "2024-03-05T14:07:09", "2:07\u202FPM"},
      {"en", "m = { DATETIME($v) }", "2023-02-30", "2023-02-30"},
      {"en", "m = { DATETIME($v) }", "2023-02-30 10:00", "2023-02-30 10:00"},
      {"en", "m = { DATETIME($v) }", "1500-03-01", "Mar 1, 1500"},  // no Julian switch-over
      {"en", "m = Saved { DATETIME($v) }", "2024-3-5", "Saved \u20682024-3-5\u2069"},
      {"de", "m = { DATETIME($v) }", "2024-03-05T14:07:09", "05.03.2024, 14:07"},
      {"ja", "m = { DATETIME($v) }", "2024-03-05T14:07:09", "2024/03/05 14:07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_message(c.source, FluentValue::string(c.arg), c.tag), c.expected)
        << c.tag << " " << c.source << " " << c.arg;
  }
  EXPECT_EQ(format_message("m = { DATETIME($v) }", FluentValue(0.0)), "Jan 1, 1970, 12:00\u202FAM");
  EXPECT_EQ(format_message("m = { DATETIME($v, dateStyle: \"none\", timeStyle: \"none\") }",
                           FluentValue(-1.0)),
            "1969-12-31 23:59:59");
}

TEST(DateTimeWriting, TheSystemTimeZoneChangesNothing) {
  const char* source = "m = { DATETIME($v, dateStyle: \"long\", timeStyle: \"long\") }";
  std::string texts[2];
  const char* zones[] = {"Asia/Tokyo", "UTC"};
  for (int i = 0; i < 2; ++i) {
    ScopedEnv tz("TZ", zones[i]);
    ::tzset();
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zones[i]));
    // A fresh bundle makes its formatters now, under this zone.
    texts[i] = format_message(source, FluentValue(86400.0 * 365));
  }
  icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(texts[0], "January 1, 1971 at 12:00:00\u202FAM");
}

TEST(DateTimeWriting, PlainFormsEqualityAndDebugForm) {
  constexpr auto N = DateTimeStyle::None;
  struct Case {
    FluentDateTime value;
    const char* expected;
  };
  const Case cases[] = {
      {dt(IsoDate{2024, 3, 5}, TimeOfDay{14, 7, 0}, N, N), "2024-03-05 14:07"},
      {dt(IsoDate{2024, 3, 5}, TimeOfDay{14, 7, 9}, N, N), "2024-03-05 14:07:09"},
      {dt(std::nullopt, TimeOfDay{9, 5, 0}, N, N), "09:05"},
      {dt(IsoDate{987, 1, 2}, std::nullopt, N, N), "0987-01-02"},
      {dt(IsoDate{-44, 3, 15}, std::nullopt, N, N), "-0044-03-15"},
      {dt(std::nullopt, std::nullopt, N, N), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fallback_datetime_text(c.value), c.expected);

  FluentDateTime a =
      dt(IsoDate{2024, 3, 5}, TimeOfDay{1, 2, 3}, DateTimeStyle::Medium, DateTimeStyle::Short);
  FluentDateTime b = a;
  EXPECT_TRUE(a.equals(b));
  b.time_style = DateTimeStyle::Long;
  EXPECT_FALSE(a.equals(b));
  EXPECT_EQ(a.debug_string(),
            "FluentDateTime { date: 2024-03-05, time: 01:02:03, date_style: medium, time_style: "
            "short }");
  std::string plain;
  a.write_plain(plain);
  EXPECT_EQ(plain, "2024-03-05 01:02:03");
}

}  // namespace
}  // namespace zun_localization
