#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <zun_localization/decimal.hpp>

namespace zun_localization {

namespace {

void strip_trailing_zeros(std::string& digits) {
  while (!digits.empty() && digits.back() == '0')
    digits.pop_back();
}

}  // namespace

Decimal Decimal::from_double(double value) {
  Decimal d;
  d.negative_ = std::signbit(value);
  if (value == 0 || !std::isfinite(value)) return d;
  // The shortest round-trip digits, in the form "d.ddde±xx".
  char buf[64];
  std::to_chars_result r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits_.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.point_ = exponent + 1;
  strip_trailing_zeros(d.digits_);
  return d;
}

void Decimal::shift(int places) noexcept {
  if (!digits_.empty()) point_ += places;
}

void Decimal::round_half_even(int position) {
  if (digits_.empty()) return;
  const int len = static_cast<int>(digits_.size());
  const long keep = static_cast<long>(point_) - position;  // digits kept from the front
  if (keep >= len) return;
  if (keep < 0) {
    // Every digit lies more than one place below the rounding position: below half a unit.
    digits_.clear();
    return;
  }
  bool up;
  if (keep == 0) {
    // The first digit sits just below the kept position; the kept digit is an implicit 0 (even).
    up = digits_[0] > '5' || (digits_[0] == '5' && len > 1);
  } else {
    const char next = digits_[static_cast<std::size_t>(keep)];
    const bool rest = keep + 1 < len;  // canonical digits end in a non-zero digit
    const bool odd = (digits_[static_cast<std::size_t>(keep - 1)] - '0') % 2 == 1;
    up = next > '5' || (next == '5' && (rest || odd));
  }
  digits_.resize(static_cast<std::size_t>(keep));
  if (up) {
    std::size_t i = digits_.size();
    while (i > 0 && digits_[i - 1] == '9') {
      digits_[i - 1] = '0';
      --i;
    }
    if (i == 0) {
      digits_.insert(digits_.begin(), '1');
      point_ += 1;
    } else {
      digits_[i - 1] = static_cast<char>(digits_[i - 1] + 1);
    }
    if (keep == 0) point_ = position + 1;
  }
  strip_trailing_zeros(digits_);
}

int Decimal::fraction_digits() const noexcept {
  int present = digits_.empty() ? 0 : static_cast<int>(digits_.size()) - point_;
  if (present < 0) present = 0;
  return present > min_fraction_ ? present : min_fraction_;
}

int Decimal::integer_digits() const noexcept {
  int present = digits_.empty() || point_ <= 0 ? 1 : point_;
  return present > min_integer_ ? present : min_integer_;
}

void Decimal::append_to(std::string& out) const {
  if (negative_) out.push_back('-');
  const int len = static_cast<int>(digits_.size());
  const int int_present = digits_.empty() || point_ <= 0 ? 0 : point_;
  const int int_digits = integer_digits();
  out.append(static_cast<std::size_t>(int_digits - (int_present > 0 ? int_present : 0)), '0');
  for (int pos = 0; pos < int_present; ++pos) {
    out.push_back(pos < len ? digits_[static_cast<std::size_t>(pos)] : '0');
  }
  const int frac = fraction_digits();
  if (frac == 0) return;
  out.push_back('.');
  // Fraction digit k (0 = tenths) is digit index point_ + k of the significant digits.
  for (int k = 0; k < frac; ++k) {
    const long idx = static_cast<long>(point_) + k;
    out.push_back(!digits_.empty() && idx >= 0 && idx < len ? digits_[static_cast<std::size_t>(idx)]
                                                            : '0');
  }
}

std::string Decimal::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

std::optional<double> parse_decimal_text(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digits = [&] {
    std::size_t start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9')
      ++i;
    return i - start;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t int_start = i;
  std::size_t int_digits = digits();
  std::size_t frac_digits = 0;
  if (i < n && text[i] == '.') {
    ++i;
    frac_digits = digits();
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  // The exponent, saturated far beyond any float's.
  std::int64_t exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = i < n && text[i] == '-';
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t start = i;
    if (digits() == 0) return std::nullopt;
    for (char c : text.substr(start, i - start))
      exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  if (i != n) return std::nullopt;
  // from_chars takes no leading "+".
  std::string_view body = text[0] == '+' ? text.substr(1) : text;
  double value = 0;
  std::from_chars_result r = std::from_chars(body.data(), body.data() + body.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a float: the nearest one, as a float literal would read: an
    // infinity when the value is at least 1 (its first significant digit is at or above the
    // units), else zero.
    std::int64_t position = static_cast<std::int64_t>(int_digits) - 1;
    for (std::size_t k = int_start; k < mantissa_end; ++k) {
      if (text[k] == '.') continue;
      if (text[k] != '0') break;
      --position;
    }
    double magnitude = position + exponent >= 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return body[0] == '-' ? -magnitude : magnitude;
  }
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  return value;
}

}  // namespace zun_localization
