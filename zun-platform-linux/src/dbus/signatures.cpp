// Type signatures: parsing and checking them, and the signature of a value.
//
// Dict entries stand only as array items: a signature with a dict entry anywhere else makes the
// bus daemon drop the connection.

#include <fmt/core.h>

#include <zun/text.hpp>

#include "wire_codec.hpp"

namespace zun_platform_linux::dbus {

using wire::append_signature;
using wire::fail;
using wire::Nesting;
using wire::parse_type;

namespace {

// The codes a dict entry key may have. Containers and "v" are left out, so parse_type takes "{sv}"
// but refuses "{vs}".
constexpr std::string_view kBasicCodes = "ybnqiuxtdsog";
// The type code of each alternative of Value, in order.
constexpr std::string_view kTypeCodes = "ybnqiuxtdsoga({va";

// The single-quoted form of the character at the head of `text`, for "unsupported type code".
std::string quote_char(std::string_view text) {
  // decode reports the character's length here, so the default case below can copy a multi-byte
  // character whole and not just its first byte.
  std::size_t len = 1;
  const std::optional<char32_t> c = zun::utf8::decode(text, 0, len);
  // A byte that does not decode is shown in hex: 0xFF gives '\x{ff}'. The cast matters where char
  // is signed, as the byte would otherwise be formatted as a negative number.
  if (!c) return fmt::format("'\\x{{{:02x}}}'", static_cast<unsigned char>(text[0]));
  switch (*c) {
    case '\'':
      return "'\\''";
    case '\\':
      return "'\\\\'";
    case '\n':
      return "'\\n'";
    case '\r':
      return "'\\r'";
    case '\t':
      return "'\\t'";
    case 0:
      return "'\\0'";
    default:
      if (*c < 0x20 || *c == 0x7F || (*c >= 0x80 && *c <= 0x9F))
        return fmt::format("'\\u{{{:x}}}'", static_cast<std::uint32_t>(*c));
      return "'" + std::string(text.substr(0, len)) + "'";
  }
}

bool is_basic_code(char c) noexcept {
  return kBasicCodes.find(c) != std::string_view::npos;
}

}  // namespace

namespace wire {

// A separate pass because parse_type takes a lone "{sv}" as a type, which the readers of array
// items rely on. "a{sv}" passes, since the "{" follows an "a"; "({sv})" fails at index 1.
DbusResult<void> check_dict_entries(std::string_view signature, std::size_t from) {
  for (std::size_t i = from; i < signature.size(); ++i) {
    // The test for i == 0 keeps signature[i - 1] inside the text and makes a leading "{" fail.
    if (signature[i] == '{' && (i == 0 || signature[i - 1] != 'a'))
      return fail("dict entry outside an array");
  }
  return zun::Ok();
}

// Recurses into one shared string. A struct of an Int32 and a String gives "(", "i", "s", ")", so
// "(is)". A variant adds just "v", whatever it holds. Nothing is validated: an array's stored
// element signature is copied as it stands.
void append_signature(std::string& out, const Value& value) {
  const std::size_t index = value.storage.index();
  out.push_back(kTypeCodes[index]);
  // The table has already given the "a"; the "y" makes it "ay", the same signature as an Array of
  // bytes.
  if (value.get_if<ByteArray>()) {
    out.push_back('y');
  } else if (const auto* a = value.get_if<Array>()) {
    out += a->element_signature;
  } else if (const auto* s = value.get_if<Struct>()) {
    for (const Value& field : s->fields)
      append_signature(out, field);
    out.push_back(')');
  } else if (const auto* d = value.get_if<DictEntry>()) {
    append_signature(out, *d->key);
    append_signature(out, *d->value);
    out.push_back('}');
  }
}

// Returns the length of the one complete type at the head of the text and ignores what follows:
// "a{sv}i" gives 5. Nested types are parsed by recursion, with `depth` counting all levels and
// `nesting` counting arrays and structs apart.
DbusResult<std::size_t> parse_type(std::string_view text, unsigned depth, Nesting nesting) {
  if (depth > kMaxDepth) return fail("signature nests too deeply");
  if (text.empty()) return fail("empty signature");
  switch (text[0]) {
    case 'b':
    case 'd':
    case 'g':
    case 'i':
    case 'n':
    case 'o':
    case 'q':
    case 's':
    case 't':
    case 'u':
    case 'v':
    case 'x':
    case 'y':
      // A code missing from this list, such as "h", ends in the default case as unsupported.
      return zun::Ok(std::size_t{1});
    case 'a': {
      const Nesting inside{nesting.arrays + 1, nesting.structs};
      if (inside.arrays > kMaxArrayNesting) return fail("signature nests too deeply");
      ZUN_TRY_ASSIGN(element, parse_type(text.substr(1), depth + 1, inside));
      // One for the "a" itself: "aai" gives 1 + (1 + 1) = 3. A lone "a" has failed in the
      // recursion with "empty signature".
      return zun::Ok(1 + element);
    }
    case '(': {
      const Nesting inside{nesting.arrays, nesting.structs + 1};
      if (inside.structs > kMaxStructNesting) return fail("signature nests too deeply");
      // Starts behind the "(". For "(ii)" the position goes 1, 2, 3, finds ")" there and returns
      // 4.
      std::size_t pos = 1;
      while (true) {
        if (pos >= text.size()) return fail("unterminated struct in signature");
        if (text[pos] == ')') {
          if (pos == 1) return fail("empty struct in signature");
          return zun::Ok(pos + 1);
        }
        ZUN_TRY_ASSIGN(member, parse_type(text.substr(pos), depth + 1, inside));
        pos += member;
      }
    }
    case '{': {
      if (text.size() < 2 || !is_basic_code(text[1]))
        return fail("dict entry key must be a basic type");
      // A dict entry is neither array nor struct, so `nesting` goes on unchanged while the depth
      // still rises.
      ZUN_TRY_ASSIGN(value, parse_type(text.substr(2), depth + 1, nesting));
      // The closing brace must stand right behind the value type. "{sii}" has "i" at index 3 and
      // fails; for "{sv" the length test stops the read past the end.
      if (2 + value >= text.size() || text[2 + value] != '}')
        return fail("dict entry must hold exactly two types");
      // Two braces and the one-byte key make the 3: "{sv}" gives 1 + 3 = 4.
      return zun::Ok(value + 3);
    }
    default:
      return fail("unsupported type code " + quote_char(text) + " in signature");
  }
}

}  // namespace wire

DbusResult<std::size_t> parse_complete_type(std::string_view text, unsigned depth) {
  return parse_type(text, depth, Nesting{});
}

// Accepts any number of complete types, none included. It does not look at where dict entries
// stand: "{sv}" passes here and needs check_dict_entries to be refused.
DbusResult<void> validate_signature(std::string_view text) {
  if (text.size() > kMaxSignature) return fail("signature longer than 255 bytes");
  while (!text.empty()) {
    ZUN_TRY_ASSIGN(length, parse_complete_type(text, 0));
    // A successful parse is at least one byte long, so the loop ends.
    text.remove_prefix(length);
  }
  return zun::Ok();
}

// For "ia{sv}" gives "i" and "a{sv}". Both parts are views into the caller's text, which must
// outlive them. An empty signature is an error, so callers that loop test for the end first.
DbusResult<std::pair<std::string_view, std::string_view>> split_first_type(
    std::string_view signature) {
  ZUN_TRY_ASSIGN(length, parse_complete_type(signature, 0));
  return zun::Ok(std::pair{signature.substr(0, length), signature.substr(length)});
}

std::string value_signature(const Value& value) {
  std::string out;
  append_signature(out, value);
  return out;
}

// A malformed `type` gives false, not an error.
bool value_matches_signature(const Value& value, std::string_view type) {
  if (value.get_if<ByteArray>()) return type == "ay";
  if (const auto* a = value.get_if<Array>()) {
    // Compares the stored element signature alone and does not visit the items, so an empty array
    // matches too.
    return !type.empty() && type[0] == 'a' && type.substr(1) == a->element_signature;
  }
  if (const auto* s = value.get_if<Struct>()) {
    // The size is tested first: front() and back() need a non-empty view, and size() - 2 must not
    // wrap around.
    if (type.size() < 2 || type.front() != '(' || type.back() != ')' || s->fields.empty())
      return false;
    std::string_view inner = type.substr(1, type.size() - 2);
    for (const Value& field : s->fields) {
      // More fields than types. The opposite case, types left over, is caught by the final
      // inner.empty().
      if (inner.empty()) return false;
      auto split = split_first_type(inner);
      if (!split || !value_matches_signature(field, split.value().first)) return false;
      inner = split.value().second;
    }
    return inner.empty();
  }
  if (const auto* d = value.get_if<DictEntry>()) {
    if (type.size() < 2 || type.front() != '{' || type.back() != '}') return false;
    auto split = split_first_type(type.substr(1, type.size() - 2));
    return split && value_matches_signature(*d->key, split.value().first) &&
           value_matches_signature(*d->value, split.value().second);
  }
  // Scalars and variants have one-letter signatures. A variant matches "v" whatever it holds.
  return type.size() == 1 && type[0] == kTypeCodes[value.storage.index()];
}

}  // namespace zun_platform_linux::dbus
