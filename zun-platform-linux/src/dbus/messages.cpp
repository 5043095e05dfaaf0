// Messages: building them, and encoding and decoding a whole message with its header.
//
// Everything written is little-endian; both byte orders are read. The message limit holds in
// both directions, and the reader refuses what the writer could not write back (header fields of
// the wrong type or missing, serial 0, bad names), so that every message read can be written
// again as it was.

#include <algorithm>

#include <fmt/core.h>

#include <zun/text.hpp>

#include "wire_codec.hpp"

namespace zun_platform_linux::dbus {

using wire::append_signature;
using wire::check_dict_entries;
using wire::fail;
using wire::Reader;
using wire::unmarshal;
using wire::Writer;

std::string_view message_type_name(MessageType type) noexcept {
  switch (type) {
    case MessageType::MethodCall:
      return "MethodCall";
    case MessageType::MethodReturn:
      return "MethodReturn";
    case MessageType::Error:
      return "Error";
    case MessageType::Signal:
      return "Signal";
  }
  return "MethodCall";
}

Message new_method_call(std::string destination, std::string path, std::string interface,
                        std::string member, std::vector<Value> body) {
  Message m;
  m.type = MessageType::MethodCall;
  m.destination = std::move(destination);
  m.path = std::move(path);
  m.interface = std::move(interface);
  m.member = std::move(member);
  m.body = std::move(body);
  return m;
}

Message new_signal(std::string path, std::string interface, std::string member,
                   std::vector<Value> body) {
  Message m;
  m.type = MessageType::Signal;
  m.path = std::move(path);
  m.interface = std::move(interface);
  m.member = std::move(member);
  m.body = std::move(body);
  return m;
}

Message new_error_reply(const Message& call, std::string error_name, std::string text) {
  Message m;
  m.type = MessageType::Error;
  m.flags = kNoReplyExpected;
  m.reply_serial = call.serial;
  m.destination = call.sender;
  m.error_name = std::move(error_name);
  m.body.emplace_back(String{std::move(text)});
  return m;
}

namespace {
// The header fields each type requires, and the names' rules: the same for what is written and
// what is read.
DbusResult<void> check_header(const Message& message) {
  const std::string_view type_name = message_type_name(message.type);
  auto without = [&](std::string_view what) {
    return fail(fmt::format("{} without {}", type_name, what));
  };
  switch (message.type) {
    case MessageType::MethodCall:
      if (!message.path) return without("a path");
      if (!message.member) return without("a member");
      break;
    case MessageType::MethodReturn:
      if (!message.reply_serial) return without("a reply serial");
      break;
    case MessageType::Error:
      if (!message.error_name || !message.reply_serial)
        return without("an error name and reply serial");
      break;
    case MessageType::Signal:
      if (!message.path || !message.interface || !message.member)
        return without("a path, interface and member");
      break;
  }
  if (message.path && !is_valid_object_path(*message.path))
    return fail("invalid object path " + zun::debug_quote(*message.path));
  if (message.interface && !is_valid_interface_name(*message.interface))
    return fail("invalid interface name " + zun::debug_quote(*message.interface));
  if (message.error_name && !is_valid_interface_name(*message.error_name))
    return fail("invalid error name " + zun::debug_quote(*message.error_name));
  if (message.member && !is_valid_member_name(*message.member))
    return fail("invalid member name " + zun::debug_quote(*message.member));
  if (message.destination && !is_valid_bus_name(*message.destination))
    return fail("invalid bus name " + zun::debug_quote(*message.destination));
  return zun::Ok();
}
}  // namespace

DbusResult<std::vector<std::uint8_t>> encode_message(const Message& message) {
  if (auto ok = check_header(message); !ok) return zun::Err(std::move(ok).error());

  MarshalBuffer body;
  std::string signature;
  for (const Value& value : message.body) {
    if (auto ok = marshal_value(body, value, 0); !ok) return zun::Err(std::move(ok).error());
    append_signature(signature, value);
  }
  if (auto ok = validate_signature(signature); !ok) return zun::Err(std::move(ok).error());
  if (auto ok = check_dict_entries(signature, 0); !ok) return zun::Err(std::move(ok).error());

  Array fields{"(yv)", {}};
  auto field = [&](std::uint8_t code, Value value) {
    fields.items.emplace_back(Struct{{Byte{code}, Variant{std::move(value)}}});
  };
  if (message.path) field(1, ObjectPath{*message.path});
  if (message.interface) field(2, String{*message.interface});
  if (message.member) field(3, String{*message.member});
  if (message.error_name) field(4, String{*message.error_name});
  if (message.reply_serial) field(5, UInt32{*message.reply_serial});
  if (message.destination) field(6, String{*message.destination});
  if (message.sender) field(7, String{*message.sender});
  if (!signature.empty()) field(8, Signature{signature});

  if (body.bytes.size() > 0xFFFFFFFFu) return fail("body too long");
  MarshalBuffer out;
  out.bytes.reserve(128 + body.bytes.size());
  Writer w(out);
  w.byte('l');
  w.byte(static_cast<std::uint8_t>(message.type));
  w.byte(message.flags);
  w.byte(1);
  w.put(static_cast<std::uint32_t>(body.bytes.size()));
  w.put(message.serial);
  if (auto ok = marshal_value(out, fields, 0); !ok) return zun::Err(std::move(ok).error());
  w.pad(8);
  out.bytes.insert(out.bytes.end(), body.bytes.begin(), body.bytes.end());
  if (out.bytes.size() > kMaxMessage) return fail("message longer than 128 MiB");
  return zun::Ok(std::move(out.bytes));
}

DbusResult<Message> decode_message(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxMessage) return fail("message longer than 128 MiB");
  if (bytes.empty() || (bytes[0] != 'l' && bytes[0] != 'B')) return fail("unknown byte order mark");
  if (bytes.size() < 4) return fail("message truncated");
  if (bytes[1] < 1 || bytes[1] > 4) return fail(fmt::format("unknown message type {}", bytes[1]));
  if (bytes[3] != 1) return fail(fmt::format("unsupported protocol version {}", bytes[3]));

  Message m;
  m.type = static_cast<MessageType>(bytes[1]);
  m.flags = bytes[2];
  MessageReader reader{bytes, 4, bytes[0] == 'B' ? ByteOrder::Big : ByteOrder::Little};
  Reader r(reader);
  ZUN_TRY_ASSIGN(body_length, r.get<std::uint32_t>());
  // A peer can make the values cost at most a small multiple of what it sent: the header's from
  // the bytes before the body, the body's (below) from its own.
  r.limit_values(kValueCostPerByte *
                     (bytes.size() - std::min<std::size_t>(body_length, bytes.size())) +
                 kValueCostAllowance);
  ZUN_TRY_ASSIGN(serial, r.get<std::uint32_t>());
  m.serial = serial;
  ZUN_TRY_ASSIGN(fields, unmarshal(r, "a(yv)", 0));

  if (serial == 0) return fail("message serial is 0");

  std::optional<std::string> signature;
  for (const Value& entry : fields.get_if<Array>()->items) {
    const std::vector<Value>& parts = entry.get_if<Struct>()->fields;
    const std::uint8_t code = parts[0].get_if<Byte>()->value;
    const Value& content = *parts[1].get_if<Variant>()->value;
    if (code == 0) return fail("invalid header field code 0");
    if (code > 9) continue;  // codes this reader does not know are skipped
    // The type each known field must have, by code.
    constexpr std::string_view kFieldTypes = "osssussgu";
    const char type = kFieldTypes[code - 1];
    if (!value_matches_signature(content, std::string_view(&type, 1)))
      return fail(fmt::format("header field {} is of type {}, not {}", code,
                              value_signature(content), type));
    auto text = [&] { return *value_as_str(content); };
    switch (code) {
      case 1:
        m.path = text();
        break;
      case 2:
        m.interface = text();
        break;
      case 3:
        m.member = text();
        break;
      case 4:
        m.error_name = text();
        break;
      case 5:
        m.reply_serial = content.get_if<UInt32>()->value;
        break;
      case 6:
        m.destination = text();
        break;
      case 7:
        m.sender = text();
        break;
      case 8:
        signature = text();
        break;
      case 9:
        if (content.get_if<UInt32>()->value != 0) return fail("unix fds were not negotiated");
        break;
    }
  }
  if (auto ok = check_header(m); !ok) return zun::Err(std::move(ok).error());
  // What the bus daemon puts there; written by no one else, so tested only here.
  if (m.sender && !is_valid_bus_name(*m.sender))
    return fail("invalid bus name " + zun::debug_quote(*m.sender));
  if (auto ok = r.pad(8); !ok) return zun::Err(std::move(ok).error());
  if (r.size() - r.position() != body_length) return fail("body length does not match the header");
  // The body has a budget of its own, from its own bytes: written again it has the same bytes
  // (the header may lose fields this reader skips), so what is read here reads again.
  r.limit_values(kValueCostPerByte * body_length + kValueCostAllowance);
  if (signature) {
    if (auto ok = validate_signature(*signature); !ok) return zun::Err(std::move(ok).error());
    std::string_view rest = *signature;
    while (!rest.empty()) {
      ZUN_TRY_ASSIGN(split, split_first_type(rest));
      ZUN_TRY_ASSIGN(value, unmarshal(r, split.first, 0));
      m.body.push_back(std::move(value));
      rest = split.second;
    }
  }
  if (r.position() != r.size()) return fail("body shorter than its length");
  return zun::Ok(std::move(m));
}

}  // namespace zun_platform_linux::dbus
