// Writing numbers: exact decimal rounding, ICU digits and grouping, percent signs by language.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

#include <zun_localization/decimal.hpp>
#include <zun_localization/format.hpp>

namespace zun_localization {

namespace {

int clamp_count(std::size_t n, std::size_t max) {
  // The minimum is taken before the cast, so a huge count can't turn into a negative int.
  return static_cast<int>(std::min(n, max));
}

// The bundle's ICU decimal formatters, one per grouping setting, made on first need. The digits
// are already rounded when they reach ICU, which is told to show exactly as many fraction and
// integer digits as they have; formatters for those digit counts are derived from the base ones
// and kept too (ICU prepares a formatter on its first uses, so a fresh copy per number would be
// slow).
struct NumberMemo {
  explicit NumberMemo(const FluentBundle& bundle) {
    UErrorCode status = U_ZERO_ERROR;
    locale = icu::Locale::forLanguageTag(bundle.locale().to_string(), status);
    usable = U_SUCCESS(status) && !locale.isBogus();
  }
  // The pointer belongs to the memo. It may point at scratch, which a later call can overwrite, so
  // it should be used before get is called again.
  const icu::number::LocalizedNumberFormatter* get(bool grouping, int fraction, int integer) {
    if (!usable) return nullptr;
    std::optional<icu::number::LocalizedNumberFormatter>& base = grouping ? grouped : ungrouped;
    if (!base) {
      base = icu::number::NumberFormatter::withLocale(locale)
                 .grouping(grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
                 .roundingMode(UNUM_ROUND_HALFEVEN);
    }
    auto key = std::make_tuple(grouping, fraction, integer);
    auto it = derived.find(key);
    if (it != derived.end()) return &it->second;
    // These calls return a changed copy and leave the base as it was. Equal minimum and maximum
    // fraction digits keep trailing zeros: with a count of 2, "1.50" stays 1.50.
    icu::number::LocalizedNumberFormatter f =
        base->precision(icu::number::Precision::minMaxFraction(fraction, fraction))
            .integerWidth(icu::number::IntegerWidth::zeroFillTo(integer));
    // Stops the map from growing without bound when numbers have many different digit counts.
    // After 64 entries, existing ones are still found, and each new combination is rebuilt in
    // scratch.
    if (derived.size() >= kMaxDerived) {
      scratch = std::move(f);
      return &*scratch;
    }
    return &derived.emplace(key, std::move(f)).first->second;
  }

  static constexpr std::size_t kMaxDerived = 64;
  icu::Locale locale;
  bool usable = false;
  std::optional<icu::number::LocalizedNumberFormatter> grouped;
  std::optional<icu::number::LocalizedNumberFormatter> ungrouped;
  std::map<std::tuple<bool, int, int>, icu::number::LocalizedNumberFormatter> derived;
  std::optional<icu::number::LocalizedNumberFormatter> scratch;
};

// Returns false with out untouched, because text is appended only after both status checks. The
// caller can then write the plain form in its place.
bool write_with_icu(const Decimal& d, const FluentNumber& n, const FluentBundle& bundle,
                    std::string& out) {
  const icu::number::LocalizedNumberFormatter* f = bundle.memo<NumberMemo>().get(
      n.options.use_grouping, d.fraction_digits(), d.integer_digits());
  if (!f) return false;
  std::string text = d.to_string();
  UErrorCode status = U_ZERO_ERROR;
  // Passing decimal text rather than the double keeps the digits exactly as they were rounded. The
  // StringPiece only points into text, which must outlive the call.
  icu::number::FormattedNumber formatted =
      f->formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  if (U_FAILURE(status)) return false;
  // The string may merely refer to memory inside formatted, so it is copied to out while formatted
  // is still alive.
  icu::UnicodeString u = formatted.toTempString(status);
  if (U_FAILURE(status)) return false;
  u.toUTF8String(out);
  return true;
}

void write_number(const FluentNumber& n, const FluentBundle& bundle, bool icu, std::string& out) {
  // NaN and infinities leave here, before any Decimal is made, and get no percent sign.
  if (!std::isfinite(n.value)) {
    append_plain_number(n, out);
    return;
  }
  const bool percent = n.options.style == NumberStyle::Percent;
  if (!percent) {
    if (!icu || !write_with_icu(rounded_decimal(n), n, bundle, out)) out += plain_number_text(n);
    return;
  }
  // The number is built apart from out because percent_affixes has to look at the finished digits,
  // and a prefix has to be written ahead of them.
  std::string number_text;
  if (!icu || !write_with_icu(rounded_decimal(n), n, bundle, number_text)) {
    number_text = plain_number_text(n);
  }
  auto [prefix, suffix] = percent_affixes(bundle.locale().to_string(), number_text);
  out += prefix;
  out += number_text;
  out += suffix;
}

bool contains_arabic_indic_digit(std::string_view text) {
  // U+0660 .. U+0669 are D9 A0 .. D9 A9 in UTF-8.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    // char may be signed, and then a byte such as 0xD9 would be negative and never match; the
    // unsigned casts prevent that.
    auto a = static_cast<unsigned char>(text[i]);
    auto b = static_cast<unsigned char>(text[i + 1]);
    if (a == 0xD9 && b >= 0xA0 && b <= 0xA9) return true;
  }
  return false;
}

}  // namespace

bool number_formatter(const FluentValue& value, const FluentBundle& bundle, std::string& out) {
  // False means the value was not handled and out is unchanged.
  if (!value.is_number()) return false;
  write_number(value.number(), bundle, true, out);
  return true;
}

std::string format_number(const FluentNumber& number, const FluentBundle& bundle, bool icu) {
  std::string out;
  write_number(number, bundle, icu, out);
  return out;
}

// Applies the percent shift and the minimum fraction digits but adds no percent sign; write_number
// does that for both the ICU and the plain path.
std::string plain_number_text(const FluentNumber& number) {
  std::string out;
  if (!std::isfinite(number.value)) {
    append_plain_number(number, out);
    return out;
  }
  Decimal d = Decimal::from_double(number.value);
  // The shift comes before the padding, as the minimum applies to the number shown: 0.256 with a
  // minimum of 2 becomes 25.6, then 25.60.
  if (number.options.style == NumberStyle::Percent) d.shift(2);
  if (number.options.minimum_fraction_digits) {
    // The cap bounds the length of the text, so a request for 5000 digits gives 1000.
    d.set_min_fraction_digits(clamp_count(*number.options.minimum_fraction_digits, 1000));
  }
  d.append_to(out);
  return out;
}

std::pair<std::string, std::string> percent_affixes(std::string_view tag,
                                                    std::string_view number_text) {
  // The digits decide before the language does: a number written in Arabic-Indic digits takes
  // U+066A whatever the tag.
  if (contains_arabic_indic_digit(number_text)) return {"", "\u066A"};
  std::size_t sep = tag.find_first_of("-_");
  // Without a separator sep is npos, and substr then takes the whole tag as the language.
  std::string_view language = tag.substr(0, sep);
  std::string_view region;
  if (sep != std::string_view::npos) {
    std::string_view rest = tag.substr(sep + 1);
    std::string_view next = rest.substr(0, rest.find_first_of("-_"));
    // Only a two-character subtag directly after the language counts as the region, so "de-CH"
    // gives CH and a longer subtag leaves it empty.
    if (next.size() == 2) region = next;
  }
  if (language.size() != 2) return {"", "%"};
  // The spaces used here and below are no-break ones, narrow for French, which keep the sign on
  // the same line as the number.
  if (language == "fr") return {"", region == "CH" ? "%" : "\u202F%"};
  if (language == "de") return {"", region == "CH" || region == "LI" ? "%" : "\u00A0%"};
  static constexpr std::string_view kSpaced[] = {"es", "ca", "sv", "nb", "nn", "no",
                                                 "da", "fi", "ru", "cs", "sk"};
  for (std::string_view l : kSpaced) {
    if (language == l) return {"", "\u00A0%"};
  }
  // Turkish and Basque put the sign in front: 25 becomes "%25" in Turkish, with a no-break space
  // between in Basque.
  if (language == "tr") return {"%", ""};
  if (language == "eu") return {"%\u00A0", ""};
  return {"", "%"};
}

FluentValue number_function(std::span<const FluentValue> positional, const FluentArgs& named) {
  if (positional.empty()) return FluentValue::error();
  const FluentValue& arg = positional[0];
  FluentNumber number;
  if (arg.is_number()) {
    // A number that already carries options keeps them as the starting point, while parsed text
    // starts from the defaults. The merge has to follow this assignment, which would otherwise
    // overwrite the named options.
    number = arg.number();
  } else if (arg.is_string()) {
    std::optional<double> parsed = parse_decimal_text(arg.string_view());
    if (!parsed) return FluentValue::error();
    number.value = *parsed;
  } else {
    return FluentValue::error();
  }
  number.options.merge(named);
  return number;
}

void install_formatting(FluentBundle& bundle) {
  // The formatter handles plain numbers, including those NUMBER returns. It declines DATETIME
  // results, which are custom values with their own write.
  bundle.set_formatter(&number_formatter);
  bundle.add_function("NUMBER", &number_function);
  bundle.add_function("DATETIME", &datetime_function);
}

}  // namespace zun_localization
