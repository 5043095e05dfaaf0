// Reading values in the wire format, in either byte order. Every read is bounds-checked against
// the message's bytes, the nesting and array limits hold as they do for writing, and what the
// values read take in memory stays within the reader's budget.

#include <algorithm>
#include <bit>

#include <fmt/core.h>

#include <zun/text.hpp>

#include "wire_codec.hpp"

namespace zun_platform_linux::dbus {

using wire::alignment_of;
using wire::check_dict_entries;
using wire::fail;
using wire::Reader;
using wire::unmarshal;

namespace {

// The wire size of a fixed-size type code, 0 for the others.
std::size_t fixed_size_of(char code) noexcept {
  // A boolean travels as a 32-bit number, hence 4 for "b". The 0 for the others makes read_array
  // skip its reservation, as the item count cannot be told from the byte length.
  switch (code) {
    case 'y':
      return 1;
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
      return 4;
    case 'x':
    case 't':
    case 'd':
      return 8;
    default:
      return 0;
  }
}

// On the wire a signature is one length byte, the text and a NUL, without padding: "a{sv}" takes 7
// bytes.
DbusResult<std::string> read_signature(Reader& r) {
  if (auto ok = r.need(1); !ok) return zun::Err(std::move(ok).error());
  const std::size_t length = r.peek();
  // peek has not moved the position, so the 2 stands for the length byte itself and the closing
  // NUL. This one check covers the takes and the peek that follow.
  if (auto ok = r.need(length + 2); !ok) return zun::Err(std::move(ok).error());
  r.take(1);
  const std::string_view text = r.take(length);
  if (r.peek() != 0) return fail("signature is not NUL-terminated");
  r.take(1);
  if (!zun::utf8::is_valid(text)) return fail("signature is not ASCII");
  if (auto ok = validate_signature(text); !ok) return zun::Err(std::move(ok).error());
  // validate_signature accepts a dict entry on its own, so its place is tested separately, from
  // the first character on.
  if (auto ok = check_dict_entries(text, 0); !ok) return zun::Err(std::move(ok).error());
  return zun::Ok(std::string(text));
}

// Strings and object paths share one layout: a 32-bit length, the text, a NUL that the length does
// not count. An object path is then also held to the path rules and gives a different type.
DbusResult<Value> read_string(Reader& r, bool object_path) {
  ZUN_TRY_ASSIGN(length, r.get<std::uint32_t>());
  // Widened before adding 1, so that a length of 0xFFFFFFFF does not wrap to 0 in 32 bits.
  if (auto ok = r.need(std::size_t{length} + 1); !ok) return zun::Err(std::move(ok).error());
  // Charged before the text is copied; take only yields a view into the message.
  if (auto ok = r.spend(length); !ok) return zun::Err(std::move(ok).error());
  const std::string_view text = r.take(length);
  if (r.peek() != 0 || text.find('\0') != std::string_view::npos)
    return fail("string is not NUL-terminated");
  r.take(1);
  if (!zun::utf8::is_valid(text)) return fail("string is not UTF-8");
  if (object_path) {
    if (!is_valid_object_path(text)) return fail("invalid object path " + zun::debug_quote(text));
    return zun::Ok(Value(ObjectPath{std::string(text)}));
  }
  return zun::Ok(Value(String{std::string(text)}));
}

// `type` includes the leading "a". The length on the wire counts the items' bytes, but neither
// itself nor the padding behind it.
DbusResult<Value> read_array(Reader& r, std::string_view type, unsigned depth) {
  const std::string_view element = type.substr(1);
  if (element.empty()) return fail("cannot read type " + zun::debug_quote(type));
  ZUN_TRY_ASSIGN(length, r.get<std::uint32_t>());
  if (length > kMaxArray) return fail("array longer than 64 MiB");
  // Needed for an empty array as well. For "ax" with the length field at offset 0, the length ends
  // at 4 and the items start at 8.
  if (auto ok = r.pad(alignment_of(element[0])); !ok) return zun::Err(std::move(ok).error());
  // Taken after the padding, which the length does not include.
  const std::size_t end = r.position() + length;
  if (end > r.size()) return fail("array runs past the message");
  // Bytes get a compact form that costs the budget one byte each instead of a whole Value each.
  if (element == "y") {
    if (auto ok = r.spend(length); !ok) return zun::Err(std::move(ok).error());
    const std::string_view bytes = r.take(length);
    return zun::Ok(Value(ByteArray{{bytes.begin(), bytes.end()}}));
  }
  Array array{std::string(element), {}};
  // The items' bytes are all there (the end is inside the message), but no more is reserved for
  // them than the values' budget holds.
  if (const std::size_t size = fixed_size_of(element[0]))
    array.items.reserve(std::min<std::size_t>(length / size, r.affordable_values()));
  // Runs by position, as the wire gives a byte length and no item count.
  while (r.position() < end) {
    ZUN_TRY_ASSIGN(item, unmarshal(r, element, depth + 1));
    array.items.push_back(std::move(item));
  }
  // An item may end inside the message and still beyond the array. With "ai" and a length of 6,
  // the items end at 4 and 8, and 8 is past the end.
  if (r.position() > end) return fail("array items overrun the array length");
  return zun::Ok(Value(std::move(array)));
}

}  // namespace

namespace wire {

// Expects one complete type: the scalar cases look at type[0] alone, so callers split longer
// signatures first. Containers call back into this function with depth + 1.
DbusResult<Value> unmarshal(Reader& r, std::string_view type, unsigned depth) {
  if (depth > kMaxDepth) return fail("value nests too deeply");
  if (type.empty()) return fail("cannot read type " + zun::debug_quote(type));
  // A variant holds its value in a box, a dict entry its key and value.
  const std::size_t boxes = type[0] == 'v' ? 1 : type[0] == '{' ? 2 : 0;
  // Paid before anything is read: one value's size for a plain value, two for a variant, three for
  // a dict entry. Texts and byte arrays are charged on top where they are read.
  if (auto ok = r.spend((1 + boxes) * sizeof(Value)); !ok) return zun::Err(std::move(ok).error());
  switch (type[0]) {
    case 'y': {
      if (auto ok = r.need(1); !ok) return zun::Err(std::move(ok).error());
      return zun::Ok(Value(Byte{static_cast<std::uint8_t>(r.take(1)[0])}));
    }
    case 'b': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint32_t>());
      // Only 0 and 1 are booleans on the wire; a 2 is refused and not turned into true, which
      // would be written back as 1.
      if (v > 1) return fail(fmt::format("boolean holds {}", v));
      return zun::Ok(Value(Boolean{v == 1}));
    }
    case 'n': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint16_t>());
      // Read unsigned and then cast, which keeps the bits: 0xFFFF becomes -1.
      return zun::Ok(Value(Int16{static_cast<std::int16_t>(v)}));
    }
    case 'q': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint16_t>());
      return zun::Ok(Value(UInt16{v}));
    }
    case 'i': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint32_t>());
      return zun::Ok(Value(Int32{static_cast<std::int32_t>(v)}));
    }
    case 'u': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint32_t>());
      return zun::Ok(Value(UInt32{v}));
    }
    case 'x': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint64_t>());
      return zun::Ok(Value(Int64{static_cast<std::int64_t>(v)}));
    }
    case 't': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint64_t>());
      return zun::Ok(Value(UInt64{v}));
    }
    case 'd': {
      ZUN_TRY_ASSIGN(v, r.get<std::uint64_t>());
      // The byte order is settled on the integer, then its bits are taken as a double:
      // 0x3FF0000000000000 is 1.0.
      return zun::Ok(Value(Double{std::bit_cast<double>(v)}));
    }
    case 's':
      return read_string(r, false);
    case 'o':
      return read_string(r, true);
    case 'g': {
      ZUN_TRY_ASSIGN(text, read_signature(r));
      return zun::Ok(Value(Signature{std::move(text)}));
    }
    case 'v': {
      ZUN_TRY_ASSIGN(signature, read_signature(r));
      // read_signature lets an empty signature through, since "g" values may be empty, but a
      // variant needs a type.
      if (signature.empty()) return fail("empty signature");
      ZUN_TRY_ASSIGN(length, parse_complete_type(signature, 0));
      // "ii" parses to length 1 of 2 and is refused: a variant holds exactly one value.
      if (length != signature.size())
        return fail("variant signature is not a single complete type");
      // The depth carries on through the variant, so variants nested in variants stop at kMaxDepth
      // although each signature is parsed from depth 0.
      ZUN_TRY_ASSIGN(inner, unmarshal(r, signature, depth + 1));
      return zun::Ok(Value(Variant{std::move(inner)}));
    }
    case 'a':
      return read_array(r, type, depth);
    case '(': {
      if (type.size() < 2 || type.back() != ')')
        return fail("cannot read type " + zun::debug_quote(type));
      // A struct starts at a multiple of 8 whatever its first field is, so even "(y)" is padded.
      if (auto ok = r.pad(8); !ok) return zun::Err(std::move(ok).error());
      Struct s;
      std::string_view inner = type.substr(1, type.size() - 2);
      // Peels one type off per field: for "(is)" first "i" with "s" left, then "s" with nothing
      // left.
      while (!inner.empty()) {
        ZUN_TRY_ASSIGN(split, split_first_type(inner));
        ZUN_TRY_ASSIGN(field, unmarshal(r, split.first, depth + 1));
        s.fields.push_back(std::move(field));
        inner = split.second;
      }
      return zun::Ok(Value(std::move(s)));
    }
    case '{': {
      // The shortest dict entry has two braces and two one-letter types, as in "{ss}".
      if (type.size() < 4 || type.back() != '}')
        return fail("cannot read type " + zun::debug_quote(type));
      if (auto ok = r.pad(8); !ok) return zun::Err(std::move(ok).error());
      // "{sv}" splits into "s" and "v". The whole remainder serves as the value's type; if it is
      // empty, as for "{ai}", the second unmarshal fails.
      ZUN_TRY_ASSIGN(split, split_first_type(type.substr(1, type.size() - 2)));
      ZUN_TRY_ASSIGN(key, unmarshal(r, split.first, depth + 1));
      ZUN_TRY_ASSIGN(value, unmarshal(r, split.second, depth + 1));
      return zun::Ok(Value(DictEntry{std::move(key), std::move(value)}));
    }
    default:
      return fail("cannot read type " + zun::debug_quote(type));
  }
}

}  // namespace wire

}  // namespace zun_platform_linux::dbus
