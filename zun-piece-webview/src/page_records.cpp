// Script messages, media requests, new-tab requests, context-menu actions, content-rule failures
// and blocked loads in their JSON forms.

#include <array>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun_piece_webview/records.hpp>

#include "record_io.hpp"

namespace zun_piece_webview {

namespace json = zun::json;

namespace {

// "id" has no row here because read_report takes it out before this table is used. The keys have
// to match those write_message_report puts in.
constexpr std::array kScriptMessageFields{
    json::field<&ScriptMessage::name>("name", json::kRequired),
    json::field<&ScriptMessage::payload>("payload", json::kRequired),
    json::field<&ScriptMessage::origin>("origin"),
    json::field<&ScriptMessage::main_frame>("main_frame"),
};
constexpr std::array kMediaRequestFields{
    json::field<&MediaRequest::origin>("origin", json::kRequired),
    json::field<&MediaRequest::camera>("camera", json::kRequired),
    json::field<&MediaRequest::microphone>("microphone", json::kRequired),
};
constexpr std::array kNewTabFields{
    json::field<&NewTabRequest::url>("url", json::kRequired),
    json::field<&NewTabRequest::background>("background", json::kRequired),
};
// This "id" is an ordinary member of the record, read by read_plain with the rest, and not the
// serial that read_report splits off. menu_action drops an action whose "document" differs from
// the page's reported URL.
constexpr std::array kMenuActionFields{
    json::field<&WebMenuAction::id>("id", json::kRequired),
    json::field<&WebMenuAction::url>("url", json::kRequired),
    json::field<&WebMenuAction::document>("document", json::kRequired),
};
constexpr std::array kRulesErrorFields{
    json::field<&ContentRulesError::id>("id", json::kRequired),
    json::field<&ContentRulesError::message>("message", json::kRequired),
};
// Shared by read_blocked_load and read_blocked_loads, so a lone load and an element of a list are
// read by the same rules.
constexpr std::array kBlockedLoadFields{
    json::field<&BlockedLoad::url>("url", json::kRequired),
    json::field<&BlockedLoad::page_url>("page_url", json::kRequired),
    json::field<&BlockedLoad::kind>("kind", json::kRequired),
};

// A report: an object whose "id" is the serial of what waits for an answer and whose other
// members are the record it carries. "id" is read as soon as it is met; the rest once the object
// has ended.
template <class Inner, std::size_t N>
ReadResult<std::pair<std::uint64_t, Inner>> read_report(
    const json::Value& value, std::string_view record,
    const std::array<json::Field<Inner>, N>& fields) {
  const json::Object* object = value.object();
  if (!object) return zun::Err(json::invalid_type(value, record));
  // Empty means not met yet, which keeps a serial of 0 apart from a missing one and lets the loop
  // notice a second "id".
  std::optional<std::uint64_t> id;
  // These point into the caller's value, which read_text keeps alive until its callback has
  // returned.
  std::vector<const json::Member*> rest;
  for (const json::Member& m : *object) {
    if (m.key != "id") {
      rest.push_back(&m);
      continue;
    }
    // Checked before the second value is read, so {"id":1,"id":"x"} is reported as a duplicate and
    // not as a wrong type.
    if (id) return zun::Err(json::duplicate_field("id", m.key_position));
    std::uint64_t serial = 0;
    // A bad serial ends the read at once, ahead of faults in members that stand before it, since
    // those have only been set aside.
    if (auto r = json::read(m.value, serial); !r) return zun::Err(std::move(r).error());
    id = serial;
  }
  // Comes before the inner record is read, so an empty object is reported for its missing "id" and
  // not for a field of the record.
  if (!id) return zun::Err(json::missing_field("id", value.position));
  auto inner = json::read_fields(json::Body(std::move(rest), value.position), record, fields);
  if (!inner) return zun::Err(std::move(inner).error());
  return zun::Ok(std::pair{*id, std::move(inner).value()});
}

// For records that make up the whole object, with no serial to split off. The record type follows
// from the table passed in. The callback may capture by reference because read_text calls it
// before returning.
template <class Record, std::size_t N>
ReadResult<Record> read_plain(std::string_view text, std::string_view record,
                              const std::array<json::Field<Record>, N>& fields) {
  return read_text(
      text, [&](const json::Value& value) { return json::read_record(value, record, fields); });
}

}  // namespace

// The serial and the message lie side by side in one object and are parted here. script_message
// sends the serial back with its reply, which is how the reply finds the waiting promise.
ReadResult<MessageReport> read_message_report(std::string_view text) {
  // The return type is spelled out because the error and success returns have different types, and
  // read_text takes its own result type from this one.
  return read_text(text, [](const json::Value& value) -> ReadResult<MessageReport> {
    auto r = read_report(value, "struct MessageReport", kScriptMessageFields);
    if (!r) return zun::Err(std::move(r).error());
    return zun::Ok(MessageReport{r.value().first, std::move(r.value().second)});
  });
}

// Works as read_message_report does; media_request puts the serial into the command that carries
// the answer.
ReadResult<MediaReport> read_media_report(std::string_view text) {
  return read_text(text, [](const json::Value& value) -> ReadResult<MediaReport> {
    auto r = read_report(value, "struct MediaReport", kMediaRequestFields);
    if (!r) return zun::Err(std::move(r).error());
    return zun::Ok(MediaReport{r.value().first, std::move(r.value().second)});
  });
}

ReadResult<NewTabRequest> read_new_tab_request(std::string_view text) {
  return read_plain(text, "struct NewTabRequest", kNewTabFields);
}

ReadResult<WebMenuAction> read_web_menu_action(std::string_view text) {
  return read_plain(text, "struct WebMenuAction", kMenuActionFields);
}

ReadResult<ContentRulesError> read_content_rules_error(std::string_view text) {
  return read_plain(text, "struct ContentRulesError", kRulesErrorFields);
}

ReadResult<BlockedLoad> read_blocked_load(std::string_view text) {
  return read_plain(text, "struct BlockedLoad", kBlockedLoadFields);
}

// blocked_loads tries this reader first and turns to read_blocked_load when it fails, so a single
// object has to be an error here. An empty array is a success with no loads.
ReadResult<std::vector<BlockedLoad>> read_blocked_loads(std::string_view text) {
  return read_text(text, [](const json::Value& value) -> ReadResult<std::vector<BlockedLoad>> {
    const json::Array* array = value.array();
    if (!array) return zun::Err(json::invalid_type(value, "a sequence"));
    std::vector<BlockedLoad> loads;
    loads.reserve(array->size());
    for (const json::Value& element : *array) {
      auto load = json::read_record(element, "struct BlockedLoad", kBlockedLoadFields);
      // One bad element fails the whole list, and the loads read before it are dropped with it.
      if (!load) return zun::Err(std::move(load).error());
      loads.push_back(std::move(load).value());
    }
    return zun::Ok(std::move(loads));
  });
}

// Writes the serial beside the message's own members, not around them, because read_report expects
// one flat object. The ordered JSON type keeps the members in the order they are set, so "id"
// comes first.
WriteResult write_message_report(const MessageReport& report) {
  nlohmann::ordered_json out;
  out["id"] = report.id;
  out["name"] = report.message.name;
  out["payload"] = report.message.payload;
  out["origin"] = report.message.origin;
  out["main_frame"] = report.message.main_frame;
  return json::write(out);
}

WriteResult write_new_tab_request(const NewTabRequest& request) {
  nlohmann::ordered_json out;
  out["url"] = request.url;
  out["background"] = request.background;
  return json::write(out);
}

// The keys are those of kMenuActionFields, all of which are marked required, so none may be left
// out here.
WriteResult write_web_menu_action(const WebMenuAction& action) {
  nlohmann::ordered_json out;
  out["id"] = action.id;
  out["url"] = action.url;
  out["document"] = action.document;
  return json::write(out);
}

WriteResult write_content_rules_error(const ContentRulesError& error) {
  nlohmann::ordered_json out;
  out["id"] = error.id;
  out["message"] = error.message;
  return json::write(out);
}

}  // namespace zun_piece_webview
