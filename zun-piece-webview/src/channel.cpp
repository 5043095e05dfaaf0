// The page channel's packets: writing them, the exchange and guard scripts, and reading what
// the page sends.

#include <array>
#include <limits>
#include <utility>

#include <glib.h>

#include <fmt/format.h>

#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_spec/base64.hpp>

namespace zun_piece_webview {

namespace json = zun::json;

std::string ChannelError::word() const {
  switch (kind) {
    case Kind::Disconnected:
      return "Disconnected";
    case Kind::Busy:
      return "Busy";
    case Kind::TooLarge:
      return "TooLarge";
    case Kind::Timeout:
      return "Timeout";
    case Kind::BadReply:
      return "BadReply";
    case Kind::Page:
      return page;
  }
  return {};
}

namespace channel {

namespace {

// A non-negative JSON integer.
std::optional<std::uint64_t> packet_id(const json::Value& value) {
  if (const auto* u = std::get_if<std::uint64_t>(&value.data)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&value.data); i != nullptr && *i >= 0)
    return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

const json::Value* member(const json::Object& object, std::string_view key) {
  for (const json::Member& m : object)
    if (m.key == key) return &m.value;
  return nullptr;
}

// A member that may be missing, which reads as null.
json::Value value_of(const json::Value* value) {
  return value != nullptr ? *value : json::Value();
}

// Standard base64 with padding and nothing else: no blanks, whole groups of four.
std::optional<std::vector<std::uint8_t>> strict_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (char c : text)
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return std::nullopt;
  return zun_spec::base64_decode(text);
}

struct RawBlock {
  std::string method;
  std::uint64_t stream = 0;
  std::uint64_t offset = 0;
  bool end = false;
  std::string data;
};

constexpr std::array kBlockFields{
    json::field<&RawBlock::method>("method", json::kRequired),
    json::field<&RawBlock::stream>("stream", json::kRequired),
    json::field<&RawBlock::offset>("offset", json::kRequired),
    json::field<&RawBlock::end>("end", json::kRequired),
    json::field<&RawBlock::data>("data", json::kRequired),
};

constexpr std::array kDocumentActionFields{
    json::field<&DocumentAction::id>("id", json::kRequired),
    json::field<&DocumentAction::target>("target", json::kRequired),
    json::field<&DocumentAction::x>("x", json::kRequired),
    json::field<&DocumentAction::y>("y", json::kRequired),
    json::field<&DocumentAction::selection>("selection", json::kRequired),
    json::field<&DocumentAction::truncated>("truncated", json::kRequired),
};

}  // namespace

zun::Result<std::string, ChannelError> value_to_packet_text(const nlohmann::json& value) {
  zun::Result<std::string, json::Error> text = json::write(value);
  // Only a string that is not UTF-8 fails to write; the page could not read it either.
  if (!text.ok() || text.value().size() > kMaxPacketBytes)
    return zun::Err(ChannelError{ChannelError::Kind::TooLarge, {}});
  return zun::Ok(std::move(text).value());
}

nlohmann::json call_packet(std::uint64_t id, std::string_view method, nlohmann::json value) {
  return {{"id", id}, {"kind", "call"}, {"method", method}, {"value", std::move(value)}};
}

nlohmann::json cancel_packet(std::uint64_t id) {
  return {{"id", id}, {"kind", "cancel"}};
}

std::string reply_packet_text(std::uint64_t id,
                              const zun::Result<nlohmann::json, std::string>& outcome) {
  nlohmann::json packet = {{"id", id}, {"kind", "reply"}};
  if (outcome.ok()) {
    packet["value"] = outcome.value();
  } else {
    packet["error"] = outcome.error();
  }
  zun::Result<std::string, ChannelError> text = value_to_packet_text(packet);
  if (text.ok()) return std::move(text).value();
  return json::write(nlohmann::json{{"error", "TooLarge"}, {"id", id}, {"kind", "reply"}}).value();
}

std::string exchange_script(std::uint64_t generation, const std::optional<std::string>& packet) {
  return fmt::format("window.zunChannel.exchange({},{})", generation,
                     packet ? js_string_literal(*packet) : "null");
}

ChannelScript channel_script(std::string_view url_prefix, std::string_view script) {
  const std::string head =
      "/*zun-channel*/(function(){const prefix=" + js_string_literal(url_prefix) +
      ",href=this.location.href;for(let i=0;i<prefix.length;i++)"
      "if(href[i]!==prefix[i])return ";
  // The wrapped form answers the framed text itself; the raw form's value is framed by the
  // host, so there another location answers the value null.
  return {head + "'1\\u001fnull';return " + wrap_eval_script(script) + ";})()",
          head + "null;return " + std::string(script) + ";})()"};
}

std::optional<PagePacket> read_page_packet(const json::Value& value) {
  const json::Object* object = value.object();
  if (object == nullptr) return std::nullopt;
  if (object->empty()) return page_packet::Nothing{};
  const json::Value* id_value = member(*object, "id");
  const json::Value* kind_value = member(*object, "kind");
  if (id_value == nullptr || kind_value == nullptr || kind_value->string() == nullptr)
    return std::nullopt;
  const std::optional<std::uint64_t> read_id = packet_id(*id_value);
  if (!read_id) return std::nullopt;
  const std::uint64_t id = *read_id;
  const std::string& kind = *kind_value->string();
  if (kind == "call") {
    const json::Value* method = member(*object, "method");
    if (method == nullptr || method->string() == nullptr) return std::nullopt;
    return page_packet::Call{id, *method->string(), value_of(member(*object, "value"))};
  }
  if (kind == "cancel") return page_packet::Cancel{id};
  if (kind == "reply") {
    const json::Value* error = member(*object, "error");
    if (error != nullptr && error->string() != nullptr)
      return page_packet::Reply{id, zun::Err(*error->string())};
    return page_packet::Reply{id, zun::Ok(value_of(member(*object, "value")))};
  }
  return std::nullopt;
}

std::optional<Block> read_block(const json::Value& value) {
  zun::Result<RawBlock, json::Error> raw = json::read_record(value, "struct Block", kBlockFields);
  if (!raw.ok()) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = strict_base64(raw.value().data);
  if (!bytes || bytes->size() > kChunkBytes) return std::nullopt;
  if (bytes->empty() != raw.value().end) return std::nullopt;
  if (raw.value().offset > std::numeric_limits<std::uint64_t>::max() - bytes->size())
    return std::nullopt;
  RawBlock& r = raw.value();
  return Block{std::move(r.method), r.stream, r.offset, r.end, std::move(*bytes)};
}

std::optional<DocumentAction> read_document_action(const json::Value& value) {
  zun::Result<DocumentAction, json::Error> action =
      json::read_record(value, "struct DocumentAction", kDocumentActionFields);
  if (!action.ok()) return std::nullopt;
  return std::move(action).value();
}

const PageMenuCommand* find_menu_command(const std::vector<PageMenuCommand>& commands,
                                         const DocumentAction& action) {
  for (const PageMenuCommand& command : commands)
    if (command.id == action.id && (!command.target || *command.target == action.target))
      return &command;
  return nullptr;
}

std::string menu_commands_json(const std::vector<PageMenuCommand>& commands) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PageMenuCommand& command : commands) {
    nlohmann::ordered_json entry;
    entry["id"] = command.id;
    entry["label"] = command.label;
    entry["target"] = command.target ? nlohmann::ordered_json(*command.target) : nullptr;
    list.push_back(std::move(entry));
  }
  zun::Result<std::string, json::Error> text = json::write(list);
  return text.ok() ? std::move(text).value() : "[]";
}

std::vector<ChunkSpan> stream_chunks(std::uint64_t total) {
  std::vector<ChunkSpan> spans;
  for (std::uint64_t offset = 0; offset < total; offset += kChunkBytes)
    spans.push_back({offset, std::min<std::uint64_t>(kChunkBytes, total - offset)});
  return spans;
}

nlohmann::json chunk_value(std::string_view method, std::uint64_t stream, std::uint64_t offset,
                           bool end, std::span<const std::uint8_t> bytes) {
  return {{"data", zun_spec::base64_encode(bytes)},
          {"end", end},
          {"method", method},
          {"offset", offset},
          {"stream", stream}};
}

}  // namespace channel

}  // namespace zun_piece_webview
