// Values: comparing them, building the common ones, and looking through variants into them.

#include <zun_platform_linux/dbus.hpp>

#include "wire_codec.hpp"

namespace zun_platform_linux::dbus {

using wire::marshal;
using wire::Nesting;
using wire::Reader;
using wire::unmarshal;
using wire::Writer;

// The element signature counts as well, so an empty array of "i" and an empty array of "s" differ.
bool operator==(const Array& a, const Array& b) {
  return a.element_signature == b.element_signature && a.items == b.items;
}
bool operator==(const Struct& a, const Struct& b) {
  return a.fields == b.fields;
}

namespace {
// Lets a ByteArray equal the Array of Byte items that spells the same bytes out.
bool same_bytes(const ByteArray& bytes, const Array& array) {
  if (array.element_signature != "y" || array.items.size() != bytes.bytes.size()) return false;
  for (std::size_t i = 0; i < bytes.bytes.size(); ++i) {
    // Null when an item is not a Byte, which can happen because the signature is not checked
    // against the items on construction.
    const Byte* b = array.items[i].get_if<Byte>();
    if (!b || b->value != bytes.bytes[i]) return false;
  }
  return true;
}
}  // namespace

// The mixed pair is tried both ways round so that a == b and b == a agree. Other pairs compare
// their storage, where different alternatives are unequal.
bool operator==(const Value& a, const Value& b) {
  if (const auto* bytes = a.get_if<ByteArray>())
    if (const auto* array = b.get_if<Array>()) return same_bytes(*bytes, *array);
  if (const auto* bytes = b.get_if<ByteArray>())
    if (const auto* array = a.get_if<Array>()) return same_bytes(*bytes, *array);
  return a.storage == b.storage;
}

DbusResult<void> marshal_value(MarshalBuffer& buffer, const Value& value, unsigned depth) {
  Writer w(buffer);
  return marshal(w, value, depth, false, Nesting{});
}

DbusResult<Value> unmarshal_value(MessageReader& reader, std::string_view type, unsigned depth) {
  Reader r(reader);
  return unmarshal(r, type, depth);
}

// Takes the signature on trust; an item that does not fit it is found when the array is
// marshalled.
Value array_value(std::string element_signature, std::vector<Value> items) {
  return Array{std::move(element_signature), std::move(items)};
}

// Wraps each value in a variant, so callers pass bare values; one that is already a variant gets a
// second layer. Order and duplicate keys are kept.
Value dict_sv(std::vector<std::pair<std::string, Value>> entries) {
  Array array{"{sv}", {}};
  array.items.reserve(entries.size());
  for (auto& [key, value] : entries)
    array.items.emplace_back(DictEntry{String{std::move(key)}, Variant{std::move(value)}});
  return array;
}

Value byte_array(std::span<const std::uint8_t> bytes) {
  return ByteArray{{bytes.begin(), bytes.end()}};
}

Value variant(Value value) {
  return Variant{std::move(value)};
}

namespace {
// Follows variants of any depth to the first other value. The result refers into the argument and
// lives no longer than it.
const Value& through_variants(const Value& value) noexcept {
  const Value* v = &value;
  while (const auto* inner = v->get_if<Variant>())
    v = &*inner->value;
  return *v;
}
}  // namespace

// Strings, object paths and signatures all yield their text; other types give null.
const std::string* value_as_str(const Value& value) noexcept {
  const Value& v = through_variants(value);
  if (const auto* s = v.get_if<String>()) return &s->value;
  if (const auto* o = v.get_if<ObjectPath>()) return &o->value;
  if (const auto* g = v.get_if<Signature>()) return &g->value;
  return nullptr;
}

// A ByteArray gives null here, even though it compares equal to an Array of "y".
const std::vector<Value>* value_as_array(const Value& value) noexcept {
  const auto* a = through_variants(value).get_if<Array>();
  return a ? &a->items : nullptr;
}

const std::vector<Value>* value_as_struct(const Value& value) noexcept {
  const auto* s = through_variants(value).get_if<Struct>();
  return s ? &s->fields : nullptr;
}

}  // namespace zun_platform_linux::dbus
