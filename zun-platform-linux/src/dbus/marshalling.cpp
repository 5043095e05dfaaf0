// Writing values in the wire format, in either byte order. The nesting and array limits hold
// as they do for reading, and only what a reader takes back is written: no dict entry outside an
// array, no bad string, path or signature.

#include <bit>

#include <fmt/core.h>

#include <zun/text.hpp>

#include "wire_codec.hpp"

namespace zun_platform_linux::dbus {

using wire::alignment_of;
using wire::check_dict_entries;
using wire::fail;
using wire::marshal;
using wire::Nesting;
using wire::parse_type;
using wire::Writer;

namespace {

// All checks come before the first write, so a refused string adds nothing to the buffer. The
// length leaves out the closing NUL: "abc" is written as length 3, its three bytes and a 0. A NUL
// inside the text is refused because it would look like that end.
DbusResult<void> marshal_string(Writer& w, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return fail("string contains a NUL byte");
  if (!zun::utf8::is_valid(text)) return fail("string is not UTF-8");
  if (text.size() > 0xFFFFFFFFu) return fail("string too long");
  w.put(static_cast<std::uint32_t>(text.size()));
  w.bytes(text);
  w.byte(0);
  return zun::Ok();
}

// Unlike a string, a signature has a length of one byte. The 0 passed to check_dict_entries says
// that no array surrounds the text, so a bare "{sv}" is refused while "a{sv}" passes.
DbusResult<void> marshal_signature(Writer& w, std::string_view text) {
  if (auto ok = validate_signature(text); !ok) return ok;
  if (auto ok = check_dict_entries(text, 0); !ok) return ok;
  w.byte(static_cast<std::uint8_t>(text.size()));
  w.bytes(text);
  w.byte(0);
  return zun::Ok();
}

// Writes one value. marshal builds a new visitor for each nested value, so depth, array_item and
// nesting describe this value alone and need no restoring afterwards.
struct MarshalVisitor {
  Writer& w;
  unsigned depth;
  bool array_item;
  // The arrays and structs around the value since the last variant.
  Nesting nesting;

  DbusResult<void> operator()(const Byte& v) {
    w.byte(v.value);
    return zun::Ok();
  }
  DbusResult<void> operator()(const Boolean& v) {
    // A boolean takes four bytes on the wire, not one.
    w.put(std::uint32_t{v.value ? 1u : 0u});
    return zun::Ok();
  }
  // The cast to unsigned keeps the bits: -1 goes out as 0xFFFF.
  DbusResult<void> operator()(const Int16& v) { return fixed(static_cast<std::uint16_t>(v.value)); }
  DbusResult<void> operator()(const UInt16& v) { return fixed(v.value); }
  DbusResult<void> operator()(const Int32& v) { return fixed(static_cast<std::uint32_t>(v.value)); }
  DbusResult<void> operator()(const UInt32& v) { return fixed(v.value); }
  DbusResult<void> operator()(const Int64& v) { return fixed(static_cast<std::uint64_t>(v.value)); }
  DbusResult<void> operator()(const UInt64& v) { return fixed(v.value); }
  DbusResult<void> operator()(const Double& v) {
    // The bits travel as a 64-bit integer, so byte order is handled as for any other integer.
    return fixed(std::bit_cast<std::uint64_t>(v.value));
  }
  DbusResult<void> operator()(const String& v) { return marshal_string(w, v.value); }
  DbusResult<void> operator()(const ObjectPath& v) {
    if (!is_valid_object_path(v.value))
      return fail("invalid object path " + zun::debug_quote(v.value));
    return marshal_string(w, v.value);
  }
  DbusResult<void> operator()(const Signature& v) { return marshal_signature(w, v.value); }
  // Writes the length, the padding to the first item, then the items. The signature is checked
  // even when there are no items, since an empty array still has an element type.
  DbusResult<void> operator()(const Array& v) {
    const std::string& element = v.element_signature;
    const Nesting inside{nesting.arrays + 1, nesting.structs};
    if (inside.arrays > kMaxArrayNesting) return fail("signature nests too deeply");
    auto length = parse_type(element, 0, inside);
    if (!length) return zun::Err(std::move(length).error());
    // parse_type gives the length of the first complete type. For "ii" that is 1 against a size of
    // 2, so it is refused.
    if (length.value() != element.size())
      return fail("array element signature " + zun::debug_quote(element) +
                  " is not a single complete type");
    // The 1 counts this array, which is what lets an element signature such as "{sv}" pass.
    if (auto ok = check_dict_entries(element, 1); !ok) return ok;
    // A placeholder: the byte count is known only once the items are written, and put_at fills it
    // in below.
    w.put(std::uint32_t{0});
    // Counted back from the end after the write, so padding in front of the length does not
    // matter.
    const std::size_t length_at = w.size() - 4;
    w.pad(alignment_of(element[0]));
    // Taken after the padding, which the length must not include. Two Int64 items give a length of
    // 16 whether or not padding came before them. The padding is written for an empty array too.
    const std::size_t start = w.size();
    for (const Value& item : v.items) {
      // The reader decodes each item by the one element signature, so an item of another type
      // would shift everything after it.
      if (!value_matches_signature(item, element))
        return fail(fmt::format("array item {} does not match element signature {}",
                                value_signature(item), element));
      // This is the only call that passes true for array_item, and so the only way a DictEntry is
      // accepted.
      if (auto ok = marshal(w, item, depth + 1, true, inside); !ok) return ok;
    }
    const std::size_t bytes = w.size() - start;
    if (bytes > kMaxArray) return fail("array longer than 64 MiB");
    w.put_at(length_at, static_cast<std::uint32_t>(bytes));
    return zun::Ok();
  }
  // Gives the same bytes as an Array of Byte without visiting each one. Bytes need no alignment,
  // so no padding follows the length, and the size can be checked before writing.
  DbusResult<void> operator()(const ByteArray& v) {
    if (nesting.arrays + 1 > kMaxArrayNesting) return fail("signature nests too deeply");
    if (v.bytes.size() > kMaxArray) return fail("array longer than 64 MiB");
    w.put(static_cast<std::uint32_t>(v.bytes.size()));
    w.bytes({reinterpret_cast<const char*>(v.bytes.data()), v.bytes.size()});
    return zun::Ok();
  }
  DbusResult<void> operator()(const Struct& v) {
    if (v.fields.empty()) return fail("a struct needs at least one field");
    const Nesting inside{nesting.arrays, nesting.structs + 1};
    if (inside.structs > kMaxStructNesting) return fail("signature nests too deeply");
    w.pad(8);
    for (const Value& field : v.fields) {
      if (auto ok = marshal(w, field, depth + 1, false, inside); !ok) return ok;
    }
    return zun::Ok();
  }
  // nesting is passed on unchanged: the array around the entry is already counted, and an entry
  // does not count as a struct.
  DbusResult<void> operator()(const DictEntry& v) {
    if (!array_item) return fail("dict entry outside an array");
    if (!is_basic(*v.key)) return fail("dict entry key must be a basic type");
    w.pad(8);
    if (auto ok = marshal(w, *v.key, depth + 1, false, nesting); !ok) return ok;
    return marshal(w, *v.value, depth + 1, false, nesting);
  }
  // The signature goes first because the reader learns the type of the value from it. depth still
  // grows here although nesting restarts, so variants inside variants stay bounded.
  DbusResult<void> operator()(const Variant& v) {
    const std::string signature = value_signature(*v.value);
    if (auto ok = marshal_signature(w, signature); !ok) return ok;
    // The inner value's signature is a signature of its own.
    return marshal(w, *v.value, depth + 1, false, Nesting{});
  }

  template <class U>
  DbusResult<void> fixed(U bits) {
    w.put(bits);
    return zun::Ok();
  }
};

}  // namespace

namespace wire {

DbusResult<void> marshal(Writer& w, const Value& value, unsigned depth, bool array_item,
                         Nesting nesting) {
  // Limits the recursion between marshal and the visitor. Top-level values start at 0, and a value
  // at exactly kMaxDepth is still written.
  if (depth > kMaxDepth) return fail("value nests too deeply");
  return std::visit(MarshalVisitor{w, depth, array_item, nesting}, value.storage);
}

}  // namespace wire

}  // namespace zun_platform_linux::dbus
