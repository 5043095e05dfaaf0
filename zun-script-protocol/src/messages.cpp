// Requests and replies.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/text.hpp>
#include <zun_script_protocol/messages.hpp>

namespace zun_script_protocol {

namespace json = zun::json;

namespace {

constexpr std::array<std::string_view, 4> kEvidenceClassNames{"interaction", "assertion",
                                                              "observed", "negative"};

// The request's fields from a parsed line; faults keep their position.
zun::Result<Request, json::Error> request_of(const json::Value& value) {
  std::optional<std::string> token;
  std::optional<Step> step;
  auto read_token = [&](const json::Value& v) -> zun::Result<void, json::Error> {
    std::string text;
    if (auto r = json::read(v, text); !r) return r;
    token = std::move(text);
    return zun::Ok();
  };
  auto read_step_of = [&](const json::Value& v) -> zun::Result<void, json::Error> {
    auto s = read_step(v);
    if (!s) return zun::Err(std::move(s).error());
    step = std::move(s).value();
    return zun::Ok();
  };

  if (const json::Array* array = value.array()) {
    // [token, step]: a missing element is a short array, an extra one trailing text.
    if (!array->empty())
      if (auto r = read_token((*array)[0]); !r) return zun::Err(std::move(r).error());
    if (array->size() >= 2)
      if (auto r = read_step_of((*array)[1]); !r) return zun::Err(std::move(r).error());
    if (array->size() < 2)
      return zun::Err(
          json::invalid_length(array->size(), "struct Request with 2 elements", value.position));
    if (array->size() > 2)
      return zun::Err(json::Error{"trailing characters", (*array)[2].position});
  } else if (const json::Object* object = value.object()) {
    for (const json::Member& m : *object) {
      if (m.key == "token") {
        if (token) return zun::Err(json::duplicate_field("token", m.key_position));
        if (auto r = read_token(m.value); !r) return zun::Err(std::move(r).error());
      } else if (m.key == "step") {
        if (step) return zun::Err(json::duplicate_field("step", m.key_position));
        if (auto r = read_step_of(m.value); !r) return zun::Err(std::move(r).error());
      }
    }
    if (!token) return zun::Err(json::missing_field("token", value.position));
    if (!step) return zun::Err(json::missing_field("step", value.position));
  } else {
    return zun::Err(json::invalid_type(value, "struct Request"));
  }
  return zun::Ok(Request{std::move(*token), std::move(*step)});
}

}  // namespace

zun::Result<Request, std::string> read_request(std::string_view line) {
  auto value = json::parse(zun::utf8::trim_white_space(line), json::ParseOptions{128});
  if (!value) return zun::Err(value.error().text());
  auto request = request_of(value.value());
  if (!request) return zun::Err(request.error().text());
  return zun::Ok(std::move(request).value());
}

// ---------------------------------------------------------------------------------------------

Response Response::success() {
  Response r;
  r.ok = true;
  return r;
}

Response Response::failure(std::string message, bool retryable) {
  Response r;
  r.error = std::move(message);
  r.retryable = retryable;
  return r;
}

std::string_view evidence_class_name(EvidenceClass evidence_class) {
  return kEvidenceClassNames[static_cast<std::size_t>(evidence_class)];
}

nlohmann::ordered_json encode_memory_sample(const MemorySample& sample) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["bytes"] = sample.bytes ? nlohmann::ordered_json(*sample.bytes) : nullptr;
  out["metric"] = sample.metric;
  return out;
}

zun::Result<std::string, std::string> encode_response(const Response& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!r.id_evidence.empty()) {
    nlohmann::ordered_json& list = out["id_evidence"] = nlohmann::ordered_json::array();
    for (const IdEvidence& e : r.id_evidence) {
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      entry["family"] = e.family;
      entry["class"] = std::string(evidence_class_name(e.evidence_class));
      list.push_back(std::move(entry));
    }
  }
  out["ok"] = r.ok;
  if (r.error) out["error"] = *r.error;
  out["retryable"] = r.retryable;
  if (r.png_base64) out["png_base64"] = *r.png_base64;
  out["screenshot_unsupported"] = r.screenshot_unsupported;
  if (r.capture_revision) out["capture_revision"] = *r.capture_revision;
  if (r.fast_animations) out["fast_animations"] = *r.fast_animations;
  // The data's objects keep their members in key order.
  if (r.data) out["data"] = nlohmann::ordered_json(*r.data);
  if (r.memory_sample) out["memory_sample"] = encode_memory_sample(*r.memory_sample);
  if (r.main_thread_stalled) out["main_thread_stalled"] = true;
  auto text = json::write(out);
  if (!text) return zun::Err(std::move(text).error().message);
  return zun::Ok(std::move(text).value());
}

std::string frame_reply(const Response& response) {
  auto text = encode_response(response);
  std::string line = text ? std::move(text).value() : std::string(kFallbackReply);
  line.push_back('\n');
  return line;
}

}  // namespace zun_script_protocol
