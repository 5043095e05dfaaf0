// The wire format, checked against hand-made bytes and against GLib's GDBus message parser and
// writer as an independent implementation.

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gio/gio.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun/peak_memory.hpp>
#include <zun_platform_linux/dbus.hpp>

#include "printers.hpp"

namespace {

using namespace zun_platform_linux::dbus;
using Bytes = std::vector<std::uint8_t>;

// Two lowercase digits per byte with a leading zero, so 0x0a gives "0a" and byte n of a message
// stands at character 2n of the text.
std::string hex(const Bytes& bytes) {
  std::string out;
  for (std::uint8_t b : bytes)
    out += fmt::format("{:02x}", b);
  return out;
}

// Reads two digits at a time, so "6c04" gives 0x6c and 0x04. A last digit without a partner is
// dropped, and a pair that does not start with a hex digit makes std::stoi throw.
Bytes unhex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

// Turns success and failure into one string, so a table row can state either outcome and one
// EXPECT_EQ checks it. A case that wrongly succeeds then shows up as "<ok>" against the expected
// error text.
template <class T>
std::string error_of(const DbusResult<T>& result) {
  return result ? "<ok>" : error_text(result.error());
}

// Wraps from the inside out: 0 levels gives the bare byte, 2 gives a variant holding a variant
// holding the byte. The callers use 64 and 65 levels to stand on either side of the nesting limit.
Value nested_variants(int levels) {
  Value v = Byte{7};
  for (int i = 0; i < levels; ++i)
    v = Variant{std::move(v)};
  return v;
}

// GLib's reading of our bytes, or its error text.
struct GlibMessage {
  // Owned by this struct and released in its destructor. It stays null when GLib refuses the
  // bytes, and then the error text below is filled instead.
  GDBusMessage* message = nullptr;
  std::string error;
  ~GlibMessage() {
    if (message) g_object_unref(message);
  }
};

// The const_cast is there because GLib's parameter is not const. On failure the GError's text is
// copied into the result before the GError is freed, so the caller has nothing of GLib's to
// release but the message.
void glib_parse(const Bytes& bytes, GlibMessage& out) {
  GError* error = nullptr;
  out.message = g_dbus_message_new_from_blob(const_cast<guchar*>(bytes.data()), bytes.size(),
                                             G_DBUS_CAPABILITY_FLAGS_NONE, &error);
  if (!out.message) {
    out.error = error->message;
    g_error_free(error);
  }
}

// With no type given, the text alone decides the types: a bare -7 is an int32, 1.5 is a double,
// and an empty array has to carry its type, as in "@a(yv) []". Bad text is recorded as a test
// failure and gives null, which the caller must expect.
GVariant* parse_gvariant(const std::string& text) {
  GError* error = nullptr;
  GVariant* v = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, &error);
  if (!v) {
    ADD_FAILURE() << "bad GVariant text " << text << ": " << error->message;
    g_error_free(error);
  }
  return v;
}

// Bytes of a message GLib writes, in the given byte order.
Bytes glib_signal_blob(const std::string& body_text, GDBusMessageByteOrder order) {
  GDBusMessage* m = g_dbus_message_new_signal("/a/b", "org.example.Iface", "Changed");
  // The byte order test looks for this serial, path and member in the decoded message, so changing
  // them here means changing them there.
  g_dbus_message_set_serial(m, 9);
  // An empty text leaves the message without a body. Otherwise the text must be a tuple, since
  // GLib takes the tuple's members as the body values.
  if (!body_text.empty()) g_dbus_message_set_body(m, parse_gvariant(body_text));
  g_dbus_message_set_byte_order(m, order);
  gsize size = 0;
  GError* error = nullptr;
  guchar* blob = g_dbus_message_to_blob(m, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
  g_object_unref(m);
  if (!blob) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  // The bytes are copied into a vector so that GLib's buffer can go back through g_free, which
  // must match GLib's own allocation.
  Bytes out(blob, blob + size);
  g_free(blob);
  return out;
}

// A message put together by hand: header fields as given, then the body values.
Bytes raw_message(std::uint8_t type, std::vector<Value> fields, std::vector<Value> body = {},
                  std::optional<std::uint32_t> body_length = std::nullopt) {
  MarshalBuffer b;
  // The fixed start of a little-endian message: byte order mark, type, no flags, protocol version
  // 1, a body length of 0 to be overwritten below, and serial 7. The field array must follow at
  // offset 12, because the marshaller aligns by position in this buffer.
  b.bytes = {'l', type, 0, 1, 0, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_TRUE(marshal_value(b, array_value("(yv)", std::move(fields)), 0).ok());
  // The body has to start on a multiple of 8, so the header is filled up with zeros: a header of
  // 29 bytes grows to (29 + 7) / 8 * 8 = 32, and one of 32 stays as it is.
  b.bytes.resize((b.bytes.size() + 7) / 8 * 8, 0);
  const std::size_t start = b.bytes.size();
  for (const Value& v : body)
    EXPECT_TRUE(marshal_value(b, v, 0).ok());
  const std::uint32_t length =
      body_length.value_or(static_cast<std::uint32_t>(b.bytes.size() - start));
  // The length can be filled in only now that the body has been written. It counts from the padded
  // start of the body, so the header's padding is not part of it. The copy uses the host's byte
  // order, which agrees with the 'l' mark on a little-endian machine.
  std::memcpy(b.bytes.data() + 4, &length, 4);
  return b.bytes;
}

// One item of the header's a(yv) array. header_field(5, UInt32{1}) at an 8-aligned offset becomes
// 05, then the signature 01 'u' 00, then 01 00 00 00, which already lies on a multiple of 4 and
// needs no padding.
Value header_field(std::uint8_t code, Value value) {
  return Struct{{Byte{code}, Variant{std::move(value)}}};
}

// --- signatures

// `arrays` "a" codes around a y, or `structs` parentheses; alternating when both are given, an
// array outermost.
std::string nested_signature(int arrays, int structs) {
  // Only structs need a closing character, so arrays add to the opening part alone. For 2 arrays
  // and 1 struct the first round gives "a(" and ")", the second adds "a", and the result is
  // "a(ay)".
  std::string open;
  std::string close;
  for (int i = 0; i < std::max(arrays, structs); ++i) {
    if (i < arrays) open += 'a';
    if (i < structs) open += '(', close += ')';
  }
  return open + "y" + close;
}

TEST(Signature, GrammarAndLimits) {
  // 32 arrays is the deepest nesting accepted, so one more 'a' in front of the element is refused.
  // Arrays and structs have separate limits of 32: 32 of each is still valid, although that makes
  // 64 containers in all.
  const std::string deep(32, 'a');
  struct Case {
    std::string text;
    std::string error;  // empty: valid
  } cases[] = {
      {"", ""},
      {"a{sv}", ""},
      {"(ii)as", ""},
      {"a(yv)a{oa{sv}}", ""},
      {deep + "y", ""},
      {deep + "ay", "D-Bus protocol error: signature nests too deeply"},
      {deep + "a{sy}", "D-Bus protocol error: signature nests too deeply"},
      {nested_signature(0, 32), ""},
      {nested_signature(0, 33), "D-Bus protocol error: signature nests too deeply"},
      {nested_signature(32, 32), ""},
      {nested_signature(33, 32), "D-Bus protocol error: signature nests too deeply"},
      {nested_signature(32, 33), "D-Bus protocol error: signature nests too deeply"},
      {"(" + deep + "y" + deep + "y)", ""},  // side by side, not nested
      {std::string(255, 'y'), ""},
      {std::string(256, 'y'), "D-Bus protocol error: signature longer than 255 bytes"},
      {"a", "D-Bus protocol error: empty signature"},
      {"()", "D-Bus protocol error: empty struct in signature"},
      {"(", "D-Bus protocol error: unterminated struct in signature"},
      {"(ii", "D-Bus protocol error: unterminated struct in signature"},
      {"{vs}", "D-Bus protocol error: dict entry key must be a basic type"},
      {"{", "D-Bus protocol error: dict entry key must be a basic type"},
      {"{sss}", "D-Bus protocol error: dict entry must hold exactly two types"},
      {"{s", "D-Bus protocol error: empty signature"},
      {"h", "D-Bus protocol error: unsupported type code 'h' in signature"},
      {"'", "D-Bus protocol error: unsupported type code '\\'' in signature"},
      {"\"", "D-Bus protocol error: unsupported type code '\"' in signature"},
      {std::string("\0", 1), "D-Bus protocol error: unsupported type code '\\0' in signature"},
      {"ai)", "D-Bus protocol error: unsupported type code ')' in signature"},
  };
  for (const Case& c : cases) {
    auto result = validate_signature(c.text);
    // The failing text is compared whole, so the order of the checks counts too: "{vs}" must
    // complain about its key, and "{s" about the value type that is not there.
    EXPECT_EQ(error_of(result), c.error.empty() ? "<ok>" : c.error) << c.text;
  }
  // Splitting takes exactly one complete type and hands back the rest untouched, so the braces of
  // a dict entry are never cut apart.
  auto split = split_first_type("a{sv}s");
  ASSERT_TRUE(split.ok());
  EXPECT_EQ(split.value().first, "a{sv}");
  EXPECT_EQ(split.value().second, "s");
}

TEST(Signature, ValuesKnowTheirTypes) {
  // The signature comes from the value itself. The empty array still yields a(yv), because an
  // array stores its element signature and does not work it out from its items.
  const Value s = Struct{{Int32{1}, dict_sv({{"k", String{"v"}}}), array_value("(yv)", {})}};
  EXPECT_EQ(value_signature(s), "(ia{sv}a(yv))");
  EXPECT_TRUE(value_matches_signature(s, "(ia{sv}a(yv))"));
  EXPECT_FALSE(value_matches_signature(s, "(ia{sv})"));
  // The match must use up both sides: a field missing from the signature fails above, and a field
  // too many fails here. A struct without fields matches nothing, not even "()".
  EXPECT_FALSE(value_matches_signature(s, "(ia{sv}a(yv)i)"));
  EXPECT_FALSE(value_matches_signature(Struct{}, "()"));
  EXPECT_TRUE(value_matches_signature(array_value("s", {Int32{1}}), "as"));  // items not looked at
  EXPECT_FALSE(value_matches_signature(String{"x"}, "o"));
  EXPECT_TRUE(value_matches_signature(DictEntry{String{"k"}, Variant{Byte{1}}}, "{sv}"));
  EXPECT_FALSE(value_matches_signature(DictEntry{String{"k"}, Variant{Byte{1}}}, "{sy}"));
}

// --- marshalling

TEST(Marshal, EmptyArrayOfStructsPadsToTheStructButCountsNothing) {
  MarshalBuffer b;
  ASSERT_TRUE(marshal_value(b, array_value("(yv)", {}), 0).ok());
  // Four bytes of length, then four of padding up to the struct's alignment of 8. The padding is
  // written even with no item to follow and is not counted, so the length is 0 and all eight bytes
  // are zero.
  EXPECT_EQ(b.bytes, Bytes(8, 0));
}

TEST(Marshal, RefusesWhatCannotBeWritten) {
  Value no_fields = Struct{};
  // Several rows have no items at all, such as the element signatures "ss" and "{vs}". They show
  // that the declared signature is checked in its own right and not only through the items written
  // under it.
  struct Case {
    const char* name;
    Value value;
    std::string error;
  } cases[] = {
      {"item of another type", array_value("s", {Int32{1}}),
       "array item i does not match element signature s"},
      {"struct without fields", no_fields, "a struct needs at least one field"},
      {"empty struct in a variant", Variant{no_fields}, "empty struct in signature"},
      {"NUL in a string", String{std::string("a\0b", 3)}, "string contains a NUL byte"},
      {"string that is not UTF-8", String{"\xff"}, "string is not UTF-8"},
      {"bad object path", ObjectPath{"a/b"}, "invalid object path \"a/b\""},
      {"unix fd in a signature", Signature{"h"}, "unsupported type code 'h' in signature"},
      {"element of two types", array_value("ss", {}),
       "array element signature \"ss\" is not a single complete type"},
      {"element without type", array_value("", {}), "empty signature"},
      {"variant key", array_value("{vs}", {}), "dict entry key must be a basic type"},
      {"too deep", nested_variants(65), "value nests too deeply"},
      {"bare dict entry", DictEntry{String{"k"}, Int32{1}}, "dict entry outside an array"},
      {"dict entry in a variant", Variant{DictEntry{String{"k"}, Int32{1}}},
       "dict entry outside an array"},
      {"dict entry in a struct", Struct{{DictEntry{String{"k"}, Int32{1}}}},
       "dict entry outside an array"},
      {"dict entry in an element struct", array_value("({sv})", {}), "dict entry outside an array"},
      {"dict entry in a signature value", Signature{"{sv}"}, "dict entry outside an array"},
  };
  for (const Case& c : cases) {
    // A new buffer for each row, so that whatever a refused value has already written cannot shift
    // the alignment of the next one.
    MarshalBuffer b;
    EXPECT_EQ(error_of(marshal_value(b, c.value, 0)), "D-Bus protocol error: " + c.error) << c.name;
  }
  MarshalBuffer b;
  // The accepted neighbours of two rows above: 64 variants where 65 are refused, and "a{sv}" as a
  // signature where a bare "{sv}" is refused because a dict entry may stand only inside an array.
  EXPECT_TRUE(marshal_value(b, nested_variants(64), 0).ok());
  EXPECT_TRUE(marshal_value(b, Signature{"a{sv}"}, 0).ok());
}

// --- messages against GLib

TEST(Message, HelloIsTheStandard128Bytes) {
  // The size can be worked out from the bytes below: 16 bytes of fixed header and field array
  // length, 0x6d = 109 bytes of fields, which makes 125, and 3 bytes of padding to reach 128.
  // There is no body and so no signature field.
  Message hello = new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "Hello", {});
  hello.serial = 1;
  auto bytes = encode_message(hello);
  ASSERT_TRUE(bytes.ok()) << error_text(bytes.error());
  EXPECT_EQ(bytes.value().size(), 128u);
  EXPECT_EQ(hex(bytes.value()),
            "6c01000100000000010000006d00000001016f00150000002f6f72672f667265656465736b746f702f44"
            "42757300000002017300140000006f72672e667265656465736b746f702e444275730000000003017300"
            "0500000048656c6c6f00000006017300140000006f72672e667265656465736b746f702e444275730000"
            "0000");

  GlibMessage glib;
  glib_parse(bytes.value(), glib);
  ASSERT_TRUE(glib.message) << glib.error;
  EXPECT_EQ(g_dbus_message_get_message_type(glib.message), G_DBUS_MESSAGE_TYPE_METHOD_CALL);
  EXPECT_EQ(g_dbus_message_get_serial(glib.message), 1u);
  EXPECT_STREQ(g_dbus_message_get_member(glib.message), "Hello");
  EXPECT_STREQ(g_dbus_message_get_destination(glib.message), "org.freedesktop.DBus");

  // The round trip compares the whole Message, so a header field that is lost or invented on the
  // way back fails here even when GLib accepted the bytes.
  auto decoded = decode_message(bytes.value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), hello);
}

// The same body in two spellings. Both directions of the GLib tests use it, so the two must agree
// value by value and type by type; a new value goes into both.
struct BodyCase {
  const char* name;
  std::vector<Value> ours;
  std::string glib;  // the same body as a GVariant text
};

// The alignment row places its values so that padding falls in many spots: the byte at 0, the
// uint64 at 8, the next byte at 16, the array length at 20, its struct at 24 with the number at
// 32, a byte at 40, the double at 48, the int16 at 56, the last length at 60 and its item at 64.
std::vector<BodyCase> body_cases() {
  Value mixed_struct = Struct{{String{"k"}, UInt64{1}}};
  Value dict =
      array_value("{si}", {DictEntry{String{"a"}, Int32{1}}, DictEntry{String{"b"}, Int32{-2}}});
  return {
      {"every basic type",
       {Byte{1}, Boolean{true}, Int16{-5}, UInt16{5}, Int32{-7}, UInt32{7}, Int64{-9},
        UInt64{0xFFFFFFFFFFFFFFFFull}, Double{1.5}, String{"h\xc3\xa9llo"}, ObjectPath{"/a/b_1"},
        Signature{"a{sv}"}},
       "(byte 0x01, true, int16 -5, uint16 5, -7, uint32 7, int64 -9, uint64 18446744073709551615, "
       "1.5, 'h\xc3\xa9llo', objectpath '/a/b_1', signature 'a{sv}')"},
      {"containers",
       {array_value("s", {String{"a"}, String{""}}), array_value("(yv)", {}),
        Struct{{Int32{1}, String{"x"}}}, dict_sv({{"k", UInt32{3}}, {"l", String{"v"}}}),
        variant(Variant{Byte{2}}),
        array_value("ay", {byte_array(std::vector<std::uint8_t>{1, 2}),
                           byte_array(std::vector<std::uint8_t>{})})},
       "(['a', ''], @a(yv) [], (1, 'x'), {'k': <uint32 3>, 'l': <'v'>}, <<byte 0x02>>, "
       "[[byte 0x01, 0x02], @ay []])"},
      {"alignment after odd sizes",
       {Byte{1}, UInt64{2}, Byte{3}, array_value("(yt)", {Struct{{Byte{4}, UInt64{5}}}}), Byte{6},
        Double{-0.25}, Int16{7}, array_value("x", {Int64{8}})},
       "(byte 0x01, uint64 2, byte 0x03, [(byte 0x04, uint64 5)], byte 0x06, -0.25, int16 7, "
       "[int64 8])"},
      {"the mixed message",
       {String{"name"}, UInt64{42}, mixed_struct, dict, array_value("t", {UInt64{1}, UInt64{2}}),
        array_value("s", {String{"x"}})},
       "('name', uint64 42, ('k', uint64 1), {'a': 1, 'b': -2}, [uint64 1, 2], ['x'])"},
  };
}

TEST(Message, GlibReadsWhatWeWrite) {
  for (const BodyCase& c : body_cases()) {
    Message m = new_signal("/a/b", "org.example.Iface", "Changed", c.ours);
    // The serial and the sender are set by hand because the message goes straight to the encoder
    // and never through a connection.
    m.serial = 5;
    m.sender = ":1.9";
    auto bytes = encode_message(m);
    ASSERT_TRUE(bytes.ok()) << c.name << ": " << error_text(bytes.error());
    GlibMessage glib;
    glib_parse(bytes.value(), glib);
    ASSERT_TRUE(glib.message) << c.name << ": " << glib.error;
    EXPECT_STREQ(g_dbus_message_get_sender(glib.message), ":1.9");
    EXPECT_STREQ(g_dbus_message_get_interface(glib.message), "org.example.Iface");
    GVariant* expected = parse_gvariant(c.glib);
    // GLib keeps ownership of the body and frees it with the message, so only the parsed
    // expectation is released below. The comparison is of type and value, so an int32 in place of
    // a uint32 would fail.
    GVariant* body = g_dbus_message_get_body(glib.message);
    ASSERT_TRUE(expected && body) << c.name;
    EXPECT_TRUE(g_variant_equal(expected, body))
        << c.name << ": " << bus_testing::gvariant_text(body);
    g_variant_unref(expected);
  }
}

TEST(Message, WeReadWhatGlibWritesInBothByteOrders) {
  for (const BodyCase& c : body_cases()) {
    const Bytes little = glib_signal_blob(c.glib, G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN);
    const Bytes big = glib_signal_blob(c.glib, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN);
    // Makes sure GLib really wrote the other byte order. Without this check two little-endian
    // messages would compare equal and the test would prove nothing about swapping.
    ASSERT_EQ(big[0], 'B');
    auto from_little = decode_message(little);
    auto from_big = decode_message(big);
    ASSERT_TRUE(from_little.ok()) << c.name << ": " << error_text(from_little.error());
    ASSERT_TRUE(from_big.ok()) << c.name << ": " << error_text(from_big.error());
    EXPECT_EQ(from_little.value().body, c.ours) << c.name;
    // Whole messages are compared, so a decoded Message must not keep any trace of the byte order
    // it came in.
    EXPECT_EQ(from_big.value(), from_little.value()) << c.name;
    EXPECT_EQ(from_big.value().serial, 9u);
    EXPECT_EQ(from_big.value().path, "/a/b");
    EXPECT_EQ(from_big.value().member, "Changed");
  }
}

TEST(Message, EncodingRefusesBadHeadersAndBodies) {
  auto call = [] {
    return new_method_call("org.example.App", "/a", "org.example.Iface", "Do", {});
  };
  // Takes the message by value and returns the changed copy, so every row starts from a valid
  // message and differs by its one change.
  auto with = [](Message m, auto change) {
    change(m);
    return m;
  };
  // A reply with nothing but its type lacks the reply serial. The error message below does have
  // one, so the missing name is what gets it refused.
  Message reply;
  reply.type = MessageType::MethodReturn;
  Message error;
  error.type = MessageType::Error;
  error.reply_serial = 3;
  // 256 numbers give a body signature of 256 'i' codes, one more than the 255 bytes a signature
  // may have. Each value on its own is fine; only their joint signature is too long.
  std::vector<Value> long_body(128, Int32{1});
  long_body.insert(long_body.end(), 128, Int32{2});
  struct Case {
    const char* name;
    Message message;
    std::string error;
  } cases[] = {
      {"call without member", with(call(), [](Message& m) { m.member.reset(); }),
       "MethodCall without a member"},
      {"call without path", with(call(), [](Message& m) { m.path.reset(); }),
       "MethodCall without a path"},
      {"return without reply serial", reply, "MethodReturn without a reply serial"},
      {"error without name", error, "Error without an error name and reply serial"},
      {"signal without member",
       with(new_signal("/a", "org.example.Iface", "X", {}), [](Message& m) { m.member.reset(); }),
       "Signal without a path, interface and member"},
      {"well-known name with a digit", with(call(), [](Message& m) { m.destination = "org.3x"; }),
       "invalid bus name \"org.3x\""},
      {"quoted name", with(call(), [](Message& m) { m.destination = "a\"b\n"; }),
       "invalid bus name \"a\\\"b\\n\""},
      {"interface of one element", with(call(), [](Message& m) { m.interface = "a"; }),
       "invalid interface name \"a\""},
      {"member with a digit first", with(call(), [](Message& m) { m.member = "1x"; }),
       "invalid member name \"1x\""},
      {"error name", with(call(), [](Message& m) { m.error_name = "x"; }),
       "invalid error name \"x\""},
      {"path with a trailing slash", with(call(), [](Message& m) { m.path = "/a/"; }),
       "invalid object path \"/a/\""},
      {"body signature of 256 bytes", with(call(), [&](Message& m) { m.body = long_body; }),
       "signature longer than 255 bytes"},
      {"dict entry as a body value",
       with(call(),
            [](Message& m) {
              m.body = {DictEntry{String{"k"}, Int32{1}}};
            }),
       "dict entry outside an array"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(encode_message(c.message)), "D-Bus protocol error: " + c.error) << c.name;

  // In a unique name, one starting with a colon, an element may begin with a digit. The same "3x"
  // in the well-known name org.3x is refused above.
  Message unique = call();
  unique.destination = ":1.3x";
  EXPECT_TRUE(encode_message(unique).ok());
}

TEST(Message, NamesFollowTheBusRules) {
  // Each text is put to all four checks, which shows where the rules part: a hyphen is allowed in
  // a bus name but not in an interface, and both need at least two elements. The last two rows
  // straddle the 255 byte limit: "a." with 254 letters makes 256 and fails, with 253 it makes 255
  // and passes.
  struct Case {
    std::string text;
    bool path, interface, member, bus;
  } cases[] = {
      {"/", true, false, false, false},
      {"/a/b_1", true, false, false, false},
      {"/a/", false, false, false, false},
      {"/a//b", false, false, false, false},
      {"/a-b", false, false, false, false},
      {"", false, false, false, false},
      {"org.example", false, true, false, true},
      {"org.3x", false, false, false, false},
      {"org.x-y", false, false, false, true},
      {"org..x", false, false, false, false},
      {"org", false, false, true, false},
      {"Hello", false, false, true, false},
      {"_x", false, false, true, false},
      {"1x", false, false, false, false},
      {":1.42", false, false, false, true},
      {":1.3x", false, false, false, true},
      {":1", false, false, false, false},
      {"a." + std::string(254, 'b'), false, false, false, false},
      {"a." + std::string(253, 'b'), false, true, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_object_path(c.text), c.path) << c.text;
    EXPECT_EQ(is_valid_interface_name(c.text), c.interface) << c.text;
    EXPECT_EQ(is_valid_member_name(c.text), c.member) << c.text;
    EXPECT_EQ(is_valid_bus_name(c.text), c.bus) << c.text;
  }
}

// --- reading faults

TEST(Unmarshal, RefusesMalformedValues) {
  // 65 variants that each hold another variant, and then one that holds the byte 7. The bytes are
  // complete and well formed, so the depth is the only reason to refuse them.
  Bytes deep;
  for (int i = 0; i < 65; ++i)
    deep.insert(deep.end(), {1, 'v', 0});
  deep.insert(deep.end(), {1, 'y', 0, 7});
  // Lengths are judged before the content: 01 00 00 04 is 0x04000001, one byte over 64 MiB, and is
  // refused for that although no content follows. An array of int32 with length 2 is refused
  // because its first item takes 4 bytes.
  struct Case {
    const char* name;
    std::string type;
    Bytes bytes;
    std::string error;
    // Where reading begins. Alignment counts from the start of the message and not from here, so a
    // uint64 read from offset 1 needs padding up to 8, and with only 4 bytes present it runs out
    // inside that padding.
    std::size_t start = 0;
  } cases[] = {
      {"boolean 2", "b", {2, 0, 0, 0}, "boolean holds 2"},
      {"terminator not zero", "s", {1, 0, 0, 0, 'a', 'x'}, "string is not NUL-terminated"},
      {"zero inside", "s", {2, 0, 0, 0, 'a', 0, 0}, "string is not NUL-terminated"},
      {"terminator missing", "s", {1, 0, 0, 0, 'a'}, "message truncated"},
      {"string not UTF-8", "s", {1, 0, 0, 0, 0xff, 0}, "string is not UTF-8"},
      {"bad object path", "o", {1, 0, 0, 0, 'a', 0}, "invalid object path \"a\""},
      {"signature terminator", "g", {1, 'y', 'x'}, "signature is not NUL-terminated"},
      {"signature not UTF-8", "g", {1, 0xff, 0}, "signature is not ASCII"},
      {"signature of a bad type", "g", {1, 'h', 0}, "unsupported type code 'h' in signature"},
      {"empty variant", "v", {0, 0}, "empty signature"},
      {"variant of two types",
       "v",
       {2, 'y', 'y', 0, 1, 2},
       "variant signature is not a single complete type"},
      {"array over 64 MiB", "ay", {1, 0, 0, 4}, "array longer than 64 MiB"},
      {"array past the end", "ay", {8, 0, 0, 0, 1, 2}, "array runs past the message"},
      {"items past the array",
       "ai",
       {2, 0, 0, 0, 1, 0, 0, 0},
       "array items overrun the array length"},
      {"padding past the end", "t", {0, 0, 0, 0}, "message truncated in padding", 1},
      {"short number", "i", {1, 0}, "message truncated"},
      {"unknown type", "h", {0, 0, 0, 0}, "cannot read type \"h\""},
      {"too deep", "v", deep, "value nests too deeply"},
  };
  for (const Case& c : cases) {
    MessageReader reader{c.bytes, c.start, ByteOrder::Little};
    EXPECT_EQ(error_of(unmarshal_value(reader, c.type, 0)), "D-Bus protocol error: " + c.error)
        << c.name;
  }
  // Read as big-endian these bytes are 0x00000102; read the other way round they would be
  // 0x02010000, so the result shows which order was used.
  const Bytes big = {0, 0, 1, 2};
  MessageReader reader{big, 0, ByteOrder::Big};
  auto value = unmarshal_value(reader, "u", 0);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), Value(UInt32{0x102}));
}

TEST(Decode, RefusesMalformedMessages) {
  Message hello = new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "Hello", {});
  hello.serial = 1;
  const Bytes good = encode_message(hello).value();
  // Copies the good message and changes one byte. The rows use offset 0 for the byte order mark, 1
  // for the type and 3 for the protocol version.
  auto patched = [&](std::size_t at, std::uint8_t byte) {
    Bytes b = good;
    b[at] = byte;
    return b;
  };
  // The header still announces a body of 0 bytes, so eight more bytes at the end contradict it.
  // Bytes after the message are refused, not ignored.
  Bytes longer = good;
  longer.insert(longer.end(), 8, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"empty", {}, "unknown byte order mark"},
      {"byte order", patched(0, 'x'), "unknown byte order mark"},
      {"three bytes", Bytes(good.begin(), good.begin() + 3), "message truncated"},
      {"type 0", patched(1, 0), "unknown message type 0"},
      {"type 5", patched(1, 5), "unknown message type 5"},
      {"version 2", patched(3, 2), "unsupported protocol version 2"},
      {"body longer than announced", longer, "body length does not match the header"},
      {"unix fds", raw_message(2, {header_field(5, UInt32{1}), header_field(9, UInt32{1})}),
       "unix fds were not negotiated"},
      {"body shorter than its length",
       raw_message(2, {header_field(5, UInt32{1}), header_field(8, Signature{"y"})}, {UInt32{1}}),
       "body shorter than its length"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(decode_message(c.bytes)), "D-Bus protocol error: " + c.error) << c.name;
  // These sizes all end inside the 16 bytes of fixed header and field array length, where mark,
  // type and version are already good. The reader has to notice the end before it takes the
  // lengths from there.
  for (std::size_t size = 4; size < 16; ++size) {
    EXPECT_EQ(error_of(decode_message(std::span(good).first(size))),
              "D-Bus protocol error: message truncated")
        << size;
  }
}

TEST(Decode, OverlongMessageIsRefusedBeforeItIsRead) {
  // Only the mark is set, so the type and version bytes are 0 and would be refused too. Getting
  // the size error instead shows that the size is checked ahead of them.
  Bytes huge(kMaxMessage + 1, 0);
  huge[0] = 'l';
  EXPECT_EQ(error_of(decode_message(huge)), "D-Bus protocol error: message longer than 128 MiB");
}

TEST(Decode, UnknownHeaderFieldsAreSkippedAndLaterOnesWin) {
  // Field 9 with a count of 0 is accepted, where a count of 1 is refused as unix fds. Code 200 is
  // unknown and passed over together with its value, whatever type that has.
  auto m = decode_message(raw_message(
      2, {header_field(5, UInt32{12}), header_field(9, UInt32{0}), header_field(200, Byte{1})}));
  ASSERT_TRUE(m.ok()) << error_text(m.error());
  EXPECT_EQ(m.value().reply_serial, 12u);
  EXPECT_EQ(m.value().serial, 7u);
  EXPECT_EQ(m.value().type, MessageType::MethodReturn);

  // Two member fields in one message: the second replaces the first and the duplicate is no error.
  auto later =
      decode_message(raw_message(2, {header_field(5, UInt32{1}), header_field(3, String{"First"}),
                                     header_field(3, String{"Second"})}));
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later.value().member, "Second");
}

// A message written byte by byte, in either byte order, so that it can hold what our writer (and
// often GLib's) would never write.
class RawWriter {
 public:
  explicit RawWriter(ByteOrder order) : big_(order == ByteOrder::Big) {}
  Bytes bytes;

  // Aligns by the size of the buffer, so the buffer must begin where the message begins. A fill
  // other than 0 makes the faulty padding some rows need.
  void pad(std::size_t align, std::uint8_t fill = 0) {
    while (bytes.size() % align != 0)
      bytes.push_back(fill);
  }
  void byte(std::uint8_t b) { bytes.push_back(b); }
  void u32(std::uint32_t v) { number(v, 4); }
  void u64(std::uint64_t v) { number(v, 8); }
  // Overwrites four bytes that must already be there, without aligning or growing the buffer; it
  // fills in lengths known only later. The value 0x01020304 is stored as 01 02 03 04 in big-endian
  // and as 04 03 02 01 in little-endian.
  void put_u32_at(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = static_cast<std::uint8_t>(v >> (big_ ? 8 * (3 - i) : 8 * i));
  }
  // The length leaves out the closing zero: "k" in little-endian becomes 01 00 00 00 'k' 00.
  // Alignment to 4 comes from u32, and nothing about the text is checked, which lets rows write
  // invalid names.
  void string(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }
  // The length takes a single byte, so nothing needs aligning, and a text over 255 bytes would
  // wrap around in the cast.
  void signature(std::string_view text) {
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }

 private:
  // Pads to the number's own size first, always with zeros. A row that wants bad padding in front
  // of a number must therefore call pad with its fill beforehand, which leaves nothing to pad
  // here.
  void number(std::uint64_t v, std::size_t size) {
    pad(size);
    for (std::size_t i = 0; i < size; ++i)
      bytes.push_back(static_cast<std::uint8_t>(v >> (big_ ? 8 * (size - 1 - i) : 8 * i)));
  }
  bool big_;
};

// One header field: its code, the variant's signature and the content (text for s, o and g, a
// number for u; "v" holds an object path in a second variant).
struct RawField {
  std::uint8_t code;
  std::string type;
  std::string text;
  std::uint32_t number = 0;
};

struct RawMessage {
  std::uint8_t type = 4;
  std::uint32_t serial = 7;
  // Together with type 4 and serial 7 this is a complete, valid signal without a body. A row that
  // starts from RawMessage{} thus has only the fault it adds itself.
  std::vector<RawField> fields{{1, "o", "/a"}, {2, "s", "org.example.I"}, {3, "s", "Changed"}};
  std::function<void(RawWriter&)> body;  // writes the body, which starts 8-aligned
  std::uint8_t field_padding = 0;        // what pads each header field to 8
  std::uint8_t header_padding = 0;       // what pads the header before the body

  // Removes every field with this code and does nothing if there is none. Like the other changers
  // it returns the object itself, so calls can be chained.
  RawMessage& without(std::uint8_t code) {
    std::erase_if(fields, [&](const RawField& f) { return f.code == code; });
    return *this;
  }
  // Replaces and does not add twice: the old field goes first, and the new one stands at the end
  // of the header. No code given this way can appear a second time.
  RawMessage& with(RawField field) {
    without(field.code);
    fields.push_back(std::move(field));
    return *this;
  }
  // Sets the signature field and the writer together. Nothing checks that they agree, so the
  // writer has to produce just what the signature says, its own padding included.
  RawMessage& with_body(std::string signature, std::function<void(RawWriter&)> write) {
    with({8, "g", std::move(signature)});
    body = std::move(write);
    return *this;
  }

  // Writes the header with zeros in place of its two lengths, then the fields, the padding and the
  // body, and fills in each length once its part is complete. Calling it again with the other
  // order gives the same message in that order.
  Bytes build(ByteOrder order) const {
    RawWriter w(order);
    w.bytes = {static_cast<std::uint8_t>(order == ByteOrder::Big ? 'B' : 'l'), type, 0, 1};
    w.u32(0);
    w.u32(serial);
    w.u32(0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const RawField& f = fields[i];
      // Each field starts on a multiple of 8. The first one is there already, at offset 16, so the
      // fill shows up only between fields, and a message needs at least two of them to show it.
      w.pad(8, field_padding);
      w.byte(f.code);
      w.signature(f.type);
      if (f.type == "s" || f.type == "o") w.string(f.text);
      if (f.type == "g") w.signature(f.text);
      if (f.type == "u") w.u32(f.number);
      if (f.type == "v") {
        w.signature("o");
        w.string(f.text);
      }
    }
    // Must come before the header is padded: the array's length counts its items and the padding
    // between them, but not the bytes that lead up to the body. The items start at 16, hence the
    // subtraction.
    w.put_u32_at(12, static_cast<std::uint32_t>(w.bytes.size() - 16));
    w.pad(8, header_padding);
    const std::size_t start = w.bytes.size();
    if (body) body(w);
    // Counts from the aligned start of the body. Without a writer nothing was added since, and the
    // length is 0.
    w.put_u32_at(4, static_cast<std::uint32_t>(w.bytes.size() - start));
    return w.bytes;
  }
};

// The smallest accepted method call: a path and a member are required, an interface is not.
RawMessage raw_call() {
  RawMessage m;
  m.type = 1;
  m.fields = {{1, "o", "/a"}, {3, "s", "Do"}};
  return m;
}
// Type 2 is a return and type 3 an error. Both answer serial 3, and only the error needs a name as
// well, so it gets a second field.
RawMessage raw_reply(std::uint8_t type) {
  RawMessage m;
  m.type = type;
  m.fields = {{5, "u", "", 3}};
  if (type == 3) m.fields.push_back({4, "s", "org.example.Error.Failed"});
  return m;
}

TEST(Decode, RefusesWhatTheBusProtocolForbidsInBothByteOrders) {
  // 33 arrays, one over the limit, spelled as a signature for the body row below.
  const std::string deep_arrays = std::string(33, 'a') + "y";
  struct Case {
    const char* name;
    RawMessage message;
    std::string error;
  } cases[] = {
      {"body padding",
       RawMessage{}.with_body("yt",
                              [](RawWriter& w) {
                                w.byte(1);
                                // The byte before it leaves seven bytes up to the uint64, and they
                                // are filled with 0xAA. This has to be done here, since u64 would
                                // fill the gap with zeros and make the body valid.
                                w.pad(8, 0xAA);
                                w.u64(2);
                              }),
       "padding is not zero"},
      {"array padding before 8-aligned items",
       RawMessage{}.with_body("at",
                              [](RawWriter& w) {
                                // The array length is 8, the size of its one item; the four bytes
                                // between the length and the item are not counted. They are filled
                                // with 1, which makes them the fault.
                                w.u32(8);
                                w.pad(8, 1);
                                w.u64(2);
                              }),
       "padding is not zero"},
      {"padding between header fields",
       [] {
         RawMessage m;
         m.field_padding = 0x20;
         return m;
       }(),
       "padding is not zero"},
      {"padding after the header",
       [] {
         RawMessage m = raw_call();  // its header ends 3 bytes past a multiple of 8
         m.header_padding = 0xFF;
         return m;
       }(),
       "padding is not zero"},
      {"dict entry as a body value",
       RawMessage{}.with_body("{su}",
                              [](RawWriter& w) {
                                w.pad(8);
                                w.string("k");
                                w.u32(1);
                              }),
       "dict entry outside an array"},
      {"dict entry in a variant",
       RawMessage{}.with_body("v",
                              [](RawWriter& w) {
                                w.signature("{su}");
                                // The signature takes 6 bytes: its length, four characters and the
                                // closing zero. Two more zeros bring the entry to its alignment of
                                // 8, so the dict entry itself is laid out properly.
                                w.pad(8);
                                w.string("k");
                                w.u32(1);
                              }),
       "dict entry outside an array"},
      {"dict entry in a signature value",
       RawMessage{}.with_body("g", [](RawWriter& w) { w.signature("{sv}"); }),
       "dict entry outside an array"},
      {"dict entry in a struct",
       RawMessage{}.with_body("({su})",
                              [](RawWriter& w) {
                                w.pad(8);
                                w.string("k");
                                w.u32(1);
                              }),
       "dict entry outside an array"},
      {"33 arrays",
       RawMessage{}.with_body(deep_arrays,
                              [](RawWriter& w) {
                                // Each array holds the lengths of all those inside it, 4 bytes
                                // apiece. The outermost therefore says 4 * 32 = 128 and the
                                // innermost 0, which makes the lengths consistent and leaves only
                                // the depth to refuse.
                                for (int i = 32; i >= 0; --i)
                                  w.u32(static_cast<std::uint32_t>(4 * i));
                              }),
       "signature nests too deeply"},
      {"33 structs",
       RawMessage{}.with_body(nested_signature(0, 33), [](RawWriter& w) { w.byte(1); }),
       "signature nests too deeply"},
      {"path as a string", RawMessage{}.with({1, "s", "/a"}), "header field 1 is of type s, not o"},
      {"path in a variant", RawMessage{}.with({1, "v", "/a"}),
       "header field 1 is of type v, not o"},
      {"interface as an object path", RawMessage{}.with({2, "o", "/a"}),
       "header field 2 is of type o, not s"},
      {"interface as a number", RawMessage{}.with({2, "u", "", 3}),
       "header field 2 is of type u, not s"},
      {"member as a number", RawMessage{}.with({3, "u", "", 3}),
       "header field 3 is of type u, not s"},
      {"error name as an object path", raw_reply(3).with({4, "o", "/a"}),
       "header field 4 is of type o, not s"},
      {"reply serial as a string", raw_reply(2).with({5, "s", "3"}),
       "header field 5 is of type s, not u"},
      {"destination as a number", RawMessage{}.with({6, "u", "", 1}),
       "header field 6 is of type u, not s"},
      {"sender as an object path", RawMessage{}.with({7, "o", "/a"}),
       "header field 7 is of type o, not s"},
      {"signature as a string", RawMessage{}.with({8, "s", ""}),
       "header field 8 is of type s, not g"},
      {"unix fds as a string", RawMessage{}.with({9, "s", "0"}),
       "header field 9 is of type s, not u"},
      {"header field code 0", RawMessage{}.with({0, "u", "", 1}), "invalid header field code 0"},
      {"call without a path", raw_call().without(1), "MethodCall without a path"},
      {"call without a member", raw_call().without(3), "MethodCall without a member"},
      {"signal without a path", RawMessage{}.without(1),
       "Signal without a path, interface and member"},
      {"signal without an interface", RawMessage{}.without(2),
       "Signal without a path, interface and member"},
      {"signal without a member", RawMessage{}.without(3),
       "Signal without a path, interface and member"},
      {"error without a name", raw_reply(3).without(4),
       "Error without an error name and reply serial"},
      {"error without a reply serial", raw_reply(3).without(5),
       "Error without an error name and reply serial"},
      {"return without a reply serial", raw_reply(2).without(5),
       "MethodReturn without a reply serial"},
      {"serial 0",
       [] {
         RawMessage m;
         m.serial = 0;
         return m;
       }(),
       "message serial is 0"},
      {"interface name", RawMessage{}.with({2, "s", "nodots"}),
       "invalid interface name \"nodots\""},
      {"member name", RawMessage{}.with({3, "s", "a.b"}), "invalid member name \"a.b\""},
      {"error name", raw_reply(3).with({4, "s", "x"}), "invalid error name \"x\""},
      {"destination", RawMessage{}.with({6, "s", "org.3x"}), "invalid bus name \"org.3x\""},
      {"sender", RawMessage{}.with({7, "s", "nodots"}), "invalid bus name \"nodots\""},
  };
  // Every row is built afresh in each order, so a check that looked at raw bytes without swapping
  // them would fail in one of the two.
  for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
    const char* order_name = order == ByteOrder::Big ? "big-endian" : "little-endian";
    // Each row differs from an accepted message by its one fault.
    for (RawMessage fine : {RawMessage{}, raw_call(), raw_reply(2), raw_reply(3)}) {
      auto accepted = decode_message(fine.build(order));
      EXPECT_TRUE(accepted.ok()) << order_name << ": " << error_of(accepted);
    }
    for (const Case& c : cases)
      EXPECT_EQ(error_of(decode_message(c.message.build(order))),
                "D-Bus protocol error: " + c.error)
          << c.name << ", " << order_name;
  }
}

// The faults GLib's GDBusMessage lets us build (it refuses to write messages that lack a required
// header field): our reader refuses its bytes as it refuses ours.
TEST(Decode, RefusesWhatGlibWritesAgainstTheRules) {
  // A valid signal with the same path, interface, member and serial as RawMessage's defaults, so
  // the rows here can expect the same error texts as the hand-written ones.
  auto signal = [] {
    GDBusMessage* m = g_dbus_message_new_signal("/a", "org.example.I", "Changed");
    g_dbus_message_set_serial(m, 7);
    return m;
  };
  // Setting a header replaces the one the signal already had. The message takes over the newly
  // made GVariant, so the rows need not release it.
  auto header = [signal](GDBusMessageHeaderField field, GVariant* value) {
    GDBusMessage* m = signal();
    g_dbus_message_set_header(m, field, value);
    return m;
  };
  auto body = [signal](const char* text) {
    GDBusMessage* m = signal();
    g_dbus_message_set_body(m, parse_gvariant(text));
    return m;
  };
  // Built from an empty message, since the name has to be put in as a bare header value: the rows
  // pass names that break the rules.
  auto error_reply = [](GVariant* name) {
    GDBusMessage* m = g_dbus_message_new();
    g_dbus_message_set_message_type(m, G_DBUS_MESSAGE_TYPE_ERROR);
    g_dbus_message_set_serial(m, 7);
    g_dbus_message_set_reply_serial(m, 3);
    g_dbus_message_set_header(m, G_DBUS_MESSAGE_HEADER_FIELD_ERROR_NAME, name);
    return m;
  };
  // Gives "([[...[byte 1]...]],)" with 33 brackets on each side. The comma makes the outer
  // parentheses a tuple of one member, which GLib needs as a body.
  std::string deep = "(";
  for (int i = 0; i < 33; ++i)
    deep += "[";
  deep += "byte 1";
  for (int i = 0; i < 33; ++i)
    deep += "]";
  deep += ",)";
  struct Case {
    const char* name;
    // Each row owns its message. It is used for both byte orders and released only after the inner
    // loop.
    GDBusMessage* message;
    std::string error;
  } cases[] = {
      {"path as a string", header(G_DBUS_MESSAGE_HEADER_FIELD_PATH, g_variant_new_string("/a")),
       "header field 1 is of type s, not o"},
      {"interface as an object path",
       header(G_DBUS_MESSAGE_HEADER_FIELD_INTERFACE, g_variant_new_object_path("/a")),
       "header field 2 is of type o, not s"},
      {"interface as a number",
       header(G_DBUS_MESSAGE_HEADER_FIELD_INTERFACE, g_variant_new_uint32(3)),
       "header field 2 is of type u, not s"},
      {"member as a number", header(G_DBUS_MESSAGE_HEADER_FIELD_MEMBER, g_variant_new_uint32(3)),
       "header field 3 is of type u, not s"},
      {"reply serial as a string",
       header(G_DBUS_MESSAGE_HEADER_FIELD_REPLY_SERIAL, g_variant_new_string("3")),
       "header field 5 is of type s, not u"},
      {"destination as a number",
       header(G_DBUS_MESSAGE_HEADER_FIELD_DESTINATION, g_variant_new_uint32(3)),
       "header field 6 is of type u, not s"},
      {"sender as an object path",
       header(G_DBUS_MESSAGE_HEADER_FIELD_SENDER, g_variant_new_object_path("/a")),
       "header field 7 is of type o, not s"},
      {"header field code 0", header(G_DBUS_MESSAGE_HEADER_FIELD_INVALID, g_variant_new_uint32(1)),
       "invalid header field code 0"},
      {"serial 0",
       [&] {
         GDBusMessage* m = signal();
         g_dbus_message_set_serial(m, 0);
         return m;
       }(),
       "message serial is 0"},
      {"interface name",
       header(G_DBUS_MESSAGE_HEADER_FIELD_INTERFACE, g_variant_new_string("nodots")),
       "invalid interface name \"nodots\""},
      {"member name", header(G_DBUS_MESSAGE_HEADER_FIELD_MEMBER, g_variant_new_string("a.b")),
       "invalid member name \"a.b\""},
      {"error name", error_reply(g_variant_new_string("x")), "invalid error name \"x\""},
      {"destination",
       header(G_DBUS_MESSAGE_HEADER_FIELD_DESTINATION, g_variant_new_string("org.3x")),
       "invalid bus name \"org.3x\""},
      {"sender", header(G_DBUS_MESSAGE_HEADER_FIELD_SENDER, g_variant_new_string("nodots")),
       "invalid bus name \"nodots\""},
      {"dict entry as a body value", body("({'k', <1>},)"), "dict entry outside an array"},
      {"dict entry in a variant", body("(<{'k', 1}>,)"), "dict entry outside an array"},
      {"dict entry in a signature value", body("(signature '{sv}',)"),
       "dict entry outside an array"},
      {"33 arrays", body(deep.c_str()), "signature nests too deeply"},
  };
  for (const Case& c : cases) {
    for (GDBusMessageByteOrder order :
         {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN}) {
      // Changes only how the next blob is written, so the same message can be used twice.
      g_dbus_message_set_byte_order(c.message, order);
      gsize size = 0;
      GError* error = nullptr;
      guchar* blob = g_dbus_message_to_blob(c.message, &size, G_DBUS_CAPABILITY_FLAGS_NONE, &error);
      ASSERT_TRUE(blob) << c.name << ": " << error->message;
      // Copied before the blob is freed, because decoding happens after that.
      const Bytes bytes(blob, blob + size);
      g_free(blob);
      EXPECT_EQ(error_of(decode_message(bytes)), "D-Bus protocol error: " + c.error) << c.name;
    }
    g_object_unref(c.message);
  }
}

// `levels` containers around a Byte: arrays, structs, or both alternating with an array outside.
Value nested_value(int arrays, int structs) {
  // Builds from the innermost container outwards. In each round the struct goes on before the
  // array, so the array ends up outside, as in nested_signature: 2 arrays and 1 struct give ay,
  // then (ay), then a(ay).
  Value v = Byte{1};
  for (int i = std::max(arrays, structs) - 1; i >= 0; --i) {
    if (i < structs) v = Struct{{std::move(v)}};
    if (i < arrays) {
      // Taken before the value is moved into the array in the next statement; afterwards there
      // would be nothing left to read it from.
      std::string element = value_signature(v);
      v = array_value(std::move(element), {std::move(v)});
    }
  }
  return v;
}

TEST(Nesting, ThirtyTwoArraysAndStructsGoBothWaysAndOneMoreNeither) {
  struct Case {
    const char* name;
    int arrays;
    int structs;
    bool fits;
  } cases[] = {
      {"32 arrays", 32, 0, true},
      {"33 arrays", 33, 0, false},
      {"32 structs", 0, 32, true},
      {"33 structs", 0, 33, false},
      {"32 of each, alternating", 32, 32, true},
      {"33 arrays among 32 structs", 33, 32, false},
  };
  for (const Case& c : cases) {
    const Value value = nested_value(c.arrays, c.structs);
    // Two helpers build the same nesting on their own, one as a value and one as text. If they
    // disagreed, the depth in the row's name would not be the depth tested.
    ASSERT_EQ(value_signature(value), nested_signature(c.arrays, c.structs)) << c.name;
    Message m = new_signal("/a", "org.example.I", "Deep", {value});
    m.serial = 2;
    auto bytes = encode_message(m);
    if (!c.fits) {
      EXPECT_EQ(error_of(bytes), "D-Bus protocol error: signature nests too deeply") << c.name;
      // Inside a variant the value is refused as well.
      MarshalBuffer b;
      // The variant's content has a signature of its own, which must keep to the same limit even
      // though the outer signature is only "v".
      EXPECT_EQ(error_of(marshal_value(b, Variant{value}, 0)),
                "D-Bus protocol error: signature nests too deeply")
          << c.name;
      continue;
    }
    ASSERT_TRUE(bytes.ok()) << c.name << ": " << error_of(bytes);
    auto read = decode_message(bytes.value());
    ASSERT_TRUE(read.ok()) << c.name << ": " << error_of(read);
    EXPECT_EQ(read.value(), m) << c.name;
    GlibMessage glib;
    // GLib has to accept the deepest messages as well, which shows that the limit is not set
    // looser here than another reader allows.
    glib_parse(bytes.value(), glib);
    EXPECT_TRUE(glib.message) << c.name << ": " << glib.error;
  }
  // A variant starts a signature of its own: 32 arrays inside one inside 32 arrays is fine.
  const Value inner = Variant{nested_value(32, 0)};
  // The loop puts 31 arrays around the variant, so the body's signature is 31 'a' codes and a 'v',
  // while the variant carries 32 'a' codes and a 'y'. Counted together that would be 63 arrays;
  // counted per signature, both fit.
  Value outer = inner;
  for (int i = 0; i < 31; ++i) {
    std::string element = value_signature(outer);
    outer = array_value(std::move(element), {std::move(outer)});
  }
  Message m = new_signal("/a", "org.example.I", "Deep", {outer});
  m.serial = 2;
  auto bytes = encode_message(m);
  ASSERT_TRUE(bytes.ok()) << error_of(bytes);
  auto read = decode_message(bytes.value());
  ASSERT_TRUE(read.ok()) << error_of(read);
  EXPECT_EQ(read.value(), m);
}

TEST(Arrays, SixtyFourMiBIsTheLimitOnBothSides) {
  constexpr std::size_t kMiB = 1024 * 1024;
  auto bytes_of = [](std::size_t size) {
    return byte_array(std::vector<std::uint8_t>(size, 0x5A));
  };
  struct Case {
    const char* name;
    std::function<Value()> value;  // made when its row runs: the rows are large
    bool fits;
  } cases[] = {
      {"63 MiB of bytes", [&] { return bytes_of(63 * kMiB); }, true},
      {"64 MiB of bytes", [&] { return bytes_of(64 * kMiB); }, true},
      {"a byte over 64 MiB", [&] { return bytes_of(64 * kMiB + 1); }, false},
      // Strings: few items, many bytes.
      {"two strings of 33 MiB",
       [] {
         // Each string fits on its own, but together they make over 66 MiB. The check must
         // therefore look at the bytes the array has come to, not at the number of items or the
         // size of one.
         return array_value(
             "s", {String{std::string(33 * kMiB, 'x')}, String{std::string(33 * kMiB, 'y')}});
       },
       false},
  };
  for (const Case& c : cases) {
    Message m = new_signal("/a", "org.example.I", "Big", {c.value()});
    m.serial = 2;
    auto bytes = encode_message(m);
    if (!c.fits) {
      EXPECT_EQ(error_of(bytes), "D-Bus protocol error: array longer than 64 MiB") << c.name;
      continue;
    }
    ASSERT_TRUE(bytes.ok()) << c.name << ": " << error_of(bytes);
    auto read = decode_message(bytes.value());
    ASSERT_TRUE(read.ok()) << c.name << ": " << error_of(read);
    // Compares inside EXPECT_TRUE so that a failure prints only the row's name; EXPECT_EQ would
    // try to print both messages with their 64 MiB.
    EXPECT_TRUE(read.value() == m) << c.name;
  }
}

TEST(Arrays, ByteArraysAreKeptAsBytes) {
  // The same bytes as an Array of Byte items and as a ByteArray: equal, written alike, read back
  // as a ByteArray.
  const Value items = array_value("y", {Byte{1}, Byte{2}, Byte{3}});
  const Value bytes = byte_array(std::vector<std::uint8_t>{1, 2, 3});
  // Tested with the two forms on either side, since the comparison has to bridge two different
  // types and could work in one direction only.
  EXPECT_EQ(items, bytes);
  EXPECT_EQ(bytes, items);
  EXPECT_NE(bytes, byte_array(std::vector<std::uint8_t>{1, 2}));
  EXPECT_NE(bytes, array_value("q", {}));
  EXPECT_EQ(value_signature(bytes), "ay");
  EXPECT_TRUE(value_matches_signature(bytes, "ay"));
  MarshalBuffer a, b;
  ASSERT_TRUE(marshal_value(a, items, 0).ok());
  ASSERT_TRUE(marshal_value(b, bytes, 0).ok());
  // Both write the length 3 and then the bytes, 03 00 00 00 01 02 03, so a receiver cannot tell
  // which form the sender used.
  EXPECT_EQ(a.bytes, b.bytes);
  MessageReader reader{a.bytes, 0, ByteOrder::Little};
  auto read = unmarshal_value(reader, "ay", 0);
  ASSERT_TRUE(read.ok());
  ASSERT_TRUE(read.value().get_if<ByteArray>());
  EXPECT_EQ(read.value().get_if<ByteArray>()->bytes, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Arrays, DecodingSixtyFourMiBOfBytesCostsAtMostTwiceItsSize) {
  constexpr std::size_t kSize = 64u * 1024 * 1024;
  Message m = new_signal("/a", "org.example.I", "Big",
                         {byte_array(std::vector<std::uint8_t>(kSize, 0x5A))});
  m.serial = 2;
  const Bytes bytes = encode_message(m).value();
  m.body.clear();  // only the encoded message is kept
  // Started once the encoded message exists and the original body is gone, so that the growth
  // covers the decoding alone.
  zun::testing::PeakMemory meter;
  if (!meter.available()) GTEST_SKIP() << "the peak memory cannot be measured here";
  {
    auto read = decode_message(bytes);
    ASSERT_TRUE(read.ok()) << error_of(read);
    ASSERT_EQ(read.value().body.size(), 1u);
  }
  // The decoded message has been freed by now, but a peak does not go down again, so its memory is
  // still counted. The bound allows one copy of the 64 MiB and as much again.
  const std::size_t growth = meter.growth();
  std::cout << "decoding a 64 MiB ay raised the peak by " << growth / (1024 * 1024) << " MiB\n";
  EXPECT_LE(growth, 2 * kSize);
}

TEST(Arrays, AMessageWhoseValuesWouldCostFarMoreThanItsBytesIsRefused) {
  // Small items cost a whole value each: a 32-bit number 16 times its 4 bytes, a variant of a
  // byte far more.
  auto ints = [](std::uint32_t count) {
    // The announced length is 4 bytes for each number, matching what is written, so the memory
    // budget is the only thing that can refuse the message.
    return RawMessage{}.with_body("ai", [count](RawWriter& w) {
      w.u32(4 * count);
      for (std::uint32_t i = 0; i < count; ++i)
        w.u32(i);
    });
  };
  auto byte_variants = [](std::uint32_t count) {
    return RawMessage{}.with_body("av", [count](RawWriter& w) {
      // Also 4 bytes an item: the signature "y" takes three, with its length and closing zero, and
      // the byte one. Variants need no alignment, so nothing comes between them.
      w.u32(4 * count);
      for (std::uint32_t i = 0; i < count; ++i) {
        w.signature("y");
        w.byte(1);
      }
    });
  };
  const std::string refused = "D-Bus protocol error: message values would take too much memory";
  // Within the allowance, however many values per byte.
  EXPECT_EQ(error_of(decode_message(ints(4096).build(ByteOrder::Little))), "<ok>");
  EXPECT_EQ(error_of(decode_message(byte_variants(2048).build(ByteOrder::Little))), "<ok>");
  // The same shapes as the accepted ones, only with 1048576 items, or 4 MiB. What gets them
  // refused is the total cost, not the cost per byte.
  EXPECT_EQ(error_of(decode_message(ints(1 << 20).build(ByteOrder::Little))), refused);
  EXPECT_EQ(error_of(decode_message(byte_variants(1 << 20).build(ByteOrder::Big))), refused);

  // A message of 16 MiB of numbers is refused having cost no more than its budget.
  const Bytes big = ints(4u << 20).build(ByteOrder::Little);
  zun::testing::PeakMemory meter;
  if (!meter.available()) GTEST_SKIP() << "the peak memory cannot be measured here";
  EXPECT_EQ(error_of(decode_message(big)), refused);
  const std::size_t growth = meter.growth();
  std::cout << "refusing 16 MiB of numbers raised the peak by " << growth / (1024 * 1024)
            << " MiB\n";
  // The budget grows with the size of the message on top of a fixed allowance. The last 4 MiB are
  // slack for whatever else the process allocates while the meter runs.
  EXPECT_LE(growth, kValueCostPerByte * big.size() + kValueCostAllowance + (4u << 20));
}

// --- framing

TEST(Framing, ReadsOneWholeMessageOffAStream) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  zun::files::UniqueFd reader(fds[0]), writer(fds[1]);
  Message m = new_signal("/a", "org.example.Iface", "Changed", {String{"payload"}});
  m.serial = 3;
  const Bytes bytes = encode_message(m).value();
  // The pieces end at byte 5, within the fixed header, and at byte 25, past it, so the reader has
  // to go on after short reads in either part. Writing from a thread of its own lets both ends
  // work at once.
  std::thread feed([&] {
    // In pieces, with a second message behind it.
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data(), 5));
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data() + 5, 20));
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data() + 25, bytes.size() - 25));
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data(), bytes.size()));
    ASSERT_TRUE(zun::files::send_all(writer.get(), "x", 1));
  });
  // The second round gives the same bytes only if the first stopped exactly at the end of its
  // message; one byte read too far would be missing here.
  for (int i = 0; i < 2; ++i) {
    auto frame = read_message_bytes(reader.get());
    ASSERT_TRUE(frame.ok()) << error_text(frame.error());
    EXPECT_EQ(frame.value(), bytes);
  }
  // The thread uses the writer's descriptor, so it must be finished before that is closed. After
  // the close the stream holds the single byte "x" and then ends, which must be reported as an
  // unexpected end and not as a message.
  feed.join();
  writer.reset();
  auto end = read_message_bytes(reader.get());
  ASSERT_FALSE(end.ok());
  ASSERT_TRUE(end.error().is<DbusError::Io>());
  EXPECT_EQ(end.error().get_if<DbusError::Io>()->kind, DbusError::IoKind::UnexpectedEof);
}

TEST(Framing, RefusesUnusableStreams) {
  // The body length is 01 00 00 08, or 0x08000001, one byte more than 128 MiB. The next message
  // has the same number as the length of its header fields instead.
  Bytes big_body = unhex("6c0400010100000801000000000000000000000000000000");
  Bytes big_fields = unhex("6c040001000000000100000001000008");
  Bytes together = unhex("6c0400010000000701000000f9ffff07");  // each fits, the sum does not
  struct Case {
    const char* name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"byte order", unhex("7801000100000000010000000000000000"),
       "D-Bus socket error: unknown byte order mark"},
      {"body", big_body, "D-Bus socket error: message too long"},
      {"fields", big_fields, "D-Bus socket error: message too long"},
      {"total", together, "D-Bus socket error: message too long"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    zun::files::UniqueFd reader(fds[0]), writer(fds[1]);
    ASSERT_TRUE(zun::files::send_all(writer.get(), c.bytes.data(), c.bytes.size()));
    // The writer stays open, so a reader that waited for the announced bytes would hang. The
    // refusal has to come from the lengths alone.
    auto frame = read_message_bytes(reader.get());
    ASSERT_FALSE(frame.ok()) << c.name;
    EXPECT_EQ(error_text(frame.error()), c.error) << c.name;
    // The kind tells a stream with bad content from one that merely ended, which gives
    // UnexpectedEof in the test above.
    EXPECT_EQ(frame.error().get_if<DbusError::Io>()->kind, DbusError::IoKind::InvalidData);
  }
}

// --- building values

TEST(Values, BuildersAndInspectorsLookThroughVariants) {
  // dict_sv wraps each value in a variant and keeps the order it was given, so "b" stays in front
  // of "a".
  const Value d = dict_sv({{"b", Int32{2}}, {"a", Int32{1}}});
  ASSERT_TRUE(d.get_if<Array>());
  EXPECT_EQ(d.get_if<Array>()->element_signature, "{sv}");
  EXPECT_EQ(d.get_if<Array>()->items[0], Value(DictEntry{String{"b"}, Variant{Int32{2}}}));
  // Two variants around the array, so looking through only one of them would not find it.
  const Value wrapped = variant(variant(array_value("s", {String{"x"}})));
  ASSERT_TRUE(value_as_array(wrapped));
  EXPECT_EQ(value_as_array(wrapped)->size(), 1u);
  // An object path counts as text here, although it does not match the signature "s". Values of
  // another kind give a null pointer and not an error, so callers must test the result before
  // using it.
  EXPECT_EQ(*value_as_str(Variant{ObjectPath{"/p"}}), "/p");
  EXPECT_EQ(value_as_str(Int32{1}), nullptr);
  EXPECT_EQ(value_as_struct(String{"x"}), nullptr);
  EXPECT_EQ(value_as_struct(Variant{Struct{{Byte{1}}}})->size(), 1u);
}

}  // namespace
