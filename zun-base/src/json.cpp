// Fault texts, typed readers, the conversions to and from nlohmann values, and the writer.

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <zun/byte_scan.hpp>
#include <zun/json.hpp>
#include <zun/text.hpp>

namespace zun::json {

namespace {

// Shortest text that reads back as the same double, marked as floating point with ".0" when it
// would otherwise read as an integer.
void append_float(std::string& out, double x) {
  // The longest text std::to_chars makes here, such as -1.7976931348623157e+308, has 24
  // characters, so 32 bytes are enough.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  out += text;
  // Looking for "n" keeps "inf" and "nan" as they are. 1.0 comes out of std::to_chars as "1" and
  // becomes "1.0", while 1e+30 already reads as floating point and stays.
  if (text.find_first_of(".eEn") == std::string_view::npos) out += ".0";
}

template <class Int>
void append_integer(std::string& out, Int x) {
  // The extremes of both 64-bit types, 18446744073709551615 and -9223372036854775808, take 20
  // characters each, so the conversion fits.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
}

}  // namespace

// The position is added here and not stored in the message, so a caller can still use the two
// apart. An error without a known position gives its bare message.
std::string Error::text() const {
  if (!position.known()) return message;
  return fmt::format("{} at line {} column {}", message, position.line, position.column);
}

// ---------------------------------------------------------------------------------------------
// Fault texts

std::string describe(const Value& value) {
  // One overload for each alternative, matched by exact type. Scalars show their value in the
  // text, while arrays and maps are named by kind alone, so a large document does not end up in an
  // error message.
  struct Describe {
    std::string operator()(std::nullptr_t) const { return "null"; }
    std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(std::uint64_t u) const { return fmt::format("integer `{}`", u); }
    std::string operator()(std::int64_t i) const { return fmt::format("integer `{}`", i); }
    std::string operator()(double d) const {
      std::string out = "floating point `";
      append_float(out, d);
      return out + "`";
    }
    std::string operator()(const std::string& s) const { return "string " + debug_quote(s); }
    std::string operator()(const Array&) const { return "sequence"; }
    std::string operator()(const Object&) const { return "map"; }
  };
  return std::visit(Describe{}, value.data);
}

// Makes the tail of an "expected" text: one name gives `a`, two give `a` or `b`, and three give
// one of `a`, `b`, `c`, each name in backquotes.
std::string expected_names(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

std::string elements_in_sequence(std::size_t n) {
  return fmt::format("{} element{} in sequence", n, n == 1 ? "" : "s");
}

// For a value of the wrong kind, say a string where a number is wanted. The fault is placed at the
// value itself.
Error invalid_type(const Value& found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(found), expected), found.position};
}

// For a value of the right kind that is out of range or has the wrong shape, such as 300 for a u8:
// "invalid value: integer `300`, expected u8".
Error invalid_value(const Value& found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(found), expected), found.position};
}

Error invalid_length(std::size_t count, std::string_view expected, Position position) {
  return {fmt::format("invalid length {}, expected {}", count, expected), position};
}

// The position is passed in because the word can be a string value or an object key, and a key has
// a position of its own.
Error unknown_variant(std::string_view word, std::span<const std::string_view> names,
                      Position position) {
  return {fmt::format("unknown variant `{}`, expected {}", word, expected_names(names)), position};
}

Error missing_field(std::string_view name, Position position) {
  return {fmt::format("missing field `{}`", name), position};
}

Error duplicate_field(std::string_view name, Position position) {
  return {fmt::format("duplicate field `{}`", name), position};
}

// ---------------------------------------------------------------------------------------------
// Typed readers

Result<void, Error> read(const Value& value, std::string& out) {
  // As in the other scalar readers, `out` is written only on success, so a default put there
  // beforehand survives a failed read.
  const std::string* s = value.string();
  if (!s) return Err(invalid_type(value, "a string"));
  out = *s;
  return Ok();
}

Result<void, Error> read(const Value& value, bool& out) {
  const bool* b = std::get_if<bool>(&value.data);
  if (!b) return Err(invalid_type(value, "a boolean"));
  out = *b;
  return Ok();
}

// Integers are accepted as well, since a document may write 2 for 2.0. Beyond 2^53 the conversion
// rounds: 9007199254740993 is read as 9007199254740992.
Result<void, Error> read(const Value& value, double& out) {
  if (const double* d = std::get_if<double>(&value.data)) {
    out = *d;
  } else if (const std::uint64_t* u = std::get_if<std::uint64_t>(&value.data)) {
    out = static_cast<double>(*u);
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&value.data)) {
    out = static_cast<double>(*i);
  } else {
    return Err(invalid_type(value, "f64"));
  }
  return Ok();
}

// The bounded reader behind the unsigned overloads. An integer may be held in either the signed or
// the unsigned alternative, so both are tried. A double is an invalid type even when it is whole,
// such as 3.0.
Result<void, Error> read_integer(const Value& value, std::uint64_t max, std::string_view expected,
                                 std::uint64_t& out) {
  if (const std::uint64_t* u = std::get_if<std::uint64_t>(&value.data)) {
    if (*u > max) return Err(invalid_value(value, expected));
    out = *u;
    return Ok();
  }
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value.data)) {
    // The sign is tested before the cast, which would turn -1 into 18446744073709551615 and let it
    // pass when `max` is the full 64-bit range.
    if (*i < 0 || static_cast<std::uint64_t>(*i) > max) return Err(invalid_value(value, expected));
    out = static_cast<std::uint64_t>(*i);
    return Ok();
  }
  return Err(invalid_type(value, expected));
}

Result<void, Error> read_integer(const Value& value, std::int64_t min, std::int64_t max,
                                 std::string_view expected, std::int64_t& out) {
  if (const std::int64_t* i = std::get_if<std::int64_t>(&value.data)) {
    if (*i < min || *i > max) return Err(invalid_value(value, expected));
    out = *i;
    return Ok();
  }
  if (const std::uint64_t* u = std::get_if<std::uint64_t>(&value.data)) {
    // The order matters. A negative `max` would become huge when cast, so it is ruled out first;
    // once `*u` is at most `max` it fits a signed integer, and only then can it be compared with
    // `min`. With a range of 10 to 100, 200 fails the second test and 5 the third.
    if (max < 0 || *u > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(*u) < min)
      return Err(invalid_value(value, expected));
    out = static_cast<std::int64_t>(*u);
    return Ok();
  }
  return Err(invalid_type(value, expected));
}

namespace {
template <class Unsigned>
Result<void, Error> read_unsigned(const Value& value, std::string_view expected, Unsigned& out) {
  // The value is read at full width and checked against the target type's maximum first, so the
  // narrowing cast below cannot lose bits.
  std::uint64_t x = 0;
  if (auto r = read_integer(value, std::numeric_limits<Unsigned>::max(), expected, x); !r) return r;
  out = static_cast<Unsigned>(x);
  return Ok();
}
}  // namespace

Result<void, Error> read(const Value& value, std::uint8_t& out) {
  return read_unsigned(value, "u8", out);
}
Result<void, Error> read(const Value& value, std::uint32_t& out) {
  return read_unsigned(value, "u32", out);
}
Result<void, Error> read(const Value& value, std::uint64_t& out) {
  return read_unsigned(value, "u64", out);
}
// The whole signed range is allowed, so the bounds matter for values held as unsigned:
// 9223372036854775808 is one too large and is an invalid value.
Result<void, Error> read(const Value& value, std::int64_t& out) {
  return read_integer(value, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max(), "i64", out);
}

// Accepts a bare word, "a", or a map with the word as its single key, {"a": null}, and gives the
// word's index in `names`. Whether {"a": {}} also counts is decided by `unit_value`.
Result<std::size_t, Error> read_unit_variant(const Value& value,
                                             std::span<const std::string_view> names,
                                             UnitValue unit_value) {
  auto index_of = [&](const std::string& word, Position at) -> Result<std::size_t, Error> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == word) return Ok(i);
    return Err(unknown_variant(word, names, at));
  };
  if (const std::string* word = value.string()) return index_of(*word, value.position);
  const Object* object = value.object();
  if (!object) return Err(invalid_type(value, "string or map"));
  // An empty map is refused here too, which makes the front() below valid.
  if (object->size() != 1) return Err(invalid_value(value, "map with a single key"));
  const Member& only = object->front();
  auto index = index_of(only.key, only.key_position);
  // The key is judged before its content, so for an unknown name with a bad value the unknown name
  // is reported.
  if (!index) return index;
  const Object* unit = only.value.object();
  bool empty_object = unit && unit->empty() && unit_value == UnitValue::kNullOrEmptyObject;
  if (!only.value.is_null() && !empty_object) return Err(invalid_type(only.value, "unit"));
  return index;
}

// ---------------------------------------------------------------------------------------------
// Records

Result<Body, Error> body_of(const Value& value, std::string_view expected) {
  if (const Array* array = value.array()) return Ok(Body(std::span(*array), value.position));
  const Object* object = value.object();
  if (!object) return Err(invalid_type(value, expected));
  // These are pointers to the members inside `value`, not copies, so `value` must stay alive and
  // unchanged while they are in use. Document order and repeated keys are kept.
  std::vector<const Member*> members;
  members.reserve(object->size());
  for (const Member& m : *object)
    members.push_back(&m);
  return Ok(Body(std::move(members), value.position));
}

// Splits a tagged record into the variant's index and a body of what remains. With the names a and
// b, the array ["b", 1, 2] gives index 1 and the elements 1 and 2; a map may have its tag at any
// place among its members.
Result<Tagged, Error> read_tagged(const Value& value, std::string_view tag_key,
                                  std::span<const std::string_view> names,
                                  std::string_view expected) {
  auto variant = [&](const Value& tag) -> Result<std::size_t, Error> {
    const std::string* word = tag.string();
    if (!word) return Err(invalid_type(tag, "variant identifier"));
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == *word) return Ok(i);
    return Err(unknown_variant(*word, names, tag.position));
  };
  if (const Array* array = value.array()) {
    // In an array the tag is the first element, so an empty array lacks it. The check also guards
    // front() and subspan(1).
    if (array->empty()) return Err(missing_field(tag_key, value.position));
    auto index = variant(array->front());
    if (!index) return Err(std::move(index).error());
    return Ok(Tagged{index.value(), Body(std::span(*array).subspan(1), value.position)});
  }
  const Object* object = value.object();
  if (!object) return Err(invalid_type(value, expected));
  std::optional<std::size_t> index;
  std::vector<const Member*> rest;
  rest.reserve(object->size());
  for (const Member& m : *object) {
    if (m.key != tag_key) {
      rest.push_back(&m);
      continue;
    }
    // Tested before the second tag's value is looked at, so a repeated tag is reported as a
    // duplicate even when that value is itself bad. Repeats of other keys pass through in `rest`.
    if (index) return Err(duplicate_field(tag_key, m.key_position));
    auto i = variant(m.value);
    if (!i) return Err(std::move(i).error());
    index = i.value();
  }
  // The tag's absence is known only after the whole map has been walked, so the fault is placed at
  // the map.
  if (!index) return Err(missing_field(tag_key, value.position));
  return Ok(Tagged{*index, Body(std::move(rest), value.position)});
}

namespace detail {
// Judges the length of a record given as an array. Too few elements is a fault only when the
// caller says a required field is missing. For a record text "point" with 2 fields, 1 element then
// gives "invalid length 1, expected point with 2 elements"; 3 elements give "expected 2 elements
// in sequence".
Result<void, Error> sequence_end(const Body& body, std::string_view record, std::size_t fields,
                                 bool required_missing) {
  std::size_t given = body.elements().size();
  if (required_missing) {
    return Err(invalid_length(
        given, fmt::format("{} with {} element{}", record, fields, fields == 1 ? "" : "s"),
        body.end()));
  }
  if (given > fields) return Err(invalid_length(given, elements_in_sequence(fields), body.end()));
  return Ok();
}
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// nlohmann values

nlohmann::json to_nlohmann(const Value& value) {
  // Recurses through arrays and maps. Positions have no counterpart in nlohmann values and are
  // dropped.
  struct Convert {
    nlohmann::json operator()(std::nullptr_t) const { return nullptr; }
    nlohmann::json operator()(bool b) const { return b; }
    nlohmann::json operator()(std::uint64_t u) const { return u; }
    nlohmann::json operator()(std::int64_t i) const { return i; }
    nlohmann::json operator()(double d) const { return d; }
    nlohmann::json operator()(const std::string& s) const { return s; }
    nlohmann::json operator()(const Array& a) const {
      // Made an array explicitly, since a default nlohmann value is null and an empty array would
      // come out as null.
      nlohmann::json out = nlohmann::json::array();
      for (const Value& v : a)
        out.push_back(to_nlohmann(v));
      return out;
    }
    nlohmann::json operator()(const Object& o) const {
      nlohmann::json out = nlohmann::json::object();
      // Assignment by key means that the last of several equal keys wins. nlohmann::json also
      // sorts its keys, so document order is lost here.
      for (const Member& m : o)
        out[m.key] = to_nlohmann(m.value);
      return out;
    }
  };
  return std::visit(Convert{}, value.data);
}

// The values built here carry no position, so errors later raised on them have no place in a text
// to point to.
Value from_nlohmann(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean:
      return {value.get<bool>(), {}};
    case Type::number_unsigned:
      return {value.get<std::uint64_t>(), {}};
    // nlohmann holds a non-negative number as signed when it was built from a signed C++ integer,
    // so 5 can arrive in either alternative. The integer readers above accept both.
    case Type::number_integer:
      return {value.get<std::int64_t>(), {}};
    case Type::number_float:
      return {value.get<double>(), {}};
    case Type::string:
      return {value.get_ref<const std::string&>(), {}};
    case Type::array: {
      Array out;
      out.reserve(value.size());
      for (const nlohmann::json& v : value)
        out.push_back(from_nlohmann(v));
      return {std::move(out), {}};
    }
    case Type::object: {
      Object out;
      out.reserve(value.size());
      for (const auto& [key, v] : value.items())
        out.push_back({key, {}, from_nlohmann(v)});
      return {std::move(out), {}};
    }
    // JSON has no binary kind, so the bytes become an array of unsigned numbers, the same shape
    // the writer gives them.
    case Type::binary: {
      Array out;
      for (std::uint8_t byte : value.get_binary())
        out.push_back({std::uint64_t{byte}, {}});
      return {std::move(out), {}};
    }
    case Type::null:
    case Type::discarded:
      break;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

// Appends the string quoted and escaped. The whole text is validated first, so a bad string adds
// nothing to `out`. Valid non-ASCII characters are copied as UTF-8 and not escaped.
Result<void, Error> append_string(std::string& out, std::string_view s) {
  if (!utf8::is_valid(s)) return Err(Error{"invalid UTF-8 in a string", {}});
  out.push_back('"');
  std::size_t plain = 0;  // the start of the run of bytes not yet copied
  for (std::size_t i = 0;; ++i) {
    // Long strings are mostly plain: each run of them is found and copied at once.
    i = bytes::find_stop(
        s, i,
        [](std::uint64_t w) {
          // This test and the single-byte one below must stop at the same bytes: those below 0x20,
          // the quote and the backslash. A byte missing from either could be copied unescaped and
          // give invalid JSON.
          return bytes::below_lanes(w, 0x20) | bytes::equal_lanes(w, '"') |
                 bytes::equal_lanes(w, '\\');
        },
        [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; });
    // No more bytes to escape. This must come before s[i] is read; the run still pending is copied
    // after the loop.
    if (i == s.size()) break;
    const char c = s[i];
    out.append(s.data() + plain, i - plain);
    // The next run starts after the escaped byte. For a"b the stop is at 1: "a" is copied, `plain`
    // becomes 2, the escape is written, and the tail copy adds "b".
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    }
  }
  out.append(s.data() + plain, s.size() - plain);
  out.push_back('"');
  return Ok();
}

// Writes compact JSON, without spaces or line breaks, by recursion. It is a template so that both
// nlohmann types share it: nlohmann::json yields its keys sorted, ordered_json in insertion order.
// On failure `out` keeps what was written so far, so the caller must drop it.
template <class Json>
Result<void, Error> append_value(std::string& out, const Json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return Ok();
    case Type::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return Ok();
    case Type::number_unsigned:
      append_integer(out, value.template get<std::uint64_t>());
      return Ok();
    case Type::number_integer:
      append_integer(out, value.template get<std::int64_t>());
      return Ok();
    case Type::number_float: {
      double x = value.template get<double>();
      // JSON has no infinity or NaN, so these are written as null. A finite whole number keeps its
      // ".0" and reads back as floating point.
      if (std::isfinite(x)) {
        append_float(out, x);
      } else {
        out += "null";
      }
      return Ok();
    }
    case Type::string:
      return append_string(out, value.template get_ref<const std::string&>());
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (auto r = append_value(out, element); !r) return r;
      }
      out.push_back(']');
      return Ok();
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        // Keys go through the same check and escaping as string values, so invalid UTF-8 in a key
        // fails the whole write.
        if (auto r = append_string(out, key); !r) return r;
        out.push_back(':');
        if (auto r = append_value(out, member); !r) return r;
      }
      out.push_back('}');
      return Ok();
    }
    case Type::binary: {
      out.push_back('[');
      bool first = true;
      for (std::uint8_t byte : value.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        // std::to_chars treats std::uint8_t as a number, so byte 65 is written as 65 and not as
        // the letter A.
        append_integer(out, byte);
      }
      out.push_back(']');
      return Ok();
    }
  }
  // Every listed kind returns inside the switch; this return covers a kind outside the
  // enumeration.
  return Ok();
}

template <class Json>
Result<std::string, Error> write_any(const Json& value) {
  std::string out;
  out.reserve(128);
  // On failure the partly written text is dropped with `out`, so the caller gets either a complete
  // document or an error.
  if (auto r = append_value(out, value); !r) return Err(std::move(r).error());
  return Ok(std::move(out));
}

}  // namespace

Result<std::string, Error> write(const nlohmann::json& value) {
  return write_any(value);
}
Result<std::string, Error> write(const nlohmann::ordered_json& value) {
  return write_any(value);
}

}  // namespace zun::json
