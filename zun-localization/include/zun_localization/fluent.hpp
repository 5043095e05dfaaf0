#pragma once

// A Fluent (syntax 1.0) message formatter: the parser of FTL sources into resources, the values a
// message works with, and the bundle that holds the messages of one locale with its functions and
// formats them against named arguments.
//
// Parsing recovers from errors: a broken entry becomes junk up to the next line that can start an
// entry, and its neighbours still parse. Formatting never throws for bad messages or arguments: it
// writes a placeholder ("{$name}", "{msg}", "{FN()}") where a value is missing, records an error
// when the caller asks for errors, and stops expanding after 100 placeables, so that a message
// that references itself or expands exponentially ends with an error instead of a hang.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zun_localization/decimal.hpp>
#include <zun_localization/langid.hpp>

namespace zun_localization {

// --- syntax tree ---

namespace ast {

struct Expression;
struct NamedArgument;
struct Variant;

struct PatternElement {
  std::string text;  // a text element when `placeable` is null
  std::unique_ptr<Expression> placeable;
};

struct Pattern {
  std::vector<PatternElement> elements;
};

enum class ExprKind : std::uint8_t {
  String,     // "text": `value` holds the text with escapes resolved
  Number,     // 12.50: `value` holds the source text, `number` and `fraction_digits` its value
  Variable,   // $name: `value` holds the name
  Message,    // msg or msg.attr
  Term,       // -term, -term.attr, -term(arg: "x")
  Function,   // NAME(positional, name: "x")
  Placeable,  // { expr } inside a placeable: `positional[0]`
  Select,     // selector -> variants: selector in `positional[0]`
};

struct Expression {
  ExprKind kind = ExprKind::String;
  std::string value;  // literal text, variable name, or the id of a message, term or function
  std::string attribute;
  bool has_attribute = false;
  bool has_arguments = false;  // a term reference with a call
  double number = 0;
  std::size_t fraction_digits = 0;
  std::vector<Expression> positional;
  std::vector<NamedArgument> named;
  std::vector<Variant> variants;
};

struct NamedArgument {
  std::string name;
  Expression value;  // a string or number literal
};

struct Variant {
  bool numeric_key = false;
  std::string key;  // the identifier, or the number's source text
  double key_number = 0;
  Pattern value;
  bool is_default = false;
};

struct Attribute {
  std::string id;
  Pattern value;
};

struct Message {
  std::string id;
  std::optional<Pattern> value;
  std::vector<Attribute> attributes;
};

struct Term {
  std::string id;  // without the leading "-"
  Pattern value;
  std::vector<Attribute> attributes;
};

}  // namespace ast

struct ParseError {
  std::string code;  // "E0003" style codes of the Fluent reference parsers
  std::string message;
  std::size_t offset = 0;  // byte offset in the source
  std::size_t line = 1;    // 1-based line of the offset
};

// The messages and terms of one FTL source, in source order (duplicates included).
struct FluentResource {
  std::vector<ast::Message> messages;
  std::vector<ast::Term> terms;
  std::size_t junk_entries = 0;
};

struct ParseResult {
  FluentResource resource;
  std::vector<ParseError> errors;
};

// Parses an FTL source. Bytes that are not UTF-8 are read as U+FFFD and reported as one error.
ParseResult parse_ftl(std::string_view source);

// --- values ---

class FluentBundle;
class FluentArgs;

enum class NumberStyle : std::uint8_t { Decimal, Currency, Percent };
enum class CurrencyDisplay : std::uint8_t { Symbol, Code, Name };
enum class PluralType : std::uint8_t { Cardinal, Ordinal };

struct FluentNumberOptions {
  NumberStyle style = NumberStyle::Decimal;
  std::optional<std::string> currency;
  CurrencyDisplay currency_display = CurrencyDisplay::Symbol;
  bool use_grouping = true;
  PluralType type = PluralType::Cardinal;
  std::optional<std::size_t> minimum_integer_digits;
  std::optional<std::size_t> minimum_fraction_digits;
  std::optional<std::size_t> maximum_fraction_digits;
  std::optional<std::size_t> minimum_significant_digits;
  std::optional<std::size_t> maximum_significant_digits;

  // Merges NUMBER's named options: "style", "currency", "currencyDisplay", "useGrouping", "type"
  // take texts; the five digit counts take numbers (truncated; negative and NaN read as 0).
  // Unknown names and values of the wrong kind are ignored.
  void merge(const FluentArgs& options);

  friend bool operator==(const FluentNumberOptions&, const FluentNumberOptions&) = default;
};

struct FluentNumber {
  double value = 0;
  FluentNumberOptions options;

  // A number literal's value; its fraction digits are kept as the minimum ("1.50" writes 1.50).
  static FluentNumber from_literal(double value, std::size_t fraction_digits);

  friend bool operator==(const FluentNumber&, const FluentNumber&) = default;
};

// A value of a type the formatter does not know, made by a function (a date, say).
class CustomValue {
 public:
  virtual ~CustomValue() = default;
  virtual std::unique_ptr<CustomValue> duplicate() const = 0;
  // Writes the value as text in the bundle's language.
  virtual void write(std::string& out, const FluentBundle& bundle) const = 0;
  // Writes the value as text without a language.
  virtual void write_plain(std::string& out) const = 0;
  virtual bool equals(const CustomValue& other) const = 0;
  virtual std::string debug_string() const = 0;
};

class FluentValue {
 public:
  enum class Kind : std::uint8_t { None, Error, String, Number, Custom };

  FluentValue() = default;  // None
  static FluentValue error() { return FluentValue(Kind::Error); }
  // A text the value owns.
  static FluentValue string(std::string text);
  // A text the value only refers to; the text must outlive every copy of the value.
  static FluentValue borrowed(std::string_view text);
  FluentValue(FluentNumber number) : kind_(Kind::Number), number_(std::move(number)) {}
  FluentValue(double number) : FluentValue(FluentNumber{number, {}}) {}
  FluentValue(std::unique_ptr<CustomValue> custom);

  FluentValue(const FluentValue& other);
  FluentValue(FluentValue&& other) noexcept;
  FluentValue& operator=(const FluentValue& other);
  FluentValue& operator=(FluentValue&& other) noexcept;
  ~FluentValue() = default;

  Kind kind() const noexcept { return kind_; }
  bool is_string() const noexcept { return kind_ == Kind::String; }
  bool is_number() const noexcept { return kind_ == Kind::Number; }
  bool is_error() const noexcept { return kind_ == Kind::Error; }
  std::string_view string_view() const noexcept { return borrowed_ ? view_ : owned_; }
  const FluentNumber& number() const noexcept { return number_; }
  FluentNumber& number() noexcept { return number_; }
  const CustomValue* custom() const noexcept { return custom_.get(); }

  // The same value, referring to this one's text instead of copying it.
  FluentValue borrow() const;

  friend bool operator==(const FluentValue& a, const FluentValue& b);

 private:
  explicit FluentValue(Kind kind) : kind_(kind) {}
  Kind kind_ = Kind::None;
  bool borrowed_ = false;
  std::string owned_;
  std::string_view view_;
  FluentNumber number_;
  std::unique_ptr<CustomValue> custom_;
};

// Named arguments of a message or a function call. A later value under the same name replaces
// the earlier one. The first few entries live inline, so small argument lists allocate nothing
// beyond their own texts.
class FluentArgs {
 public:
  struct Entry {
    std::string name;
    FluentValue value;
  };

  void set(std::string_view name, FluentValue value);
  const FluentValue* get(std::string_view name) const;
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const Entry& operator[](std::size_t i) const { return spilled() ? more_[i] : inline_[i]; }

 private:
  static constexpr std::size_t kInline = 4;
  bool spilled() const noexcept { return !more_.empty(); }
  std::array<Entry, kInline> inline_;
  std::vector<Entry> more_;
  std::size_t size_ = 0;
};

// --- errors while formatting ---

struct FluentError {
  enum class Kind : std::uint8_t {
    Overriding,  // a message or term defined twice (the first one stays)
    Reference,   // an unknown message, term, attribute or variable
    NoValue,     // a message used as a value has only attributes
    UnknownFunction,
    FunctionFailed,  // a function answered its error value
    Cyclic,
    TooManyPlaceables,
  };
  Kind kind;
  std::string message;
};

// --- the bundle ---

class FluentBundle {
 public:
  // A function: positional values and named options in, a value out (FluentValue::error() for a
  // failure).
  using Function =
      std::function<FluentValue(std::span<const FluentValue> positional, const FluentArgs& named)>;
  // Called for every value a message writes; appends the text and answers true, or answers
  // false to let the formatter write the value its own way.
  using Formatter = bool (*)(const FluentValue& value, const FluentBundle& bundle,
                             std::string& out);

  explicit FluentBundle(LanguageIdentifier locale);
  FluentBundle(const FluentBundle&) = delete;
  FluentBundle& operator=(const FluentBundle&) = delete;
  ~FluentBundle();

  const LanguageIdentifier& locale() const noexcept { return locale_; }
  // Wraps placeables in U+2068 ... U+2069 (on by default).
  void set_use_isolating(bool on) noexcept { use_isolating_ = on; }
  bool use_isolating() const noexcept { return use_isolating_; }
  void set_formatter(Formatter formatter) noexcept { formatter_ = formatter; }

  // Registers a function under its name; answers false and changes nothing when the name is
  // taken.
  bool add_function(std::string name, Function function);
  const Function* function(std::string_view name) const;

  // Adds the messages and terms of a resource. An id already present keeps its first definition;
  // each such clash is reported as an Overriding error.
  std::vector<FluentError> add_resource(FluentResource resource);

  const ast::Message* message(std::string_view id) const;
  const ast::Term* term(std::string_view id) const;

  // Formats a pattern of this bundle's messages. Errors are appended to `errors` when given.
  void format_pattern(const ast::Pattern& pattern, const FluentArgs* args, std::string& out,
                      std::vector<FluentError>* errors = nullptr) const;
  std::string format_pattern(const ast::Pattern& pattern, const FluentArgs* args,
                             std::vector<FluentError>* errors = nullptr) const;

  // Writes one value as a message would: through the formatter hook, else its own way.
  void write_value(const FluentValue& value, std::string& out) const;

  // The plural category ("zero", "one", "two", "few", "many", "other") of a number in this
  // bundle's locale, cardinal or ordinal as its options say.
  std::string_view plural_category(const FluentNumber& number) const;

  // Formatter objects made once per bundle and reused (ICU formatters and the like), one per
  // type; T is constructed from the bundle on first use.
  template <class T>
  T& memo() const {
    auto it = memos_.find(std::type_index(typeid(T)));
    if (it == memos_.end()) {
      it = memos_.emplace(std::type_index(typeid(T)), std::make_shared<T>(*this)).first;
    }
    return *static_cast<T*>(it->second.get());
  }

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
      return std::hash<std::string_view>{}(s);
    }
  };
  template <class V>
  using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

  LanguageIdentifier locale_;
  bool use_isolating_ = true;
  Formatter formatter_ = nullptr;
  std::vector<std::unique_ptr<FluentResource>> resources_;
  StringMap<const ast::Message*> messages_;
  StringMap<const ast::Term*> terms_;
  StringMap<Function> functions_;
  mutable std::unordered_map<std::type_index, std::shared_ptr<void>> memos_;
};

// The exact decimal a finite number shows by its options, rounded half to even: by significant
// digits when either significant-digit option is given, else to the fraction digits asked for (at
// most 3 by default, none by default in percent style), then padded to the minimum fraction and
// integer digits. Percent style counts in hundredths.
Decimal rounded_decimal(const FluentNumber& number);

// The plain text of a number: its shortest decimal ("3", "0.25", "-1.5"; "NaN", "inf", "-inf"),
// with zeros appended up to the minimum fraction digits.
void append_plain_number(const FluentNumber& number, std::string& out);

}  // namespace zun_localization
