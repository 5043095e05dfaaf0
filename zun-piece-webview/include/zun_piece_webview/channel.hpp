#pragma once

// The page channel's packets (zun_piece_webview::channel): the texts the native end writes, the
// scripts that carry them into the page, and the readers of what the page sends back. Every
// packet is one JSON object, written compactly with its keys in ascending order and at most
// 65,536 bytes long:
//
//   {"id":1,"kind":"call","method":"echo","value":{"a":1}}   call a method of the other side
//   {"id":1,"kind":"reply","value":…} / {"error":"Busy","id":1,"kind":"reply"}
//   {"id":1,"kind":"cancel"}                                  the caller gave up
//   {}                                                        the page had nothing to send
//
// The native end only ever receives in exchanges: one evaluation of
// window.zunChannel.exchange(generation, packet) hands the page at most one packet and takes
// back at most one. Long bodies travel as "$bytes" calls of at most 24,576 bytes each (Block);
// the page-drawn context menu reports its choices as "$menu" calls (DocumentAction).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/result.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/page_channel.hpp>
#include <zun_reactive/reply_slot.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_reactive/task.hpp>

namespace zun_piece_webview {

// Why a native call gave no value.
struct ChannelError {
  enum class Kind : std::uint8_t {
    Disconnected = 0,  // not installed when the call started, or reset while it waited
    Busy = 1,          // 16 calls open or 16 packets queued
    TooLarge = 2,      // the packet text would exceed 65,536 bytes
    Timeout = 3,       // no reply in time
    BadReply = 4,      // the reply does not convert to the caller's type
    Page = 5,          // the page answered with this error word
  };
  Kind kind = Kind::Disconnected;
  std::string page;  // Page: the page's error text

  // The error word: "Disconnected", "Busy", "TooLarge", "Timeout", "BadReply" or the page's.
  std::string word() const;
  friend bool operator==(const ChannelError&, const ChannelError&) = default;
};

// A chunk of a "$bytes" stream, read and checked.
struct Block {
  std::string method;
  std::uint64_t stream = 0;
  std::uint64_t offset = 0;
  bool end = false;
  std::vector<std::uint8_t> bytes;  // decoded
  friend bool operator==(const Block&, const Block&) = default;
};

// A choice in the page-drawn context menu.
struct DocumentAction {
  std::string id;      // the command chosen
  std::string target;  // the "data-zun-menu" value where the menu opened; "" for none
  double x = 0.0;
  double y = 0.0;
  std::string selection;  // at most 4,096 UTF-16 code units
  bool truncated = false;
  friend bool operator==(const DocumentAction&, const DocumentAction&) = default;
};

// A command of the page-drawn menu; without a target it applies everywhere.
struct PageMenuCommand {
  std::string id;
  std::string label;
  std::optional<std::string> target;
  friend bool operator==(const PageMenuCommand&, const PageMenuCommand&) = default;
};

namespace channel {

inline constexpr std::size_t kMaxPacketBytes = 65536;
inline constexpr std::size_t kMaxOpenCalls = 16;      // per direction
inline constexpr std::size_t kMaxQueuedPackets = 48;  // outgoing
inline constexpr std::uint32_t kCallTimeoutMs = 15000;
inline constexpr std::size_t kChunkBytes = 24576;
// The script message with which the page asks for an exchange.
inline constexpr std::string_view kWakeMessage = "__zunChannelSignal";
inline constexpr std::string_view kBytesMethod = "$bytes";
inline constexpr std::string_view kMenuMethod = "$menu";

// The packet text of a value, or TooLarge past 65,536 bytes (65,536 itself passes).
zun::Result<std::string, ChannelError> value_to_packet_text(const nlohmann::json& value);

nlohmann::json call_packet(std::uint64_t id, std::string_view method, nlohmann::json value);
nlohmann::json cancel_packet(std::uint64_t id);
// The reply to a page call: the value, or the error text; {"error":"TooLarge",…} when the
// reply's text would be too long.
std::string reply_packet_text(std::uint64_t id,
                              const zun::Result<nlohmann::json, std::string>& outcome);

// "window.zunChannel.exchange(G,packet)", the packet as a string literal or null.
std::string exchange_script(std::uint64_t generation, const std::optional<std::string>& packet);

// A channel script as it is evaluated: `posted` wraps the script with the evaluation wrapper and
// guards it, so that a page whose location does not begin with the prefix answers JSON null;
// `raw` is the same guard around the bare script, for the retry in a page that forbids eval
// (null there too on another location).
struct ChannelScript {
  std::string posted;
  std::string raw;
};
ChannelScript channel_script(std::string_view url_prefix, std::string_view script);

// A packet the page sent, once it is accepted.
namespace page_packet {
struct Nothing {
  friend bool operator==(const Nothing&, const Nothing&) = default;
};
struct Call {
  std::uint64_t id = 0;
  std::string method;
  zun::json::Value value;
  friend bool operator==(const Call&, const Call&) = default;
};
struct Cancel {
  std::uint64_t id = 0;
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
struct Reply {
  std::uint64_t id = 0;
  zun::Result<zun::json::Value, std::string> outcome = zun::Ok(zun::json::Value());
  friend bool operator==(const Reply&, const Reply&) = default;
};
}  // namespace page_packet
using PagePacket =
    std::variant<page_packet::Nothing, page_packet::Call, page_packet::Cancel, page_packet::Reply>;

// The page's packet, or none when it is not accepted (which resets the channel): an object with
// a non-negative integer "id" and a string "kind" of "call" (with a string "method"; "value"
// missing is null), "cancel" or "reply" ("error" a string, else "value", missing is null); or
// the empty object.
std::optional<PagePacket> read_page_packet(const zun::json::Value& value);

// A "$bytes" chunk (an object, or an array of method, stream, offset, end, data), its data
// decoded as strict base64: none when it does not read, decodes to more than 24,576 bytes, is
// empty other than at the end or not empty at the end, or runs past the 64-bit range.
std::optional<Block> read_block(const zun::json::Value& value);

// The value of a "$menu" call (an object, or an array of the six fields in order).
std::optional<DocumentAction> read_document_action(const zun::json::Value& value);

// The first command with the action's id that applies to its target; none when there is none.
const PageMenuCommand* find_menu_command(const std::vector<PageMenuCommand>& commands,
                                         const DocumentAction& action);

// The commands as the install hands them to the page: [{"id","label","target"}…], target null
// when absent.
std::string menu_commands_json(const std::vector<PageMenuCommand>& commands);

// The data chunks of a stream of `total` bytes, in order: [offset, offset + length) slices of
// at most 24,576 bytes (none for an empty stream). The end chunk follows at offset `total`.
struct ChunkSpan {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ChunkSpan&, const ChunkSpan&) = default;
};
std::vector<ChunkSpan> stream_chunks(std::uint64_t total);
nlohmann::json chunk_value(std::string_view method, std::uint64_t stream, std::uint64_t offset,
                           bool end, std::span<const std::uint8_t> bytes);

// ---------------------------------------------------------------------------------------------
// The native end

// A page call's outcome as a handler gives it: the reply value, or an error text.
using HandlerReply = zun::Result<nlohmann::json, std::string>;
// A page call other than "$bytes" and "$menu": (method, value).
// The value is as the page wrote it, for the handler's record readers.
using RequestHandler = std::function<zun::Task<HandlerReply>(std::string, zun::json::Value)>;
// A "$bytes" chunk, read and checked.
using BytesHandler = std::function<zun::Task<HandlerReply>(Block)>;
using ResetHandler = std::function<void(std::uint64_t)>;
// How long a page call's handler may take, by method and value, in ms. A call that waits for the
// user (a file dialog) is given the page's own patience; without one every call gets
// kCallTimeoutMs.
using CallDeadline =
    std::function<std::uint32_t(std::string_view method, const zun::json::Value& value)>;
using MenuHandler = std::function<void(DocumentAction)>;

// What the channel needs of the page: each operation is one evaluation of a channel script in
// it, answering the evaluation's JSON text or its error. The web view's end (view_page_end)
// evaluates the guarded scripts in the element's view; tests use a fake page end that speaks the
// packets without WebKit.
class PageEnd {
 public:
  virtual ~PageEnd() = default;
  // Installs the page script for the generation with the menu commands (JSON): "true" when
  // installed.
  virtual zun::Task<EvalResult> install(std::uint64_t generation, std::string menu_json) = 0;
  // window.zunChannel.exchange(generation, packet): the page's packet, {} or null.
  virtual zun::Task<EvalResult> exchange(std::uint64_t generation,
                                         std::optional<std::string> packet) = 0;
};

// The page end of a web view element: channel scripts guarded by the page's url prefix,
// evaluated in the view the signals name.
std::shared_ptr<PageEnd> view_page_end(WebSignals signals, std::string url_prefix);

// The page script: a function expression of (generation, menu, name) that installs the page end
// and answers whether it could.
std::string_view page_script();
// The install script for a generation and menu commands (JSON):
// page_script() + "(G,menu,'__zunChannelSignal')".
std::string install_script(std::uint64_t generation, std::string_view menu_json);

// The page's reply to a native call: the value, or the page's error text.
// The page's answer to a native call: its value as the page wrote it, or its error text.
using PageAnswer = zun::Result<zun::json::Value, std::string>;
using PageReplySlot = zun::ReplyReceiver<PageAnswer>;

}  // namespace channel

namespace channel {

using ReadyHandler = std::function<void(PageChannel)>;

// What attach gives the channel: the signal that holds the installed generation (none while not
// installed), the page end and the url prefix its guard checks.
struct Attachment {
  std::optional<zun_reactive::Signal<std::optional<std::uint64_t>>> ready;
  std::shared_ptr<PageEnd> page;
  std::string url_prefix;
};

// An empty channel: nothing queued, no handlers, not attached, not enabled, generation 0.
PageChannel new_channel();

// Attaches the channel to its page once (a second attach does nothing) and sets enabled, which
// follows the element's JavaScript switch from then on (set_enabled). Not enabled resets.
void attach(const PageChannel& channel, Attachment attachment, bool enabled);
// The JavaScript switch changed: turning it off resets the channel.
void set_enabled(const PageChannel& channel, bool enabled);
// The element went away: forgets the attachment, then resets.
void detach(const PageChannel& channel);

// Calls the page's method with the value and waits for its reply for at most timeout_ms. Fails
// Disconnected when not installed (or reset while waiting), Busy with 16 calls open or 16
// packets queued, TooLarge, Timeout, or Page with the page's error text. Dropping the waiting
// task cancels the call.
zun::Task<zun::Result<zun::json::Value, ChannelError>> call(PageChannel channel, std::string method,
                                                            nlohmann::json value,
                                                            std::uint32_t timeout_ms);

// The waiting step of a call: the reply (Page for an error text), Disconnected when the slot was
// dropped, Timeout when the time passed first.
zun::Task<zun::Result<zun::json::Value, ChannelError>> reply_or_timeout(PageReplySlot slot,
                                                                        std::uint32_t timeout_ms);

// The calls of the editor's open flow ("activate", "open", "error"): only whether the page took
// the call counts, so any reply value is success and is not kept.
zun::Task<zun::Result<void, ChannelError>> call_open_flow(PageChannel channel, std::string method,
                                                          nlohmann::json value,
                                                          std::uint32_t timeout_ms);
// One "$bytes" chunk call of a stream (its value made by chunk_value), acknowledged by any reply
// value; and its waiting step.
zun::Task<zun::Result<void, ChannelError>> call_open_stream(PageChannel channel,
                                                            nlohmann::json chunk,
                                                            std::uint32_t timeout_ms);
zun::Task<zun::Result<void, ChannelError>> reply_or_timeout_stream(PageReplySlot slot,
                                                                   std::uint32_t timeout_ms);

// Gives up a native call: its waiting task wakes with Disconnected; a packet the page has not
// taken yet is withdrawn, else a cancel packet follows.
void cancel_call(const PageChannel& channel, std::uint64_t id);
// Asks for an exchange (the page's wake message, or something queued).
void signal(const PageChannel& channel);
// Drops the page connection: a new generation, every waiting call fails Disconnected, running
// page calls stop without replies, on_reset runs when it was installed.
void reset(const PageChannel& channel);
// A page load finished: reset, then install the page end when enabled.
void install(const PageChannel& channel);
// The generation while installed.
std::optional<std::uint64_t> ready_generation(const PageChannel& channel);
// The current generation (installed or not) and the packets waiting for an exchange.
std::uint64_t generation(const PageChannel& channel);
std::size_t queued_packets(const PageChannel& channel);

void set_on_request(const PageChannel& channel, RequestHandler handler);
void set_call_deadline(const PageChannel& channel, CallDeadline deadline);
void set_on_bytes(const PageChannel& channel, BytesHandler handler);
void set_on_ready(const PageChannel& channel, ReadyHandler handler);
void set_on_reset(const PageChannel& channel, ResetHandler handler);
// The page-drawn context menu, given to the page at the next install.
void set_menu(const PageChannel& channel, std::vector<PageMenuCommand> commands,
              MenuHandler handler);

// Sends the text's bytes to the page as one "$bytes" stream, chunk by chunk, each acknowledged
// before the next; the first failure ends it (no end chunk), and a reset in between fails it
// Disconnected. The stream shares the bytes (a document can be 32 MiB): none is copied.
zun::Task<zun::Result<void, ChannelError>> send_text_stream(
    PageChannel channel, std::string method, std::shared_ptr<const std::vector<std::uint8_t>> text);

}  // namespace channel

}  // namespace zun_piece_webview
