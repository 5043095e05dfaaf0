// Values, arguments and the bundle: resolving a pattern against named arguments.

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <zun/text.hpp>
#include <zun_localization/decimal.hpp>
#include <zun_localization/fluent.hpp>

namespace zun_localization {

// --- values ---

FluentNumber FluentNumber::from_literal(double value, std::size_t fraction_digits) {
  FluentNumber n{value, {}};
  n.options.minimum_fraction_digits = fraction_digits;
  return n;
}

FluentValue FluentValue::string(std::string text) {
  FluentValue v(Kind::String);
  v.owned_ = std::move(text);
  return v;
}

// The value keeps only a view, so the caller has to keep the text alive as long as this value and
// every copy of it: copying does not turn a borrowed string into an owned one.
FluentValue FluentValue::borrowed(std::string_view text) {
  FluentValue v(Kind::String);
  v.borrowed_ = true;
  v.view_ = text;
  return v;
}

// A null pointer gives kind None rather than Custom, so a new Custom value has an object behind
// it, which operator== relies on. The kind has to be read from the parameter before the pointer is
// moved out of it.
FluentValue::FluentValue(std::unique_ptr<CustomValue> custom)
    : kind_(custom ? Kind::Custom : Kind::None), custom_(std::move(custom)) {}

FluentValue::FluentValue(const FluentValue& o)
    : kind_(o.kind_),
      borrowed_(o.borrowed_),
      owned_(o.owned_),
      view_(o.view_),
      number_(o.number_),
      custom_(o.custom_ ? o.custom_->duplicate() : nullptr) {}

FluentValue::FluentValue(FluentValue&& o) noexcept
    : kind_(o.kind_),
      borrowed_(o.borrowed_),
      owned_(std::move(o.owned_)),
      view_(o.view_),
      number_(std::move(o.number_)),
      custom_(std::move(o.custom_)) {}

FluentValue& FluentValue::operator=(const FluentValue& o) {
  if (this != &o) *this = FluentValue(o);
  return *this;
}

FluentValue& FluentValue::operator=(FluentValue&& o) noexcept {
  kind_ = o.kind_;
  borrowed_ = o.borrowed_;
  owned_ = std::move(o.owned_);
  view_ = o.view_;
  number_ = std::move(o.number_);
  custom_ = std::move(o.custom_);
  return *this;
}

// Avoids copying text when a value is only passed along: a string becomes a view of this value's
// text, so this value has to outlive the result. Other kinds are copied, which for a custom value
// means a duplicate.
FluentValue FluentValue::borrow() const {
  if (kind_ == Kind::String) return borrowed(string_view());
  return *this;
}

bool operator==(const FluentValue& a, const FluentValue& b) {
  // Kinds are compared first, so the string "1" and the number 1 differ. Strings compare by
  // content whether owned or borrowed, and two values of the same kind without data are equal.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case FluentValue::Kind::String:
      return a.string_view() == b.string_view();
    case FluentValue::Kind::Number:
      return a.number_ == b.number_;
    case FluentValue::Kind::Custom:
      return a.custom_->equals(*b.custom_);
    default:
      return true;
  }
}

// Names are unique: setting one again replaces its value and keeps its position. New entries go
// into the inline array until it is full; the next one moves them all to the vector, so the live
// entries are in one place or the other, not spread over both.
void FluentArgs::set(std::string_view name, FluentValue value) {
  for (std::size_t i = 0; i < size_; ++i) {
    Entry& e = spilled() ? more_[i] : inline_[i];
    if (e.name == name) {
      e.value = std::move(value);
      return;
    }
  }
  if (!spilled() && size_ < kInline) {
    inline_[size_].name.assign(name);
    inline_[size_].value = std::move(value);
    ++size_;
    return;
  }
  if (!spilled()) {
    more_.reserve(kInline * 2);
    for (std::size_t i = 0; i < size_; ++i)
      more_.push_back(std::move(inline_[i]));
  }
  more_.push_back(Entry{std::string(name), std::move(value)});
  ++size_;
}

const FluentValue* FluentArgs::get(std::string_view name) const {
  for (std::size_t i = 0; i < size_; ++i) {
    const Entry& e = (*this)[i];
    if (e.name == name) return &e.value;
  }
  return nullptr;
}

namespace {

std::optional<std::size_t> digit_count(const FluentValue& v) {
  if (!v.is_number()) return std::nullopt;
  double d = v.number().value;
  if (!(d > 0)) return 0;  // negative and NaN read as 0
  return zun::sat_cast<std::size_t>(d);
}

}  // namespace

// Overlays the arguments on the options already present; a name that is not listed here changes
// nothing. Text options are read from strings alone and digit options from numbers alone, so
// minimumFractionDigits given as the string "2" is ignored.
void FluentNumberOptions::merge(const FluentArgs& opts) {
  for (std::size_t i = 0; i < opts.size(); ++i) {
    const std::string& key = opts[i].name;
    const FluentValue& value = opts[i].value;
    if (value.is_string()) {
      std::string_view s = value.string_view();
      if (key == "style") {
        style = s == "currency"  ? NumberStyle::Currency
                : s == "percent" ? NumberStyle::Percent
                                 : NumberStyle::Decimal;
      } else if (key == "currency") {
        currency = std::string(s);
      } else if (key == "currencyDisplay") {
        currency_display = s == "code"   ? CurrencyDisplay::Code
                           : s == "name" ? CurrencyDisplay::Name
                                         : CurrencyDisplay::Symbol;
      } else if (key == "useGrouping") {
        use_grouping = s != "false";
      } else if (key == "type") {
        type = s == "ordinal" ? PluralType::Ordinal : PluralType::Cardinal;
      }
      continue;
    }
    std::optional<std::size_t> count = digit_count(value);
    if (!count) continue;
    if (key == "minimumIntegerDigits") {
      minimum_integer_digits = count;
    } else if (key == "minimumFractionDigits") {
      minimum_fraction_digits = count;
    } else if (key == "maximumFractionDigits") {
      maximum_fraction_digits = count;
    } else if (key == "minimumSignificantDigits") {
      minimum_significant_digits = count;
    } else if (key == "maximumSignificantDigits") {
      maximum_significant_digits = count;
    }
  }
}

// Non-finite values are written by hand and return early, so Decimal sees only finite ones here.
// Of the options, only the minimum of fraction digits counts; style, grouping and maximums have no
// effect on this plain form.
void append_plain_number(const FluentNumber& number, std::string& out) {
  double v = number.value;
  if (std::isnan(v)) {
    out += "NaN";
    return;
  }
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
    return;
  }
  Decimal d = Decimal::from_double(v);
  if (number.options.minimum_fraction_digits) {
    std::size_t want = *number.options.minimum_fraction_digits;
    d.set_min_fraction_digits(want > 1000 ? 1000 : static_cast<int>(want));
  }
  d.append_to(out);
}

namespace {

// Bounds of the digit options: fraction digits at most 20 and integer digits at most 21, and
// significant digits at most 21 (so that an absurd minimum cannot pad a number to millions of
// zeros).
constexpr std::size_t kMaxFractionDigits = 20;
constexpr std::size_t kMaxIntegerDigits = 21;
constexpr std::size_t kMaxSignificantDigits = 21;

int clamp_count(std::size_t n, std::size_t max) {
  return static_cast<int>(std::min(n, max));
}

}  // namespace

// If either bound on significant digits is given, it takes the place of the fraction options
// altogether. Integer padding comes last and applies in both cases. For plural selection,
// plural_category filters out non-finite values before it calls this.
Decimal rounded_decimal(const FluentNumber& n) {
  const FluentNumberOptions& o = n.options;
  const bool percent = o.style == NumberStyle::Percent;
  Decimal d = Decimal::from_double(n.value);
  // A percentage shows the value times 100, and rounding has to come after the shift: 0.256
  // becomes 25.6 and then, with no digit options set, 26.
  if (percent) d.shift(2);
  if (o.minimum_significant_digits || o.maximum_significant_digits) {
    const int m = d.most_significant_position();
    if (o.maximum_significant_digits) {
      int k = std::max(1, clamp_count(*o.maximum_significant_digits, kMaxSignificantDigits));
      // Positions are powers of ten, with the units at 0. For 1234.5 the top digit sits at m = 3,
      // so two significant digits round at 3 - 2 + 1 = 2 and give 1200.
      d.round_half_even(m - k + 1);
    }
    if (o.minimum_significant_digits) {
      int k = std::max(1, clamp_count(*o.minimum_significant_digits, kMaxSignificantDigits));
      int lowest = m - k + 1;
      // Only digits after the point need padding. The value 5 with a minimum of three has m = 0
      // and lowest = -2, hence two fraction digits: 5.00. When lowest is 0 or more, the integer
      // digits already cover the minimum.
      if (lowest < 0) d.set_min_fraction_digits(-lowest);
    }
  } else {
    std::size_t min = o.minimum_fraction_digits.value_or(0);
    // Without a maximum, a percentage shows just the minimum, while other numbers show up to three
    // digits or as many as the minimum asks for: 3.14159 becomes 3.142. If a given maximum is
    // below the minimum, the number is rounded to the maximum and then padded with zeros.
    std::size_t max = o.maximum_fraction_digits ? *o.maximum_fraction_digits
                      : percent                 ? min
                                                : std::max<std::size_t>(min, 3);
    d.round_half_even(-clamp_count(max, kMaxFractionDigits));
    d.set_min_fraction_digits(clamp_count(min, kMaxFractionDigits));
  }
  if (o.minimum_integer_digits && *o.minimum_integer_digits > 0) {
    d.set_min_integer_digits(clamp_count(*o.minimum_integer_digits, kMaxIntegerDigits));
  }
  return d;
}

// --- the bundle ---

FluentBundle::FluentBundle(LanguageIdentifier locale) : locale_(std::move(locale)) {}
FluentBundle::~FluentBundle() = default;

bool FluentBundle::add_function(std::string name, Function function) {
  return functions_.emplace(std::move(name), std::move(function)).second;
}

const FluentBundle::Function* FluentBundle::function(std::string_view name) const {
  auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : &it->second;
}

// The first definition of an id wins, also across resources. A later one stays out of the lookup
// and is reported, but does not stop the rest from being added. Messages and terms have separate
// maps, so one id can name both.
std::vector<FluentError> FluentBundle::add_resource(FluentResource resource) {
  std::vector<FluentError> errors;
  // The maps hold raw pointers into the resource, so it goes on the heap before they are filled:
  // its address then stays the same when resources_ grows.
  resources_.push_back(std::make_unique<FluentResource>(std::move(resource)));
  const FluentResource& res = *resources_.back();
  for (const ast::Message& m : res.messages) {
    if (!messages_.emplace(m.id, &m).second) {
      errors.push_back(
          {FluentError::Kind::Overriding, "message \"" + m.id + "\" is defined twice"});
    }
  }
  for (const ast::Term& t : res.terms) {
    if (!terms_.emplace(t.id, &t).second) {
      errors.push_back({FluentError::Kind::Overriding, "term \"-" + t.id + "\" is defined twice"});
    }
  }
  return errors;
}

const ast::Message* FluentBundle::message(std::string_view id) const {
  auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : it->second;
}

const ast::Term* FluentBundle::term(std::string_view id) const {
  auto it = terms_.find(id);
  return it == terms_.end() ? nullptr : it->second;
}

namespace {

// ICU objects behind plural selection, made on first use.
struct PluralMemo {
  explicit PluralMemo(const FluentBundle& bundle)
      : locale(icu::Locale::forLanguageTag(bundle.locale().to_string(), status)) {
    if (U_FAILURE(status)) {
      status = U_ZERO_ERROR;
      locale = icu::Locale::getEnglish();
    }
  }
  // Has to be declared before locale: members are initialised in declaration order, and the
  // constructor passes status to forLanguageTag while it initialises locale.
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale;
  // Formatter whose results carry the plural operands, one per count of fraction digits (kept:
  // ICU prepares a formatter on its first uses).
  const icu::number::LocalizedNumberFormatter& operands(int fraction) {
    auto it = by_fraction.find(fraction);
    if (it != by_fraction.end()) return it->second;
    auto f = icu::number::NumberFormatter::withLocale(locale).precision(
        icu::number::Precision::minMaxFraction(fraction, fraction));
    // Caps the cache at 32 fraction counts. Further counts share the one scratch formatter, so a
    // reference returned from here is good only until the next call that needs scratch.
    if (by_fraction.size() >= 32) {
      scratch = std::move(f);
      return *scratch;
    }
    return by_fraction.emplace(fraction, std::move(f)).first->second;
  }
  std::unique_ptr<icu::PluralRules> cardinal;
  std::unique_ptr<icu::PluralRules> ordinal;
  std::map<int, icu::number::LocalizedNumberFormatter> by_fraction;
  std::optional<icu::number::LocalizedNumberFormatter> scratch;
  bool failed = false;
};

std::string_view keyword_of(const icu::UnicodeString& kw) {
  static constexpr std::string_view kKeywords[] = {"zero", "one", "two", "few", "many"};
  for (std::string_view k : kKeywords) {
    if (kw == icu::UnicodeString(k.data(), static_cast<int32_t>(k.size()), US_INV)) return k;
  }
  return "other";
}

}  // namespace

std::string_view FluentBundle::plural_category(const FluentNumber& number) const {
  if (!std::isfinite(number.value)) return "other";
  PluralMemo& m = memo<PluralMemo>();
  if (m.failed) return "other";
  std::unique_ptr<icu::PluralRules>& rules =
      number.options.type == PluralType::Ordinal ? m.ordinal : m.cardinal;
  UErrorCode status = U_ZERO_ERROR;
  if (!rules) {
    rules.reset(icu::PluralRules::forLocale(
        m.locale,
        number.options.type == PluralType::Ordinal ? UPLURAL_TYPE_ORDINAL : UPLURAL_TYPE_CARDINAL,
        status));
    if (U_FAILURE(status) || !rules) {
      m.failed = true;
      return "other";
    }
  }
  // The operands are the digits the number shows, rounded and padded by its digit options
  // ("1.0" is not "one" in English; 1.4 with no fraction digits is). The style does not count:
  // a percentage selects by the number itself.
  FluentNumber shown = number;
  shown.options.style = NumberStyle::Decimal;
  Decimal d = rounded_decimal(shown);
  std::string text = d.to_string();
  int frac = d.fraction_digits();
  // The value 1 with a minimum of one fraction digit gives the text 1.0 and frac = 1. The
  // formatter fixed to that count keeps the zero as an operand, which passing the double would
  // lose.
  icu::number::FormattedNumber formatted = m.operands(frac).formatDecimal(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  if (U_FAILURE(status)) return "other";
  icu::UnicodeString kw = rules->select(formatted, status);
  if (U_FAILURE(status)) return "other";
  return keyword_of(kw);
}

namespace {

constexpr std::uint32_t kMaxPlaceables = 100;
// A nested pattern is reached only through a counted placeable, so with 100 placeables at most 101
// patterns are open at once, the outermost included. The extra slots leave room above that.
constexpr std::size_t kMaxDepth = kMaxPlaceables + 8;
constexpr std::string_view kFsi = "\u2068";
constexpr std::string_view kPdi = "\u2069";

// A few values inline before spilling to the heap.
template <class T, std::size_t N>
class InlineVec {
 public:
  // The first N values stay in the array; the next one moves them all into the vector, so that
  // span can hand out one contiguous range. n_ counts the elements in both states. A span taken
  // before a push may be stale after it.
  void push_back(T v) {
    if (!spilled_ && n_ < N) {
      a_[n_++] = std::move(v);
      return;
    }
    if (!spilled_) {
      for (std::size_t i = 0; i < n_; ++i)
        v_.push_back(std::move(a_[i]));
      spilled_ = true;
    }
    v_.push_back(std::move(v));
    ++n_;
  }
  std::span<const T> span() const {
    return spilled_ ? std::span<const T>(v_) : std::span<const T>(a_.data(), n_);
  }

 private:
  std::array<T, N> a_;
  std::vector<T> v_;
  std::size_t n_ = 0;
  bool spilled_ = false;
};

// State of one format call, passed by reference through the mutually recursive write and resolve
// functions. The first depth entries of travelled are the patterns being written now, outermost
// first. The placeable count runs over the whole call, not per pattern. Once dirty is set,
// write_pattern adds no further elements, at whatever level it is running.
struct Scope {
  const FluentBundle& bundle;
  const FluentArgs* args;
  std::vector<FluentError>* errors;
  // Inside a term reference only the term's own arguments are visible.
  const FluentArgs* local_args = nullptr;
  bool in_term = false;
  std::array<const ast::Pattern*, kMaxDepth> travelled{};
  std::size_t depth = 0;
  std::uint32_t placeables = 0;
  bool dirty = false;

  template <class F>
  void error(FluentError::Kind kind, F&& make_message) {
    if (errors) errors->push_back(FluentError{kind, make_message()});
  }
};

void write_pattern(const ast::Pattern& pattern, std::string& out, Scope& scope);
void write_expression(const ast::Expression& expr, std::string& out, Scope& scope);
FluentValue resolve(const ast::Expression& expr, Scope& scope);

// The placeholder of an expression that has no value: "msg.attr", "-term", "FN()", "$var".
void write_reference_text(const ast::Expression& e, std::string& out) {
  switch (e.kind) {
    case ast::ExprKind::Term:
      out.push_back('-');
      [[fallthrough]];
    case ast::ExprKind::Message:
      out += e.value;
      if (e.has_attribute) {
        out.push_back('.');
        out += e.attribute;
      }
      break;
    case ast::ExprKind::Function:
      out += e.value;
      out += "()";
      break;
    case ast::ExprKind::Variable:
      out.push_back('$');
      out += e.value;
      break;
    default:
      out += "???";
      break;
  }
}

void write_placeholder(const ast::Expression& e, std::string& out) {
  out.push_back('{');
  write_reference_text(e, out);
  out.push_back('}');
}

std::string reference_text(const ast::Expression& e) {
  std::string s;
  write_reference_text(e, s);
  return s;
}

void reference_error(const ast::Expression& e, std::string& out, Scope& scope) {
  scope.error(FluentError::Kind::Reference,
              [&] { return "unknown reference " + reference_text(e); });
  write_placeholder(e, out);
}

// Formats a referenced pattern unless it is already being formatted further up (a cycle).
void track(const ast::Pattern& pattern, const ast::Expression& ref, std::string& out,
           Scope& scope) {
  // Compares addresses of patterns that are still open. A pattern leaves the list once it is
  // written, so the same message may be used twice side by side, just not within itself.
  for (std::size_t i = 0; i < scope.depth; ++i) {
    if (scope.travelled[i] == &pattern) {
      scope.error(FluentError::Kind::Cyclic,
                  [&] { return "cyclic reference to " + reference_text(ref); });
      write_placeholder(ref, out);
      return;
    }
  }
  if (scope.depth == scope.travelled.size()) {
    scope.dirty = true;
    return;
  }
  scope.travelled[scope.depth++] = &pattern;
  write_pattern(pattern, out, scope);
  --scope.depth;
}

const ast::Pattern* find_attribute(const std::vector<ast::Attribute>& attrs,
                                   std::string_view name) {
  for (const ast::Attribute& a : attrs) {
    if (a.id == name) return &a.value;
  }
  return nullptr;
}

bool variant_matches(const ast::Variant& v, const FluentValue& selector, Scope& scope) {
  // A numeric key matches by value, so [1.0] matches the number 1 but no string. A name matches a
  // string by its text and a number by its plural category: in English, 1 matches [one].
  if (v.numeric_key) {
    return selector.is_number() && selector.number().value == v.key_number;
  }
  if (selector.is_string()) return selector.string_view() == v.key;
  if (selector.is_number()) return scope.bundle.plural_category(selector.number()) == v.key;
  return false;
}

FluentValue call_function(const ast::Expression& e, Scope& scope, bool& known) {
  InlineVec<FluentValue, 4> positional;
  for (const ast::Expression& p : e.positional)
    positional.push_back(resolve(p, scope));
  FluentArgs named;
  for (const ast::NamedArgument& a : e.named)
    named.set(a.name, resolve(a.value, scope));
  const FluentBundle::Function* fn = scope.bundle.function(e.value);
  known = fn != nullptr;
  if (!fn) {
    scope.error(FluentError::Kind::UnknownFunction,
                [&] { return "unknown function " + e.value + "()"; });
    return FluentValue::error();
  }
  FluentValue result = (*fn)(positional.span(), named);
  if (result.is_error()) {
    scope.error(FluentError::Kind::FunctionFailed, [&] { return e.value + "() failed"; });
  }
  return result;
}

const FluentValue* find_variable(const ast::Expression& e, Scope& scope) {
  // Inside a term the outer arguments are out of reach, even for messages the term refers to,
  // since write_message leaves in_term set. A missing parameter still returns null, so its
  // placeholder is written.
  const FluentArgs* args = scope.in_term ? scope.local_args : scope.args;
  const FluentValue* v = args ? args->get(e.value) : nullptr;
  // Inside a term, a parameter that was not passed is no error.
  if (!v && !scope.in_term) {
    scope.error(FluentError::Kind::Reference, [&] { return "unknown variable $" + e.value; });
  }
  return v;
}

void write_term(const ast::Expression& e, std::string& out, Scope& scope) {
  // Filled before the scope switches, so the values are resolved in the scope of the reference.
  // The object has to live until track returns, because local_args points to it.
  FluentArgs term_args;
  for (const ast::NamedArgument& a : e.named)
    term_args.set(a.name, resolve(a.value, scope));
  const ast::Term* term = scope.bundle.term(e.value);
  const ast::Pattern* pattern = nullptr;
  if (term)
    pattern = e.has_attribute ? find_attribute(term->attributes, e.attribute) : &term->value;
  if (!pattern) {
    reference_error(e, out, scope);
    return;
  }
  // Saved and put back rather than cleared, because the reference may itself stand inside a term,
  // which has to see its own arguments again afterwards.
  const FluentArgs* saved_args = scope.local_args;
  bool saved_in_term = scope.in_term;
  scope.local_args = &term_args;
  scope.in_term = true;
  track(*pattern, e, out, scope);
  scope.local_args = saved_args;
  scope.in_term = saved_in_term;
}

void write_message(const ast::Expression& e, std::string& out, Scope& scope) {
  const ast::Message* msg = scope.bundle.message(e.value);
  if (!msg) {
    reference_error(e, out, scope);
    return;
  }
  if (e.has_attribute) {
    const ast::Pattern* attr = find_attribute(msg->attributes, e.attribute);
    if (!attr) {
      reference_error(e, out, scope);
      return;
    }
    track(*attr, e, out, scope);
    return;
  }
  if (!msg->value) {
    scope.error(FluentError::Kind::NoValue,
                [&] { return "message \"" + msg->id + "\" has no value"; });
    write_placeholder(e, out);
    return;
  }
  track(*msg->value, e, out, scope);
}

void write_expression(const ast::Expression& e, std::string& out, Scope& scope) {
  switch (e.kind) {
    case ast::ExprKind::String:
      out += e.value;
      return;
    case ast::ExprKind::Number:
      scope.bundle.write_value(FluentNumber::from_literal(e.number, e.fraction_digits), out);
      return;
    case ast::ExprKind::Variable:
      if (const FluentValue* v = find_variable(e, scope)) {
        scope.bundle.write_value(*v, out);
      } else {
        write_placeholder(e, out);
      }
      return;
    case ast::ExprKind::Message:
      write_message(e, out, scope);
      return;
    case ast::ExprKind::Term:
      write_term(e, out, scope);
      return;
    case ast::ExprKind::Function: {
      bool known = false;
      FluentValue result = call_function(e, scope, known);
      if (result.is_error()) {
        write_placeholder(e, out);
      } else {
        scope.bundle.write_value(result, out);
      }
      return;
    }
    case ast::ExprKind::Placeable:
      write_expression(e.positional[0], out, scope);
      return;
    case ast::ExprKind::Select: {
      FluentValue selector = resolve(e.positional[0], scope);
      // Custom and error values skip the search and take the default variant. Otherwise the first
      // match in source order wins, so for 1 in English a [one] written before [1] is chosen.
      if (selector.is_string() || selector.is_number()) {
        for (const ast::Variant& v : e.variants) {
          if (variant_matches(v, selector, scope)) {
            // Written directly and not through track, as the variant is part of a pattern that is
            // already on the list.
            write_pattern(v.value, out, scope);
            return;
          }
        }
      }
      for (const ast::Variant& v : e.variants) {
        if (v.is_default) {
          write_pattern(v.value, out, scope);
          return;
        }
      }
      return;
    }
  }
}

// The value of an expression used as a selector or a function argument.
FluentValue resolve(const ast::Expression& e, Scope& scope) {
  switch (e.kind) {
    case ast::ExprKind::String:
      return FluentValue::borrowed(e.value);
    case ast::ExprKind::Number:
      return FluentNumber::from_literal(e.number, e.fraction_digits);
    case ast::ExprKind::Variable: {
      const FluentValue* v = find_variable(e, scope);
      // An unknown variable gives an error value, not text: a select then takes its default
      // variant, and a function receives the error as its argument.
      return v ? v->borrow() : FluentValue::error();
    }
    case ast::ExprKind::Function: {
      bool known = false;
      return call_function(e, scope, known);
    }
    // Messages, terms, selects and nested placeables are reduced to their formatted text. A number
    // in extra braces, as in FN({$n}), therefore arrives as a string and loses its numeric value
    // and options.
    default: {
      std::string text;
      write_expression(e, text, scope);
      return FluentValue::string(std::move(text));
    }
  }
}

bool is_isolation_exempt(const ast::Expression& e) {
  return e.kind == ast::ExprKind::Message || e.kind == ast::ExprKind::Term ||
         e.kind == ast::ExprKind::String;
}

void write_pattern(const ast::Pattern& pattern, std::string& out, Scope& scope) {
  // A pattern that is one lone placeable gets no isolation marks, as it has no neighbouring text
  // whose direction could be disturbed: {$name} by itself stays bare.
  const bool isolate = scope.bundle.use_isolating() && pattern.elements.size() > 1;
  for (const ast::PatternElement& el : pattern.elements) {
    if (scope.dirty) return;
    if (!el.placeable) {
      out += el.text;
      continue;
    }
    // The counter is raised before the check, so the 100th placeable is still written and the
    // 101st ends the output. The dirty flag then keeps other patterns from getting here, so the
    // error is reported once.
    if (++scope.placeables > kMaxPlaceables) {
      scope.dirty = true;
      scope.error(FluentError::Kind::TooManyPlaceables, [] {
        return "too many placeables expanded (at most " + std::to_string(kMaxPlaceables) + ")";
      });
      return;
    }
    const bool wrap = isolate && !is_isolation_exempt(*el.placeable);
    if (wrap) out += kFsi;
    write_expression(*el.placeable, out, scope);
    // Written even if the expression has just set dirty, so an opening mark always gets its
    // closing one.
    if (wrap) out += kPdi;
  }
}

}  // namespace

void FluentBundle::write_value(const FluentValue& value, std::string& out) const {
  // A custom formatter goes first, and true means that it has handled the value. After false, the
  // built-in form is appended to whatever out holds by then.
  if (formatter_ && formatter_(value, *this, out)) return;
  switch (value.kind()) {
    case FluentValue::Kind::String:
      out += value.string_view();
      break;
    case FluentValue::Kind::Number:
      append_plain_number(value.number(), out);
      break;
    case FluentValue::Kind::Custom:
      value.custom()->write(out, *this);
      break;
    default:
      break;
  }
}

void FluentBundle::format_pattern(const ast::Pattern& pattern, const FluentArgs* args,
                                  std::string& out, std::vector<FluentError>* errors) const {
  Scope scope{*this, args, errors};
  // The outermost pattern counts as open from the start, so a message that refers to itself is
  // caught at the first reference instead of being expanded once more.
  scope.travelled[0] = &pattern;
  scope.depth = 1;
  write_pattern(pattern, out, scope);
}

std::string FluentBundle::format_pattern(const ast::Pattern& pattern, const FluentArgs* args,
                                         std::vector<FluentError>* errors) const {
  std::string out;
  format_pattern(pattern, args, out, errors);
  return out;
}

}  // namespace zun_localization
