#pragma once

// zun::json: the one strict JSON reader of the system, and the writer of what it sends.
//
// Reading turns a text into a `Value` that keeps what the text said: the members of an object in
// source order (a repeated key stays repeated, so that record readers can refuse it), integers as
// unsigned, signed or floating point as they were written, and the position of every value for
// fault texts. nlohmann-json's lexer does the tokens (strings, escapes, UTF-8, numbers); the
// structure, the nesting limit and the fault texts are ours. Faults read like
//
//   EOF while parsing a value at line 1 column 0
//   invalid type: string "x", expected u64 at line 1 column 12
//
// where the column counts bytes from the start of the line through the last byte read.
//
// Typed reading (records, automation steps) goes through the readers below: `read` for one value,
// `read_fields` for a record given as an object (by keys) or an array (by position), and
// `read_tagged` for a record whose variant is named by one of its members. Their fault texts are
// the house templates ("invalid type: {}, expected {}", "missing field `{}`", ...).
//
// Writing is compact and goes through nlohmann's values: the default object (members sorted by
// key) for values we build, `nlohmann::ordered_json` where a record fixes its key order.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <zun/result.hpp>

namespace zun::json {

// Where a value ended in the text it was read from. Values built in memory have no position.
struct Position {
  std::size_t line = 0;  // 1-based; 0 when there is no position
  std::size_t column = 0;
  bool known() const noexcept { return line != 0; }
  friend bool operator==(const Position&, const Position&) = default;
};

// A reading or writing fault: the message and, when it was found in a text, where.
struct Error {
  std::string message;
  Position position;
  // "{message} at line {line} column {column}", or the message alone without a position.
  std::string text() const;
  friend bool operator==(const Error&, const Error&) = default;
};

struct Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>;  // in source order; a key may stand more than once

struct Value {
  using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string,
                            Array, Object>;
  Data data;  // null unless set
  // The last byte of the value (for an array or object, its closing bracket).
  Position position;

  bool is_null() const noexcept { return std::holds_alternative<std::nullptr_t>(data); }
  const std::string* string() const noexcept { return std::get_if<std::string>(&data); }
  const Array* array() const noexcept { return std::get_if<Array>(&data); }
  const Object* object() const noexcept { return std::get_if<Object>(&data); }
  friend bool operator==(const Value&, const Value&) = default;
};

struct Member {
  std::string key;
  Position key_position;  // the key's closing quote
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

struct ParseOptions {
  // Arrays and objects may nest this deep; one level more is "recursion limit exceeded".
  std::size_t max_depth = 128;
  // The bytes the values read may take: each value counts its own size (a member also its key's
  // bytes and its own size) and the bytes of its text. A value that goes over is the fault
  // "value budget of {} bytes exceeded", and nothing more is read.
  std::size_t value_budget = std::numeric_limits<std::size_t>::max();
};

// Reads a text that holds exactly one JSON value, with JSON white space around it.
Result<Value, Error> parse(std::string_view text, ParseOptions options = {});

// Between our values and nlohmann's: an object converted to nlohmann keeps the last value of a
// repeated key; one converted from nlohmann has its members in key order and no positions.
nlohmann::json to_nlohmann(const Value& value);
Value from_nlohmann(const nlohmann::json& value);

// Compact JSON text (no white space). Strings must be UTF-8; quotation mark, reverse solidus and
// control characters are escaped (\b \t \n \f \r, others \u00xx), everything else is written as
// it is. Integers are written in decimal and floating-point numbers in their shortest round-trip
// form, with ".0" when that looks like an integer (so they read back as floating point); numbers
// that are not finite are written as null. Fails only on a string that is not UTF-8.
Result<std::string, Error> write(const nlohmann::json& value);
Result<std::string, Error> write(const nlohmann::ordered_json& value);

// ---------------------------------------------------------------------------------------------
// Fault texts

// The description of a value in fault texts: null, "boolean `true`", "integer `-1`",
// "floating point `1.5`", "string \"text\"", "sequence", "map".
std::string describe(const Value& value);

// The list of names in an unknown-variant fault: "`a`" for one, "`a` or `b`" for two, otherwise
// "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);

// "{n} elements in sequence", "1 element in sequence".
std::string elements_in_sequence(std::size_t n);

Error invalid_type(const Value& found, std::string_view expected);
Error invalid_value(const Value& found, std::string_view expected);
Error invalid_length(std::size_t count, std::string_view expected, Position position);
Error unknown_variant(std::string_view word, std::span<const std::string_view> names,
                      Position position);
Error missing_field(std::string_view name, Position position);
Error duplicate_field(std::string_view name, Position position);

// ---------------------------------------------------------------------------------------------
// Reading values by type. A reader that fails leaves `out` as it was.

Result<void, Error> read(const Value& value, std::string& out);  // "a string"
Result<void, Error> read(const Value& value, bool& out);         // "a boolean"
Result<void, Error> read(const Value& value, double& out);       // "f64"; integers convert

// Whole numbers in the type's range; a fraction or an exponent is a type fault, a number out of
// range an invalid value.
Result<void, Error> read_integer(const Value& value, std::uint64_t max, std::string_view expected,
                                 std::uint64_t& out);
Result<void, Error> read_integer(const Value& value, std::int64_t min, std::int64_t max,
                                 std::string_view expected, std::int64_t& out);
Result<void, Error> read(const Value& value, std::uint8_t& out);   // "u8"
Result<void, Error> read(const Value& value, std::uint32_t& out);  // "u32"
Result<void, Error> read(const Value& value, std::uint64_t& out);  // "u64"
Result<void, Error> read(const Value& value, std::int64_t& out);   // "i64"

// What may stand under the single key of a unit variant given as an object.
enum class UnitValue : std::uint8_t {
  kNullOrEmptyObject,  // null or {}
  kNull,               // null only; {} is "invalid type: map, expected unit"
};

// A unit variant of an enumeration, given as its name, or as an object with exactly one member
// whose key is the name and whose value is a unit (see UnitValue). Answers the name's index.
Result<std::size_t, Error> read_unit_variant(const Value& value,
                                             std::span<const std::string_view> names,
                                             UnitValue unit_value = UnitValue::kNullOrEmptyObject);

// The names of an enumeration whose values are 0, 1, ... in name order; specialise it to read
// the enumeration with `read`:
//   template <> struct zun::json::VariantNames<Kind> {
//     static constexpr std::array<std::string_view, 2> names{"a", "b"};
//   };
template <class E>
struct VariantNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  VariantNames<E>::names;
};

template <NamedEnum E>
Result<void, Error> read(const Value& value, E& out) {
  auto index = read_unit_variant(value, VariantNames<E>::names);
  if (!index) return Err(std::move(index).error());
  out = static_cast<E>(index.value());
  return Ok();
}

template <NamedEnum E>
std::string_view variant_name(E value) {
  return VariantNames<E>::names[static_cast<std::size_t>(value)];
}

// null reads as none; anything else as T.
template <class T>
Result<void, Error> read(const Value& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return Ok();
  }
  T item{};
  if (auto r = read(value, item); !r) return r;
  out = std::move(item);
  return Ok();
}

// An array ("a sequence"), each element read as T.
template <class T>
Result<void, Error> read(const Value& value, std::vector<T>& out) {
  const Array* array = value.array();
  if (!array) return Err(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(array->size());
  for (const Value& element : *array) {
    T& item = items.emplace_back();
    if (auto r = read(element, item); !r) return r;
  }
  out = std::move(items);
  return Ok();
}

// ---------------------------------------------------------------------------------------------
// Records

// The entries a record's fields are read from: the members of an object in source order (the
// map form), or the elements of an array (the sequence form), with the position of the
// container's end for the faults found there.
class Body {
 public:
  Body(std::vector<const Member*> members, Position end)
      : members_(std::move(members)), end_(end), map_(true) {}
  Body(std::span<const Value> elements, Position end) : elements_(elements), end_(end) {}

  bool is_map() const noexcept { return map_; }
  std::span<const Member* const> members() const noexcept { return members_; }
  std::span<const Value> elements() const noexcept { return elements_; }
  std::size_t size() const noexcept { return map_ ? members_.size() : elements_.size(); }
  Position end() const noexcept { return end_; }

 private:
  std::vector<const Member*> members_;
  std::span<const Value> elements_;
  Position end_;
  bool map_ = false;
};

// An object's members or an array's elements; any other value is "invalid type: {}, expected
// {expected}".
Result<Body, Error> body_of(const Value& value, std::string_view expected);

// A record with its variant named by a member: in an object the member `tag_key`, which may
// stand anywhere, and the body is every other member; in an array the first element, and the
// body is the rest. The tag must be a string ("variant identifier") naming one of `names`.
struct Tagged {
  std::size_t index = 0;
  Body body;
};
Result<Tagged, Error> read_tagged(const Value& value, std::string_view tag_key,
                                  std::span<const std::string_view> names,
                                  std::string_view expected);

// One field of a record T: its key and how its value is read into the record. A field that is
// not required keeps the value the record was built with when it is absent.
template <class T>
struct Field {
  std::string_view name;
  bool required = false;
  Result<void, Error> (*read)(const Value&, T&) = nullptr;
};

inline constexpr bool kRequired = true;

namespace detail {
template <class M>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Record = C;
};
}  // namespace detail

// field<&Record::member>("key", kRequired): the member read with the `read` for its type.
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Record> field(std::string_view name,
                                                                           bool required = false) {
  using Record = typename detail::MemberOf<decltype(Member)>::Record;
  return {name, required, [](const Value& v, Record& out) { return read(v, out.*Member); }};
}

// field<&Record::member, reader>("key"): the member read with a reader of its own, called as
// reader(value, member).
template <auto Member, auto Reader>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Record> field(std::string_view name,
                                                                           bool required = false) {
  using Record = typename detail::MemberOf<decltype(Member)>::Record;
  return {name, required, [](const Value& v, Record& out) { return Reader(v, out.*Member); }};
}

namespace detail {
// The end of a sequence-form body: the faults for too few or too many elements.
Result<void, Error> sequence_end(const Body& body, std::string_view record, std::size_t fields,
                                 bool required_missing);
}  // namespace detail

// Reads the fields of `record` (named like "struct Answer" or "struct variant Step::Tap" in the
// faults) from a body:
// - map form: keys are compared byte for byte; unknown keys are skipped, a field given twice is
//   "duplicate field `{}`", and after the last member the first absent required field, in field
//   order, is "missing field `{}`";
// - sequence form: element i is field i; when the elements run out before a required field it is
//   "invalid length {n}, expected {record} with {k} elements", and elements beyond the last
//   field are "invalid length {n}, expected {k} elements in sequence".
template <class T>
Result<void, Error> read_fields(const Body& body, std::string_view record,
                                std::span<const Field<T>> fields, T& out) {
  if (!body.is_map()) {
    std::span<const Value> elements = body.elements();
    std::size_t given = std::min(elements.size(), fields.size());
    for (std::size_t i = 0; i < given; ++i)
      if (auto r = fields[i].read(elements[i], out); !r) return r;
    bool required_missing = false;
    for (std::size_t i = given; i < fields.size(); ++i)
      required_missing |= fields[i].required;
    return detail::sequence_end(body, record, fields.size(), required_missing);
  }
  std::vector<bool> given(fields.size(), false);
  for (const Member* m : body.members()) {
    std::size_t i = 0;
    while (i < fields.size() && fields[i].name != m->key)
      ++i;
    if (i == fields.size()) continue;
    if (given[i]) return Err(duplicate_field(fields[i].name, m->key_position));
    given[i] = true;
    if (auto r = fields[i].read(m->value, out); !r) return r;
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !given[i]) return Err(missing_field(fields[i].name, body.end()));
  return Ok();
}

template <class T, std::size_t N>
Result<T, Error> read_fields(const Body& body, std::string_view record,
                             const std::array<Field<T>, N>& fields) {
  T out{};
  if (auto r = read_fields(body, record, std::span<const Field<T>>(fields), out); !r)
    return Err(std::move(r).error());
  return Ok(std::move(out));
}

// A plain record: an object by keys or an array by position; any other value is "invalid type:
// {}, expected {record}".
template <class T, std::size_t N>
Result<T, Error> read_record(const Value& value, std::string_view record,
                             const std::array<Field<T>, N>& fields) {
  auto body = body_of(value, record);
  if (!body) return Err(std::move(body).error());
  return read_fields(body.value(), record, fields);
}

}  // namespace zun::json
