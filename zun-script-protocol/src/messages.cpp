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

// Indexed by the numeric value of EvidenceClass in evidence_class_name, so the order here must
// follow the enumerators.
constexpr std::array<std::string_view, 4> kEvidenceClassNames{"interaction", "assertion",
                                                              "observed", "negative"};

// The request's fields from a parsed line; faults keep their position.
zun::Result<Request, json::Error> request_of(const json::Value& value) {
  // An empty optional also means "not seen yet", which is how the object form below detects
  // duplicate and missing fields.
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
    // Elements are read before the length is judged, so a fault inside the token or step is
    // reported ahead of a wrong element count.
    if (array->size() >= 2)
      if (auto r = read_step_of((*array)[1]); !r) return zun::Err(std::move(r).error());
    if (array->size() < 2)
      return zun::Err(
          json::invalid_length(array->size(), "struct Request with 2 elements", value.position));
    if (array->size() > 2)
      return zun::Err(json::Error{"trailing characters", (*array)[2].position});
  } else if (const json::Object* object = value.object()) {
    // Members are taken in the order written, and the first fault ends the read. Keys other than
    // "token" and "step" are ignored.
    for (const json::Member& m : *object) {
      if (m.key == "token") {
        if (token) return zun::Err(json::duplicate_field("token", m.key_position));
        if (auto r = read_token(m.value); !r) return zun::Err(std::move(r).error());
      } else if (m.key == "step") {
        if (step) return zun::Err(json::duplicate_field("step", m.key_position));
        if (auto r = read_step_of(m.value); !r) return zun::Err(std::move(r).error());
      }
    }
    // An object lacking both fields is reported as lacking the token.
    if (!token) return zun::Err(json::missing_field("token", value.position));
    if (!step) return zun::Err(json::missing_field("step", value.position));
  } else {
    return zun::Err(json::invalid_type(value, "struct Request"));
  }
  return zun::Ok(Request{std::move(*token), std::move(*step)});
}

}  // namespace

zun::Result<Request, std::string> read_request(std::string_view line) {
  return read_request(line, kRequestValueBudget);
}

// Parses the trimmed line within the nesting and value limits, then lets request_of pick out the
// fields. Faults from either stage are flattened to text here, so callers see no position object.
zun::Result<Request, std::string> read_request(std::string_view line, std::size_t value_budget) {
  auto value = json::parse(zun::utf8::trim_white_space(line),
                           json::ParseOptions{.max_depth = 128, .value_budget = value_budget});
  if (!value) return zun::Err(value.error().text());
  auto request = request_of(value.value());
  if (!request) return zun::Err(request.error().text());
  return zun::Ok(std::move(request).value());
}

namespace {

// A forward scan over JSON text that keeps nothing but its place.
class TokenScanner {
 public:
  explicit TokenScanner(std::string_view text) : text_(text) {}

  // Moves past `c` only when it is the next non-blank character. On a mismatch just the blanks are
  // consumed, so the caller can test for something else at the same place.
  bool at(char c) {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // The JSON text of the string at the position, quotes included; none when there is none.
  std::optional<std::string_view> string() {
    skip_space();
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    const std::size_t start = pos_;
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] == '\\') {
        ++pos_;
      } else if (text_[pos_] == '"') {
        ++pos_;
        return text_.substr(start, pos_ - start);
      }
    }
    return std::nullopt;
  }
  // Steps over one value of any kind, up to the "," or closing bracket after it; false when the
  // text ends first.
  bool skip_value() {
    skip_space();
    // Counts open brackets of both kinds together, without checking that they pair up. In
    // {"a":[1,2]} the depth runs 1, 2, 1, 0, and the value ends at the last bracket.
    std::size_t depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (!string()) return false;
        // At depth 0 the string is the whole value; deeper down it is a key or element, and
        // brackets inside it have already been stepped over by string().
        if (depth == 0) return true;
      } else if (c == '[' || c == '{') {
        ++depth;
        ++pos_;
      } else if (c == ']' || c == '}') {
        // This bracket closes the enclosing collection, so it is left unconsumed.
        if (depth == 0) return true;
        --depth;
        ++pos_;
        if (depth == 0) return true;
      } else if (c == ',' && depth == 0) {
        // The comma stays in place for find_request_token, which expects it before the next
        // member.
        return true;
      } else {
        // Numbers, words such as true, and nested commas and colons go by one byte at a time. A
        // bare number therefore ends only at a comma or closing bracket.
        ++pos_;
      }
    }
    return false;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The text of a JSON string literal, when it is one.
std::optional<std::string> string_text(std::string_view literal) {
  // A lone string needs no nesting, hence depth 0. The parser resolves the escapes, and a
  // malformed literal gives none.
  auto value = json::parse(literal, json::ParseOptions{.max_depth = 0});
  if (!value) return std::nullopt;
  const std::string* text = value.value().string();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

// Finds the token without parsing the whole line, so it can still be recovered when what follows
// the token is malformed or cut short. The result holds a token, or has too_long set, or is left
// as constructed when no token can be read.
TokenScan find_request_token(std::string_view line, std::size_t longest_text) {
  TokenScanner scan(zun::utf8::trim_white_space(line));
  auto found = [&](std::string_view literal) {
    TokenScan result;
    // The limit applies to the raw literal, quotes and escapes included: "abc" counts as 5 bytes.
    // It is tested first so that an overlong literal is never decoded.
    if (literal.size() > longest_text) {
      result.too_long = true;
    } else {
      result.token = string_text(literal);
    }
    return result;
  };
  // In the array form the token can only be the first element; if that is no string, the search
  // ends.
  if (scan.at('[')) {
    if (auto literal = scan.string()) return found(*literal);
    return {};
  }
  if (!scan.at('{')) return {};
  for (bool first = true;; first = false) {
    // Each member but the first must follow a comma. An empty object stops at the key scan below,
    // since "}" starts no string.
    if (!first && !scan.at(',')) return {};
    std::optional<std::string_view> key = scan.string();
    if (!key || !scan.at(':')) return {};
    // A key written with escapes is read as such; keys are short, or are not "token".
    const bool is_token = key->find('\\') == std::string_view::npos
                              ? *key == R"("token")"
                              : key->size() <= 32 && string_text(*key) == "token";
    if (is_token) {
      // The first "token" key settles the search, so a later duplicate, which request_of would
      // refuse, is not noticed.
      if (auto literal = scan.string()) return found(*literal);
      return {};
    }
    // Passes over the values of other members, such as a step written before the token.
    if (!scan.skip_value()) return {};
  }
}

bool looks_like_http_request(std::string_view line) {
  const std::string_view text = zun::utf8::trim_white_space(line);
  // Only the text is lowered, so `prefix` must be given in lowercase.
  auto starts_caseless = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
      if ((text[i] >= 'A' && text[i] <= 'Z' ? text[i] + ('a' - 'A') : text[i]) != prefix[i])
        return false;
    return true;
  };
  if (starts_caseless("host:") || starts_caseless("origin:")) return true;
  // A method is a token: letters and the like, up to the first space.
  std::size_t method = 0;
  auto is_token_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  while (method < text.size() && is_token_char(text[method]))
    ++method;
  // Lines starting with "{", "[" or a quote stop here with method at 0, as none of these is a
  // token character; JSON requests are thus not mistaken for HTTP.
  if (method == 0 || method >= text.size() || text[method] != ' ') return false;
  const std::string_view target = text.substr(method + 1);
  if (target.starts_with('/') || target.starts_with('*') || target.starts_with("http://") ||
      target.starts_with("https://"))
    return true;
  // Catches targets of other forms, as in "CONNECT host:443 HTTP/1.1". " HTTP/" is 6 bytes long,
  // so version + 6 is the place where the version digit must stand.
  const std::size_t version = target.rfind(" HTTP/");
  return version != std::string_view::npos && version + 6 < target.size() &&
         target[version + 6] >= '0' && target[version + 6] <= '9';
}

// ---------------------------------------------------------------------------------------------

Response Response::success() {
  Response r;
  r.ok = true;
  return r;
}

// Leaves `ok` at the value Response starts with.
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
  // An absent size is written as null, so "bytes" is present in every sample, unlike the optional
  // fields of encode_response, which are left out.
  out["bytes"] = sample.bytes ? nlohmann::ordered_json(*sample.bytes) : nullptr;
  out["metric"] = sample.metric;
  return out;
}

// ordered_json keeps insertion order, so the order of these statements is the order of the members
// in the reply. Empty optionals and an empty evidence list are omitted, while ok, retryable and
// screenshot_unsupported are always written.
zun::Result<std::string, std::string> encode_response(const Response& r) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!r.id_evidence.empty()) {
    // `list` refers into `out`, and adding further members to `out` may move its storage, so the
    // list must be filled before the next member is added.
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
  // Written only when set, so readers must take its absence as false.
  if (r.main_thread_stalled) out["main_thread_stalled"] = true;
  auto text = json::write(out);
  if (!text) return zun::Err(std::move(text).error().message);
  return zun::Ok(std::move(text).value());
}

// A response that cannot be encoded is replaced by kFallbackReply and the encoding error is
// dropped, so the caller always has a newline-terminated reply to send.
std::string frame_reply(const Response& response) {
  auto text = encode_response(response);
  std::string line = text ? std::move(text).value() : std::string(kFallbackReply);
  line.push_back('\n');
  return line;
}

}  // namespace zun_script_protocol
