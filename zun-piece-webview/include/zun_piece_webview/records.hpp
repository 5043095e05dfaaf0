#pragma once

// The JSON records that travel between the WebKitGTK host, the element's report dispatcher and
// the prompt code: what the page asks of the user and the answers, page notices, and the page's
// messages, media requests, new-tab requests, context-menu actions, blocked loads and content-rule
// failures.
//
// Writers put the keys in a fixed order, compactly. Readers take an object by keys (unknown keys
// skipped, a repeated key refused, defaults for absent keys) or, where a record allows it, an
// array of the fields in order, and refuse bad input with the JSON facility's fault texts; no
// partial record comes out of a refusal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zun/json.hpp>
#include <zun/result.hpp>

namespace zun_piece_webview {

template <class T>
using ReadResult = zun::Result<T, zun::json::Error>;
using WriteResult = zun::Result<std::string, zun::json::Error>;

// ---------------------------------------------------------------------------------------------
// Prompts and notices

enum class LoadErrorKind : std::uint8_t {
  Offline = 0,
  HostNotFound = 1,
  Timeout = 2,
  Connection = 3,
  Certificate = 4,
  Secure = 5,
  Unsupported = 6,
  Other = 7,
};

// The variants of the tagged records stand outside them: a struct nested in the record would
// not yet count as default-constructible where the record declares its variant, and the variant
// would then have no default constructor. The records name them as their own members.
namespace notice {
struct LoadError {
  std::string url;
  LoadErrorKind error = LoadErrorKind::Other;
  std::int64_t code = 0;
  std::string text;
  friend bool operator==(const LoadError&, const LoadError&) = default;
};
struct RendererGone {
  bool crashed = false;
  friend bool operator==(const RendererGone&, const RendererGone&) = default;
};
}  // namespace notice

// A page-level event, tagged by "kind": "load-error" or "renderer-gone".
struct Notice {
  using LoadError = notice::LoadError;
  using RendererGone = notice::RendererGone;
  std::variant<LoadError, RendererGone> event;
  friend bool operator==(const Notice&, const Notice&) = default;
};

enum class DialogKind : std::uint8_t { Alert = 0, Confirm = 1, Prompt = 2 };

namespace prompt_request {
// A script dialog.
struct Dialog {
  std::uint64_t id = 0;
  DialogKind dialog = DialogKind::Alert;
  std::string message;
  std::string default_text;  // the initial text of a prompt
  std::string url;           // the page's address
  friend bool operator==(const Dialog&, const Dialog&) = default;
};
// A credentials challenge.
struct Auth {
  std::uint64_t id = 0;
  std::string host;
  std::string realm;
  bool proxy = false;
  std::uint32_t failures = 0;  // failed attempts so far
  friend bool operator==(const Auth&, const Auth&) = default;
};
// A file input.
struct Files {
  std::uint64_t id = 0;
  std::vector<std::string> accept;  // accepted types
  bool multiple = false;
  friend bool operator==(const Files&, const Files&) = default;
};
struct Download {
  std::uint64_t id = 0;
  std::string url;
  std::string name;
  std::string mime;
  std::int64_t size = -1;  // bytes; -1 when not given
  friend bool operator==(const Download&, const Download&) = default;
};
}  // namespace prompt_request

// Something the page asks of the user, tagged by "kind". "id" is the host's serial of the
// pending WebKit request; it comes back with the `Answer`.
struct PromptReport {
  using Dialog = prompt_request::Dialog;
  using Auth = prompt_request::Auth;
  using Files = prompt_request::Files;
  using Download = prompt_request::Download;
  std::variant<Dialog, Auth, Files, Download> request;
  friend bool operator==(const PromptReport&, const PromptReport&) = default;
};

// The reply to one `PromptReport`.
struct Answer {
  bool ok = false;                      // the prompt was accepted
  std::optional<std::string> text;      // a "prompt" dialog's text
  std::optional<std::string> user;      // "auth"
  std::optional<std::string> password;  // "auth"
  std::vector<std::string> paths;       // the files chosen for "files"
  std::optional<std::string> name;      // the file name for "download"
  friend bool operator==(const Answer&, const Answer&) = default;
};

ReadResult<Notice> read_notice(std::string_view text);
WriteResult write_notice(const Notice& notice);
ReadResult<PromptReport> read_prompt_report(std::string_view text);
WriteResult write_prompt_report(const PromptReport& report);
ReadResult<Answer> read_answer(std::string_view text);
WriteResult write_answer(const Answer& answer);

// ---------------------------------------------------------------------------------------------
// Page messages

// A script message posted to one of the element's message handlers.
struct ScriptMessage {
  std::string name;     // the handler the page posted to
  std::string payload;  // the message text
  std::string origin;   // of the sending frame
  bool main_frame = false;
  friend bool operator==(const ScriptMessage&, const ScriptMessage&) = default;
};

// A script message that waits for a reply; "id" is the serial of the pending reply.
struct MessageReport {
  std::uint64_t id = 0;
  ScriptMessage message;
  friend bool operator==(const MessageReport&, const MessageReport&) = default;
};

struct MediaRequest {
  std::string origin;  // of the requesting page
  bool camera = false;
  bool microphone = false;
  friend bool operator==(const MediaRequest&, const MediaRequest&) = default;
};

// A media permission request; "id" is the serial of the pending request.
struct MediaReport {
  std::uint64_t id = 0;
  MediaRequest request;
  friend bool operator==(const MediaReport&, const MediaReport&) = default;
};

struct NewTabRequest {
  std::string url;
  bool background = false;  // open it without switching to it
  friend bool operator==(const NewTabRequest&, const NewTabRequest&) = default;
};

// An activated custom context-menu item.
struct WebMenuAction {
  std::string id;        // the item's id
  std::string url;       // the target under the pointer when the menu opened; empty for none
  std::string document;  // the page's address when the item was activated
  friend bool operator==(const WebMenuAction&, const WebMenuAction&) = default;
};

// A content rule list that failed to compile.
struct ContentRulesError {
  std::string id;       // the rule list
  std::string message;  // the compiler's error text
  friend bool operator==(const ContentRulesError&, const ContentRulesError&) = default;
};

enum class ResourceKind : std::uint8_t {
  Document = 0,
  Subdocument = 1,
  Script = 2,
  Stylesheet = 3,
  Image = 4,
  Font = 5,
  Media = 6,
  Xhr = 7,
  Fetch = 8,
  WebSocket = 9,
  Ping = 10,
  Object = 11,
  Other = 12,
  Unknown = 13,
};

struct BlockedLoad {
  std::string url;
  std::string page_url;  // the page that made the load
  ResourceKind kind = ResourceKind::Unknown;
  friend bool operator==(const BlockedLoad&, const BlockedLoad&) = default;
};

ReadResult<MessageReport> read_message_report(std::string_view text);
ReadResult<MediaReport> read_media_report(std::string_view text);
ReadResult<NewTabRequest> read_new_tab_request(std::string_view text);
ReadResult<WebMenuAction> read_web_menu_action(std::string_view text);
ReadResult<ContentRulesError> read_content_rules_error(std::string_view text);
ReadResult<BlockedLoad> read_blocked_load(std::string_view text);
ReadResult<std::vector<BlockedLoad>> read_blocked_loads(std::string_view text);

WriteResult write_message_report(const MessageReport& report);
WriteResult write_new_tab_request(const NewTabRequest& request);
WriteResult write_web_menu_action(const WebMenuAction& action);
WriteResult write_content_rules_error(const ContentRulesError& error);

}  // namespace zun_piece_webview

template <>
struct zun::json::VariantNames<zun_piece_webview::LoadErrorKind> {
  static constexpr std::array<std::string_view, 8> names{"offline",     "host-not-found", "timeout",
                                                         "connection",  "certificate",    "secure",
                                                         "unsupported", "other"};
};

template <>
struct zun::json::VariantNames<zun_piece_webview::DialogKind> {
  static constexpr std::array<std::string_view, 3> names{"alert", "confirm", "prompt"};
};

template <>
struct zun::json::VariantNames<zun_piece_webview::ResourceKind> {
  static constexpr std::array<std::string_view, 14> names{
      "document", "subdocument", "script",     "stylesheet", "image",  "font",  "media",
      "xhr",      "fetch",       "web-socket", "ping",       "object", "other", "unknown"};
};
