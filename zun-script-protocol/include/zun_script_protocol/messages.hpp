#pragma once

// Automation requests and replies. A client sends one request per line: {"token": ..., "step":
// ...} with the members in any order, or [token, step]. The host answers every line with one
// reply line: a compact JSON object whose members stand in a fixed order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/result.hpp>
#include <zun_script_protocol/step.hpp>

namespace zun_script_protocol {

struct Request {
  std::string token;
  Step step;
  friend bool operator==(const Request&, const Request&) = default;
};

// What a step did with the element whose declaration it names.
enum class EvidenceClass : std::uint8_t {
  kInteraction = 0,
  kAssertion = 1,
  kObserved = 2,
  kNegative = 3,
};

struct IdEvidence {
  std::string family;  // the declared static identifier, without a key
  EvidenceClass evidence_class = EvidenceClass::kInteraction;  // "class" on the wire
  friend bool operator==(const IdEvidence&, const IdEvidence&) = default;
};

struct MemorySample {
  std::optional<std::uint64_t> bytes;  // none when the measurement failed
  std::string metric;                  // "resident_set" for the memory watch
  friend bool operator==(const MemorySample&, const MemorySample&) = default;
};

// The reply to one request; the members are written in declaration order.
struct Response {
  std::vector<IdEvidence> id_evidence;  // written when not empty
  bool ok = false;
  std::optional<std::string> error;
  bool retryable = false;
  std::optional<std::string> png_base64;
  bool screenshot_unsupported = false;
  std::optional<std::uint32_t> capture_revision;
  std::optional<bool> fast_animations;
  std::optional<nlohmann::json> data;  // a present null is written as null
  std::optional<MemorySample> memory_sample;
  bool main_thread_stalled = false;  // written only when true
  // The failure waits for the next rendered frame, so the dispatcher polls sooner. Never
  // written.
  bool awaiting_frame = false;

  static Response success();
  static Response failure(std::string message, bool retryable);
  friend bool operator==(const Response&, const Response&) = default;
};

// Reads one request line. The line is trimmed of Unicode white space (so a CR LF ending is
// fine), then read as one JSON value nesting at most 128 arrays and objects. Faults end in
// " at line 1 column N", N counting bytes from the start of the trimmed text.
zun::Result<Request, std::string> read_request(std::string_view line);
// The same with a budget for the JSON values read (zun::json::ParseOptions::value_budget).
zun::Result<Request, std::string> read_request(std::string_view line, std::size_t value_budget);

// What read_request allows the values of one line by default: as many bytes as the longest line.
inline constexpr std::size_t kRequestValueBudget = std::size_t{64} * 1024 * 1024;

// The token of a request line as found by a first pass that builds no values: the first element
// of the array form, or the first "token" member of the object form, when it is a string whose
// JSON text is at most `longest_text` bytes. `too_long` when that text is longer (its token can
// then be no shorter than a sixth of it). Neither when the line does not show a string token
// before it stops making sense; read_request then tells what is wrong.
struct TokenScan {
  std::optional<std::string> token;
  bool too_long = false;
};
TokenScan find_request_token(std::string_view line, std::size_t longest_text);

// Whether a line starts like an HTTP request rather than a JSON one: a request line (a method, a
// space and a path, "*" or an absolute URL, or anything ending in " HTTP/" and a version), or a
// "Host:" or "Origin:" header line. A web page can make a browser send one to a loopback port.
bool looks_like_http_request(std::string_view line);

// The reply as compact JSON, without a line end. Fails only when a text in it is not UTF-8.
zun::Result<std::string, std::string> encode_response(const Response& response);

// The sample's object: {"bytes":...,"metric":...}, "bytes" null when there is none.
nlohmann::ordered_json encode_memory_sample(const MemorySample& sample);

// The line fed for a reply: its encoding and "\n", or kFallbackReply and "\n" when it cannot be
// encoded.
inline constexpr std::string_view kFallbackReply = R"({"ok":false})";
std::string frame_reply(const Response& response);

// The word of an evidence class on the wire: "interaction", "assertion", "observed", "negative".
std::string_view evidence_class_name(EvidenceClass evidence_class);

}  // namespace zun_script_protocol
