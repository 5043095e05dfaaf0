/*
 * Turns bus values, errors and messages into text in GLib's GVariant notation and compares such
 * texts by value. The PrintTo overloads, which gtest finds by argument lookup, hand values and
 * message bodies to value_text and values_text. Those two and TextVisitor call each other, so
 * containers nest to whatever depth the value has. same_gvariant parses both texts again, so
 * spelling and spacing do not matter in a comparison.
 */
#include "printers.hpp"

#include <fmt/core.h>

#include <zun/text.hpp>

namespace zun_platform_linux::dbus {

void PrintTo(const Value& value, std::ostream* os) {
  *os << bus_testing::value_text(value);
}

void PrintTo(const DbusError& error, std::ostream* os) {
  *os << error_text(error);
}

void PrintTo(const Message& m, std::ostream* os) {
  *os << message_type_name(m.type) << " serial " << m.serial << " flags " << int(m.flags);
  // An absent field prints nothing, while one that is present but empty still prints "name=".
  auto field = [&](const char* name, const std::optional<std::string>& v) {
    if (v) *os << ' ' << name << '=' << *v;
  };
  field("path", m.path);
  field("interface", m.interface);
  field("member", m.member);
  field("error", m.error_name);
  field("destination", m.destination);
  field("sender", m.sender);
  if (m.reply_serial) *os << " reply_serial=" << *m.reply_serial;
  *os << " body " << bus_testing::values_text(m.body);
}

}  // namespace zun_platform_linux::dbus

namespace bus_testing {

namespace {

// std::visit needs an overload for every alternative of the storage, so a new value type needs its
// line here.
struct TextVisitor {
  std::string operator()(const dbus::Byte& v) const { return fmt::format("byte {}", v.value); }
  std::string operator()(const dbus::Boolean& v) const { return v.value ? "true" : "false"; }
  std::string operator()(const dbus::Int16& v) const { return fmt::format("int16 {}", v.value); }
  std::string operator()(const dbus::UInt16& v) const { return fmt::format("uint16 {}", v.value); }
  // Int32 has no keyword because GVariant text reads a bare integer as int32.
  std::string operator()(const dbus::Int32& v) const { return fmt::format("{}", v.value); }
  std::string operator()(const dbus::UInt32& v) const { return fmt::format("uint32 {}", v.value); }
  std::string operator()(const dbus::Int64& v) const { return fmt::format("int64 {}", v.value); }
  std::string operator()(const dbus::UInt64& v) const { return fmt::format("uint64 {}", v.value); }
  std::string operator()(const dbus::Double& v) const { return fmt::format("double {}", v.value); }
  std::string operator()(const dbus::String& v) const { return zun::debug_quote(v.value); }
  std::string operator()(const dbus::ObjectPath& v) const {
    return "objectpath " + zun::debug_quote(v.value);
  }
  std::string operator()(const dbus::Signature& v) const {
    return "signature " + zun::debug_quote(v.value);
  }
  // The element type is spelled out because an empty array has no item to show it: no strings give
  // "@as []".
  std::string operator()(const dbus::Array& v) const {
    return "@a" + v.element_signature + " [" + values_text(v.items) + "]";
  }
  std::string operator()(const dbus::Struct& v) const { return "(" + values_text(v.fields) + ")"; }
  std::string operator()(const dbus::DictEntry& v) const {
    return "{" + value_text(*v.key) + ": " + value_text(*v.value) + "}";
  }
  std::string operator()(const dbus::Variant& v) const { return "<" + value_text(*v.value) + ">"; }
  std::string operator()(const dbus::ByteArray& v) const {
    std::string out = "@ay [";
    for (std::size_t i = 0; i < v.bytes.size(); ++i)
      out += fmt::format("{}0x{:02x}", i ? ", " : "", v.bytes[i]);
    return out + "]";
  }
};

}  // namespace

std::string value_text(const dbus::Value& value) {
  return std::visit(TextVisitor{}, value.storage);
}

std::string values_text(const std::vector<dbus::Value>& values) {
  std::string out;
  for (const auto& v : values) {
    // Relies on each value giving some text: Int32 1 and 2 give "1, 2".
    if (!out.empty()) out += ", ";
    out += value_text(v);
  }
  return out;
}

std::string gvariant_text(GVariant* value) {
  if (!value) return "";
  gchar* text = g_variant_print(value, TRUE);
  std::string out = text;
  g_free(text);
  return out;
}

::testing::AssertionResult same_gvariant(const std::string& actual, const std::string& expected) {
  auto parse = [](const std::string& text) -> GVariant* {
    // The null type takes the type from the text, and the null end pointer makes trailing text an
    // error.
    GVariant* v = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, nullptr);
    return v ? g_variant_ref_sink(v) : nullptr;
  };
  GVariant* a = parse(actual);
  GVariant* b = parse(expected);
  // Types and array order count too: "uint32 1" does not equal "1".
  const bool equal = a && b && g_variant_equal(a, b);
  if (a) g_variant_unref(a);
  if (b) g_variant_unref(b);
  // A bad expectation is reported first; an actual text that does not parse ends in the got/want
  // message.
  if (!b) return ::testing::AssertionFailure() << "bad expected text " << expected;
  if (equal) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << actual << "\nwant " << expected;
}

}  // namespace bus_testing
