// The wire format, checked against hand-made bytes and against GLib's GDBus message parser and
// writer as an independent implementation.

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <gio/gio.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/files.hpp>
#include <zun_platform_linux/dbus.hpp>

#include "printers.hpp"

namespace {

using namespace zun_platform_linux::dbus;
using Bytes = std::vector<std::uint8_t>;

std::string hex(const Bytes& bytes) {
  std::string out;
  for (std::uint8_t b : bytes)
    out += fmt::format("{:02x}", b);
  return out;
}

Bytes unhex(std::string_view text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

template <class T>
std::string error_of(const DbusResult<T>& result) {
  return result ? "<ok>" : error_text(result.error());
}

Value nested_variants(int levels) {
  Value v = Byte{7};
  for (int i = 0; i < levels; ++i)
    v = Variant{std::move(v)};
  return v;
}

// GLib's reading of our bytes, or its error text.
struct GlibMessage {
  GDBusMessage* message = nullptr;
  std::string error;
  ~GlibMessage() {
    if (message) g_object_unref(message);
  }
};

void glib_parse(const Bytes& bytes, GlibMessage& out) {
  GError* error = nullptr;
  out.message = g_dbus_message_new_from_blob(const_cast<guchar*>(bytes.data()), bytes.size(),
                                             G_DBUS_CAPABILITY_FLAGS_NONE, &error);
  if (!out.message) {
    out.error = error->message;
    g_error_free(error);
  }
}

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
  g_dbus_message_set_serial(m, 9);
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
  Bytes out(blob, blob + size);
  g_free(blob);
  return out;
}

// A message put together by hand: header fields as given, then the body values.
Bytes raw_message(std::uint8_t type, std::vector<Value> fields, std::vector<Value> body = {},
                  std::optional<std::uint32_t> body_length = std::nullopt) {
  MarshalBuffer b;
  b.bytes = {'l', type, 0, 1, 0, 0, 0, 0, 7, 0, 0, 0};
  EXPECT_TRUE(marshal_value(b, array_value("(yv)", std::move(fields)), 0).ok());
  b.bytes.resize((b.bytes.size() + 7) / 8 * 8, 0);
  const std::size_t start = b.bytes.size();
  for (const Value& v : body)
    EXPECT_TRUE(marshal_value(b, v, 0).ok());
  const std::uint32_t length =
      body_length.value_or(static_cast<std::uint32_t>(b.bytes.size() - start));
  std::memcpy(b.bytes.data() + 4, &length, 4);
  return b.bytes;
}

Value header_field(std::uint8_t code, Value value) {
  return Struct{{Byte{code}, Variant{std::move(value)}}};
}

// --- signatures

TEST(Signature, GrammarAndLimits) {
  const std::string deep(64, 'a');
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
    EXPECT_EQ(error_of(result), c.error.empty() ? "<ok>" : c.error) << c.text;
  }
  auto split = split_first_type("a{sv}s");
  ASSERT_TRUE(split.ok());
  EXPECT_EQ(split.value().first, "a{sv}");
  EXPECT_EQ(split.value().second, "s");
}

TEST(Signature, ValuesKnowTheirTypes) {
  const Value s = Struct{{Int32{1}, dict_sv({{"k", String{"v"}}}), array_value("(yv)", {})}};
  EXPECT_EQ(value_signature(s), "(ia{sv}a(yv))");
  EXPECT_TRUE(value_matches_signature(s, "(ia{sv}a(yv))"));
  EXPECT_FALSE(value_matches_signature(s, "(ia{sv})"));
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
  EXPECT_EQ(b.bytes, Bytes(8, 0));
}

TEST(Marshal, RefusesWhatCannotBeWritten) {
  Value no_fields = Struct{};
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
    MarshalBuffer b;
    EXPECT_EQ(error_of(marshal_value(b, c.value, 0)), "D-Bus protocol error: " + c.error) << c.name;
  }
  MarshalBuffer b;
  EXPECT_TRUE(marshal_value(b, nested_variants(64), 0).ok());
  EXPECT_TRUE(marshal_value(b, Signature{"a{sv}"}, 0).ok());
}

// --- messages against GLib

TEST(Message, HelloIsTheStandard128Bytes) {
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

  auto decoded = decode_message(bytes.value());
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), hello);
}

struct BodyCase {
  const char* name;
  std::vector<Value> ours;
  std::string glib;  // the same body as a GVariant text
};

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
    ASSERT_EQ(big[0], 'B');
    auto from_little = decode_message(little);
    auto from_big = decode_message(big);
    ASSERT_TRUE(from_little.ok()) << c.name << ": " << error_text(from_little.error());
    ASSERT_TRUE(from_big.ok()) << c.name << ": " << error_text(from_big.error());
    EXPECT_EQ(from_little.value().body, c.ours) << c.name;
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
  auto with = [](Message m, auto change) {
    change(m);
    return m;
  };
  Message reply;
  reply.type = MessageType::MethodReturn;
  Message error;
  error.type = MessageType::Error;
  error.reply_serial = 3;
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

  Message unique = call();
  unique.destination = ":1.3x";
  EXPECT_TRUE(encode_message(unique).ok());
}

TEST(Message, NamesFollowTheBusRules) {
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
  Bytes deep;
  for (int i = 0; i < 65; ++i)
    deep.insert(deep.end(), {1, 'v', 0});
  deep.insert(deep.end(), {1, 'y', 0, 7});
  struct Case {
    const char* name;
    std::string type;
    Bytes bytes;
    std::string error;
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
  const Bytes big = {0, 0, 1, 2};
  MessageReader reader{big, 0, ByteOrder::Big};
  auto value = unmarshal_value(reader, "u", 0);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), Value(UInt32{0x102}));
}

TEST(Decode, RefusesMalformedMessages) {
  Message hello = new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "Hello", {});
  const Bytes good = encode_message(hello).value();
  auto patched = [&](std::size_t at, std::uint8_t byte) {
    Bytes b = good;
    b[at] = byte;
    return b;
  };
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
      {"unix fds", raw_message(4, {header_field(9, UInt32{1})}), "unix fds were not negotiated"},
      {"body shorter than its length",
       raw_message(4, {header_field(8, Signature{"y"})}, {UInt32{1}}),
       "body shorter than its length"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(error_of(decode_message(c.bytes)), "D-Bus protocol error: " + c.error) << c.name;
  for (std::size_t size = 4; size < 16; ++size) {
    EXPECT_EQ(error_of(decode_message(std::span(good).first(size))),
              "D-Bus protocol error: message truncated")
        << size;
  }
}

TEST(Decode, OverlongMessageIsRefusedBeforeItIsRead) {
  Bytes huge(kMaxMessage + 1, 0);
  huge[0] = 'l';
  EXPECT_EQ(error_of(decode_message(huge)), "D-Bus protocol error: message longer than 128 MiB");
}

TEST(Decode, HeaderFieldsOfUnexpectedTypesAreLeftOut) {
  auto m = decode_message(raw_message(2, {header_field(5, String{"12"}), header_field(9, UInt32{0}),
                                          header_field(1, Variant{ObjectPath{"/deep"}}),
                                          header_field(3, UInt32{4}), header_field(200, Byte{1})}));
  ASSERT_TRUE(m.ok()) << error_text(m.error());
  EXPECT_FALSE(m.value().reply_serial);
  EXPECT_EQ(m.value().path, "/deep");
  EXPECT_FALSE(m.value().member);
  EXPECT_EQ(m.value().serial, 7u);
  EXPECT_EQ(m.value().type, MessageType::MethodReturn);

  auto later = decode_message(
      raw_message(4, {header_field(3, String{"First"}), header_field(3, String{"Second"})}));
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later.value().member, "Second");
}

// --- framing

TEST(Framing, ReadsOneWholeMessageOffAStream) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  zun::files::UniqueFd reader(fds[0]), writer(fds[1]);
  Message m = new_signal("/a", "org.example.Iface", "Changed", {String{"payload"}});
  m.serial = 3;
  const Bytes bytes = encode_message(m).value();
  std::thread feed([&] {
    // In pieces, with a second message behind it.
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data(), 5));
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data() + 5, 20));
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data() + 25, bytes.size() - 25));
    ASSERT_TRUE(zun::files::send_all(writer.get(), bytes.data(), bytes.size()));
    ASSERT_TRUE(zun::files::send_all(writer.get(), "x", 1));
  });
  for (int i = 0; i < 2; ++i) {
    auto frame = read_message_bytes(reader.get());
    ASSERT_TRUE(frame.ok()) << error_text(frame.error());
    EXPECT_EQ(frame.value(), bytes);
  }
  feed.join();
  writer.reset();
  auto end = read_message_bytes(reader.get());
  ASSERT_FALSE(end.ok());
  ASSERT_TRUE(end.error().is<DbusError::Io>());
  EXPECT_EQ(end.error().get_if<DbusError::Io>()->kind, DbusError::IoKind::UnexpectedEof);
}

TEST(Framing, RefusesUnusableStreams) {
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
    auto frame = read_message_bytes(reader.get());
    ASSERT_FALSE(frame.ok()) << c.name;
    EXPECT_EQ(error_text(frame.error()), c.error) << c.name;
    EXPECT_EQ(frame.error().get_if<DbusError::Io>()->kind, DbusError::IoKind::InvalidData);
  }
}

// --- building values

TEST(Values, BuildersAndInspectorsLookThroughVariants) {
  const Value d = dict_sv({{"b", Int32{2}}, {"a", Int32{1}}});
  ASSERT_TRUE(d.get_if<Array>());
  EXPECT_EQ(d.get_if<Array>()->element_signature, "{sv}");
  EXPECT_EQ(d.get_if<Array>()->items[0], Value(DictEntry{String{"b"}, Variant{Int32{2}}}));
  const Value wrapped = variant(variant(array_value("s", {String{"x"}})));
  ASSERT_TRUE(value_as_array(wrapped));
  EXPECT_EQ(value_as_array(wrapped)->size(), 1u);
  EXPECT_EQ(*value_as_str(Variant{ObjectPath{"/p"}}), "/p");
  EXPECT_EQ(value_as_str(Int32{1}), nullptr);
  EXPECT_EQ(value_as_struct(String{"x"}), nullptr);
  EXPECT_EQ(value_as_struct(Variant{Struct{{Byte{1}}}})->size(), 1u);
}

}  // namespace
