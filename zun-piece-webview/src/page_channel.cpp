// The native end of the page channel: its state, the calls it makes, the exchanges that carry
// packets both ways, the page calls it answers, resets and installs.

#include <deque>
#include <map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <zun/json.hpp>
#include <zun_core/present.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_reactive/sleep.hpp>

namespace zun_piece_webview {
namespace channel {

namespace detail {

struct Outgoing {
  std::uint64_t id = 0;  // the call's id; 0 for replies and cancels
  std::string text;
};

using ReplySender = zun::ReplySender<PageAnswer>;

struct Menu {
  std::vector<PageMenuCommand> commands;
  MenuHandler handler;
};

struct ChannelState {
  std::deque<Outgoing> outgoing;
  std::optional<Menu> menu;
  std::optional<Attachment> attachment;
  std::map<std::uint64_t, ReplySender> pending;
  std::map<std::uint64_t, std::uint64_t> running;  // page call id -> local task id
  std::uint64_t generation = 0;
  std::uint64_t serial = 0;
  RequestHandler on_request;
  CallDeadline call_deadline;
  BytesHandler on_bytes;
  ReadyHandler on_ready;
  ResetHandler on_reset;
  bool enabled = false;
  bool installed = false;
  bool exchange_running = false;
  bool dirty = false;
};

}  // namespace detail

namespace {

using detail::ChannelState;

ChannelError error_of(ChannelError::Kind kind) {
  return ChannelError{kind, {}};
}

bool current(const PageChannel& channel, std::uint64_t generation) {
  const ChannelState& st = channel.state();
  return st.installed && st.generation == generation;
}

// Queues a reply or cancel; a full queue resets the channel instead.
void queue_control(const PageChannel& channel, std::string text) {
  ChannelState& st = channel.state();
  if (st.outgoing.size() >= kMaxQueuedPackets) {
    reset(channel);
    return;
  }
  st.outgoing.push_back({0, std::move(text)});
  signal(channel);
}

// What a page call gets from its handler, before the time-out.
zun::Task<HandlerReply> handle_call(PageChannel channel, std::string method,
                                    zun::json::Value value) {
  ChannelState& st = channel.state();
  if (method == kBytesMethod) {
    if (!st.on_bytes) co_return zun::Err(std::string("Unhandled"));
    std::optional<Block> block = read_block(value);
    if (!block) co_return zun::Err(std::string("Invalid"));
    BytesHandler handler = st.on_bytes;  // the handler may replace itself
    auto reply = co_await handler(std::move(*block));
    co_return reply;
  }
  if (method == kMenuMethod) {
    std::optional<DocumentAction> action = read_document_action(value);
    if (!action || !st.menu || !find_menu_command(st.menu->commands, *action))
      co_return zun::Err(std::string("Invalid"));
    MenuHandler handler = st.menu->handler;
    if (handler) handler(std::move(*action));
    co_return zun::Ok(nlohmann::json());
  }
  if (!st.on_request) co_return zun::Err(std::string("Unhandled"));
  RequestHandler handler = st.on_request;
  auto reply = co_await handler(std::move(method), std::move(value));
  co_return reply;
}

// A page call: its handler raced against the time-out, then the reply queued, unless the channel
// moved on meanwhile.
zun::Task<void> incoming_call(PageChannel channel, std::string method, zun::json::Value value,
                              std::uint64_t generation, std::uint64_t id) {
  zun_reactive::SleepFuture yield(0);
  co_await yield;
  const CallDeadline deadline = channel.state().call_deadline;  // may be replaced meanwhile
  const std::uint32_t timeout_ms = deadline ? deadline(method, value) : kCallTimeoutMs;
  auto race = zun::first_of(handle_call(channel, std::move(method), std::move(value)),
                            zun_reactive::SleepFuture(timeout_ms));
  auto raced = co_await std::move(race);
  if (!current(channel, generation)) co_return;
  HandlerReply outcome = raced.index() == 0 ? std::move(std::get<0>(raced))
                                            : HandlerReply(zun::Err(std::string("Timeout")));
  ChannelState& st = channel.state();
  st.running.erase(id);
  queue_control(channel, reply_packet_text(id, outcome));
}

// Handles one page packet of an exchange; false when it is not accepted.
bool take_page_packet(const PageChannel& channel, std::uint64_t generation,
                      const zun::json::Value& value) {
  std::optional<PagePacket> packet = read_page_packet(value);
  if (!packet) return false;
  ChannelState& st = channel.state();
  if (auto* call = std::get_if<page_packet::Call>(&*packet)) {
    if (st.running.size() >= kMaxOpenCalls || st.running.contains(call->id)) return false;
    const std::uint64_t id = call->id;
    // Recorded before the spawn polls it: the task's first step only yields.
    st.running[id] = 0;
    const std::uint64_t task = zun_core::present::spawn_local(
        incoming_call(channel, std::move(call->method), std::move(call->value), generation, id));
    auto it = st.running.find(id);
    if (it != st.running.end()) it->second = task;
    return true;
  }
  if (auto* cancel = std::get_if<page_packet::Cancel>(&*packet)) {
    auto it = st.running.find(cancel->id);
    if (it != st.running.end()) {
      const std::uint64_t task = it->second;
      st.running.erase(it);
      zun_core::present::cancel_task(task);
    }
    return true;
  }
  if (auto* reply = std::get_if<page_packet::Reply>(&*packet)) {
    auto it = st.pending.find(reply->id);
    if (it == st.pending.end()) return true;
    detail::ReplySender slot = std::move(it->second);
    st.pending.erase(it);
    (void)std::move(slot).send(std::move(reply->outcome));
    return true;
  }
  return true;  // the empty object
}

// The exchange task of one generation: one packet each way per evaluation, until nothing is
// queued and nothing new asked for one.
zun::Task<void> exchange_task(PageChannel channel, std::uint64_t generation) {
  for (;;) {
    ChannelState& st = channel.state();
    if (st.generation != generation) co_return;
    if (!st.dirty && st.outgoing.empty()) {
      st.exchange_running = false;
      co_return;
    }
    st.dirty = false;
    std::optional<std::string> packet;
    if (!st.outgoing.empty()) {
      packet = std::move(st.outgoing.front().text);
      st.outgoing.pop_front();
    }
    if (!st.attachment || !st.attachment->page) {
      reset(channel);
      co_return;
    }
    std::shared_ptr<PageEnd> page = st.attachment->page;
    auto race = zun::first_of(page->exchange(generation, std::move(packet)),
                              zun_reactive::SleepFuture(kCallTimeoutMs));
    auto raced = co_await std::move(race);
    if (!current(channel, generation)) co_return;
    std::optional<zun::json::Value> parsed;
    if (raced.index() == 0 && std::get<0>(raced) &&
        std::get<0>(raced).value().size() <= kMaxPacketBytes) {
      auto read = zun::json::parse(std::get<0>(raced).value());
      if (read) parsed.emplace(std::move(read).value());
    }
    if (!parsed || !take_page_packet(channel, generation, *parsed)) {
      reset(channel);
      co_return;
    }
  }
}

// The install task: the page script for the generation, then ready when it answered true.
zun::Task<void> install_task(PageChannel channel, std::uint64_t generation, std::string menu) {
  ChannelState& st = channel.state();
  if (!st.attachment || !st.attachment->page) co_return;
  std::shared_ptr<PageEnd> page = st.attachment->page;
  auto race = zun::first_of(page->install(generation, std::move(menu)),
                            zun_reactive::SleepFuture(kCallTimeoutMs));
  auto raced = co_await std::move(race);
  ChannelState& now = channel.state();
  if (now.generation != generation || now.installed || !now.enabled || !now.attachment) co_return;
  if (raced.index() != 0 || !std::get<0>(raced) || std::get<0>(raced).value() != "true") co_return;
  now.installed = true;
  if (now.attachment->ready) now.attachment->ready->set(generation);
  if (ReadyHandler handler = now.on_ready) handler(channel);
  signal(channel);
}

}  // namespace

PageChannel new_channel() {
  return PageChannel(std::make_shared<ChannelState>());
}

void attach(const PageChannel& channel, Attachment attachment, bool enabled) {
  ChannelState& st = channel.state();
  if (st.attachment) return;
  st.attachment.emplace(std::move(attachment));
  set_enabled(channel, enabled);
}

void set_enabled(const PageChannel& channel, bool enabled) {
  channel.state().enabled = enabled;
  if (!enabled) reset(channel);
}

void detach(const PageChannel& channel) {
  channel.state().attachment.reset();
  reset(channel);
}

zun::Task<zun::Result<zun::json::Value, ChannelError>> reply_or_timeout(PageReplySlot slot,
                                                                        std::uint32_t timeout_ms) {
  auto race = zun::first_of(std::move(slot), zun_reactive::SleepFuture(timeout_ms));
  auto raced = co_await std::move(race);
  if (raced.index() == 1) co_return zun::Err(error_of(ChannelError::Kind::Timeout));
  auto& answer = std::get<0>(raced);
  if (!answer) co_return zun::Err(error_of(ChannelError::Kind::Disconnected));
  auto& reply = answer.value();
  if (!reply) co_return zun::Err(ChannelError{ChannelError::Kind::Page, std::move(reply).error()});
  co_return zun::Ok(std::move(reply).value());
}

namespace {
// Cancels the call on every way out of its task, also when the task is dropped.
class CallGuard {
 public:
  CallGuard(PageChannel channel, std::uint64_t id) : channel_(std::move(channel)), id_(id) {}
  CallGuard(CallGuard&& other) noexcept
      : channel_(other.channel_), id_(std::exchange(other.id_, 0)) {}
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  CallGuard& operator=(CallGuard&&) = delete;
  ~CallGuard() {
    if (id_ != 0) cancel_call(channel_, id_);
  }

 private:
  PageChannel channel_;
  std::uint64_t id_;
};

// A call queued and pending: what its task awaits, and the guard that gives it up.
struct StartedCall {
  CallGuard guard;
  PageReplySlot slot;
};

// The first steps of every native call: the checks, the id, the packet queued, the reply slot
// pending and the exchange asked for.
zun::Result<StartedCall, ChannelError> start_call(const PageChannel& channel,
                                                  std::string_view method, nlohmann::json value) {
  ChannelState& st = channel.state();
  if (!st.installed) return zun::Err(error_of(ChannelError::Kind::Disconnected));
  if (st.pending.size() >= kMaxOpenCalls || st.outgoing.size() >= kMaxOpenCalls)
    return zun::Err(error_of(ChannelError::Kind::Busy));
  const std::uint64_t id = ++st.serial;
  auto text = value_to_packet_text(call_packet(id, method, std::move(value)));
  if (!text) return zun::Err(std::move(text).error());
  st.outgoing.push_back({id, std::move(text).value()});
  auto [sender, receiver] = zun::reply_slot<PageAnswer>();
  st.pending.insert_or_assign(id, std::move(sender));
  StartedCall started{CallGuard(channel, id), std::move(receiver)};
  signal(channel);
  return zun::Ok(std::move(started));
}

}  // namespace

zun::Task<zun::Result<zun::json::Value, ChannelError>> call(PageChannel channel, std::string method,
                                                            nlohmann::json value,
                                                            std::uint32_t timeout_ms) {
  auto started = start_call(channel, method, std::move(value));
  if (!started) co_return zun::Err(std::move(started).error());
  StartedCall call = std::move(started).value();
  auto reply = co_await reply_or_timeout(std::move(call.slot), timeout_ms);
  co_return reply;
}

zun::Task<zun::Result<void, ChannelError>> call_open_flow(PageChannel channel, std::string method,
                                                          nlohmann::json value,
                                                          std::uint32_t timeout_ms) {
  auto reply = co_await call(std::move(channel), std::move(method), std::move(value), timeout_ms);
  if (!reply) co_return zun::Err(std::move(reply).error());
  co_return zun::Ok();
}

zun::Task<zun::Result<void, ChannelError>> reply_or_timeout_stream(PageReplySlot slot,
                                                                   std::uint32_t timeout_ms) {
  auto reply = co_await reply_or_timeout(std::move(slot), timeout_ms);
  if (!reply) co_return zun::Err(std::move(reply).error());
  co_return zun::Ok();
}

zun::Task<zun::Result<void, ChannelError>> call_open_stream(PageChannel channel,
                                                            nlohmann::json chunk,
                                                            std::uint32_t timeout_ms) {
  auto started = start_call(channel, kBytesMethod, std::move(chunk));
  if (!started) co_return zun::Err(std::move(started).error());
  StartedCall call = std::move(started).value();
  auto acknowledged = co_await reply_or_timeout_stream(std::move(call.slot), timeout_ms);
  co_return acknowledged;
}

void cancel_call(const PageChannel& channel, std::uint64_t id) {
  ChannelState& st = channel.state();
  auto it = st.pending.find(id);
  if (it == st.pending.end()) return;
  // Dropping the sender wakes a call still waiting on it.
  { detail::ReplySender dropped = std::move(it->second); }
  st.pending.erase(id);
  for (auto q = st.outgoing.begin(); q != st.outgoing.end(); ++q) {
    if (q->id == id) {
      st.outgoing.erase(q);
      return;
    }
  }
  auto text = value_to_packet_text(cancel_packet(id));
  queue_control(channel, std::move(text).value());
}

void signal(const PageChannel& channel) {
  ChannelState& st = channel.state();
  if (!st.installed) return;
  st.dirty = true;
  if (st.exchange_running) return;
  st.exchange_running = true;
  zun_core::present::spawn_local(exchange_task(channel, st.generation));
}

void reset(const PageChannel& channel) {
  ChannelState& st = channel.state();
  const std::uint64_t ended = st.generation;
  ResetHandler on_reset = st.installed ? st.on_reset : ResetHandler();
  st.installed = false;
  st.exchange_running = false;
  st.dirty = false;
  st.outgoing.clear();
  st.generation += 1;
  std::map<std::uint64_t, detail::ReplySender> pending = std::exchange(st.pending, {});
  std::map<std::uint64_t, std::uint64_t> running = std::exchange(st.running, {});
  if (st.attachment && st.attachment->ready &&
      st.attachment->ready->get_untracked() == std::optional<std::uint64_t>(ended))
    st.attachment->ready->set(std::nullopt);
  pending.clear();  // each waiting call ends Disconnected
  for (const auto& [id, task] : running)
    zun_core::present::cancel_task(task);
  if (on_reset) on_reset(ended);
}

void install(const PageChannel& channel) {
  reset(channel);
  ChannelState& st = channel.state();
  if (!st.enabled || !st.attachment) return;
  std::string menu =
      menu_commands_json(st.menu ? st.menu->commands : std::vector<PageMenuCommand>{});
  zun_core::present::spawn_local(install_task(channel, st.generation, std::move(menu)));
}

std::optional<std::uint64_t> ready_generation(const PageChannel& channel) {
  const ChannelState& st = channel.state();
  if (!st.installed) return std::nullopt;
  return st.generation;
}

std::uint64_t generation(const PageChannel& channel) {
  return channel.state().generation;
}

std::size_t queued_packets(const PageChannel& channel) {
  return channel.state().outgoing.size();
}

void set_on_request(const PageChannel& channel, RequestHandler handler) {
  channel.state().on_request = std::move(handler);
}
void set_call_deadline(const PageChannel& channel, CallDeadline deadline) {
  channel.state().call_deadline = std::move(deadline);
}
void set_on_bytes(const PageChannel& channel, BytesHandler handler) {
  channel.state().on_bytes = std::move(handler);
}
void set_on_ready(const PageChannel& channel, ReadyHandler handler) {
  channel.state().on_ready = std::move(handler);
}
void set_on_reset(const PageChannel& channel, ResetHandler handler) {
  channel.state().on_reset = std::move(handler);
}
void set_menu(const PageChannel& channel, std::vector<PageMenuCommand> commands,
              MenuHandler handler) {
  channel.state().menu = detail::Menu{std::move(commands), std::move(handler)};
}

zun::Task<zun::Result<void, ChannelError>> send_text_stream(
    PageChannel channel, std::string method,
    std::shared_ptr<const std::vector<std::uint8_t>> text) {
  const std::optional<std::uint64_t> generation = ready_generation(channel);
  if (!generation) co_return zun::Err(error_of(ChannelError::Kind::Disconnected));
  const std::uint64_t stream = ++channel.state().serial;
  static const std::vector<std::uint8_t> kNothing;
  const std::span<const std::uint8_t> bytes(text ? *text : kNothing);
  std::vector<ChunkSpan> chunks = stream_chunks(bytes.size());
  for (const ChunkSpan& chunk : chunks) {
    if (ready_generation(channel) != generation)
      co_return zun::Err(error_of(ChannelError::Kind::Disconnected));
    nlohmann::json value =
        chunk_value(method, stream, chunk.offset, false, bytes.subspan(chunk.offset, chunk.length));
    auto acknowledged = co_await call_open_stream(channel, std::move(value), kCallTimeoutMs);
    if (!acknowledged) co_return acknowledged;
  }
  if (ready_generation(channel) != generation)
    co_return zun::Err(error_of(ChannelError::Kind::Disconnected));
  nlohmann::json end = chunk_value(method, stream, bytes.size(), true, {});
  auto acknowledged = co_await call_open_stream(channel, std::move(end), kCallTimeoutMs);
  co_return acknowledged;
}

}  // namespace channel
}  // namespace zun_piece_webview
