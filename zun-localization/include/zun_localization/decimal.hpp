#pragma once

// Exact decimal numbers for writing numbers in messages. A float becomes the shortest decimal that
// reads back as the same float; rounding and padding then work on decimal digits, so 0.1 + 0.2
// writes as 0.3 and 2.5 rounds to 2 (half to even), whatever the C locale says.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zun_localization {

class Decimal {
 public:
  // Zero.
  Decimal() = default;
  // The shortest decimal of a finite float, with the float's sign (-0 keeps its sign).
  static Decimal from_double(double value);

  bool negative() const noexcept { return negative_; }
  bool is_zero() const noexcept { return digits_.empty(); }
  // Position of the most significant digit: units 0, tens 1, tenths -1. Zero answers 0.
  int most_significant_position() const noexcept { return digits_.empty() ? 0 : point_ - 1; }

  // Multiplies by 10^places (moves the decimal point).
  void shift(int places) noexcept;
  // Rounds half to even so that no digit below `position` remains (position 0 rounds to a whole
  // number, -2 to hundredths, 3 to thousands).
  void round_half_even(int position);
  // Writes at least this many fraction digits (zeros appended) and integer digits (zeros in
  // front).
  void set_min_fraction_digits(int digits) noexcept { min_fraction_ = digits; }
  void set_min_integer_digits(int digits) noexcept { min_integer_ = digits; }

  // Digits that to_string() writes after and before the decimal point.
  int fraction_digits() const noexcept;
  int integer_digits() const noexcept;

  // The plain form: an optional "-", the integer digits, and "." with the fraction digits when
  // there are any ("-1234.50", "0.001", "0").
  std::string to_string() const;
  void append_to(std::string& out) const;

 private:
  bool negative_ = false;
  // Significant digits without leading or trailing zeros; empty for zero.
  std::string digits_;
  // The value is 0.<digits_> times 10^point_.
  int point_ = 0;
  int min_fraction_ = 0;
  int min_integer_ = 1;
};

// Reads a decimal number in the usual form: an optional sign, digits with an optional fraction
// (".5" and "5." included), and an optional exponent. Anything else, also around it, is none.
std::optional<double> parse_decimal_text(std::string_view text);

}  // namespace zun_localization
