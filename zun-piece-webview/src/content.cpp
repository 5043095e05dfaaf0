// The blocked-load backlog and its drain.

#include <set>
#include <utility>

#include <glib.h>

#include <fmt/format.h>

#include <zun/json.hpp>
#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/present.hpp>
#include <zun_piece_webview/content.hpp>
#include <zun_reactive/sleep.hpp>

namespace zun_piece_webview::content {

namespace {

constexpr const char* kTarget = "zun_piece_webview::content";

// The caller must hold the backlog's lock. When the backlog is full the new load is counted and
// discarded, so the oldest entries are the ones that get reported.
void append(BlockedLoadBacklog& backlog, BlockedLoad load) {
  if (backlog.entries.size() >= kBlockedLoadBacklog) {
    backlog.dropped += 1;
    return;
  }
  backlog.entries.push_back(std::move(load));
}

// Takes the waiter when there is something to drain; woken after the lock is released.
std::optional<zun::ReplySender<bool>> waiter_to_wake(BlockedLoadBacklog& backlog) {
  // An empty batch leaves the waiter in place, so a drain is not woken to find nothing.
  if (backlog.entries.empty() || !backlog.waiter) return std::nullopt;
  // The exchange clears the stored waiter, so one sender is used for one wake; the drain registers
  // a new one when it next finds the backlog empty.
  return std::exchange(backlog.waiter, std::nullopt);
}

void wake(std::optional<zun::ReplySender<bool>> waiter) {
  if (waiter) (void)std::move(*waiter).send(true);
}

}  // namespace

void record_blocked_load(BlockedLoadBacklog& backlog, std::optional<BlockedLoad> load) {
  if (!load) return;
  std::optional<zun::ReplySender<bool>> waiter;
  {
    std::lock_guard guard(backlog.lock);
    append(backlog, std::move(*load));
    waiter = waiter_to_wake(backlog);
  }
  wake(std::move(waiter));
}

void record_blocked_loads(BlockedLoadBacklog& backlog, std::vector<BlockedLoad> loads) {
  std::optional<zun::ReplySender<bool>> waiter;
  {
    std::lock_guard guard(backlog.lock);
    // The whole batch goes in under one lock and causes at most one wake, however many loads it
    // holds.
    for (BlockedLoad& load : loads)
      append(backlog, std::move(load));
    waiter = waiter_to_wake(backlog);
  }
  wake(std::move(waiter));
}

// Returns either the entries or a receiver to wait on, decided under one lock. Were the check and
// the registration separate, a load recorded between them would find no waiter and the drain would
// sleep on.
std::variant<std::vector<BlockedLoad>, zun::ReplyReceiver<bool>> take_blocked_loads(
    BlockedLoadBacklog& backlog) {
  // Declared before the guard so that it is destroyed after it: a waiter replaced below is then
  // released once the lock is free.
  std::optional<zun::ReplySender<bool>> released;
  std::lock_guard guard(backlog.lock);
  if (!backlog.entries.empty()) {
    if (backlog.dropped > 0) {
      ZUN_LOG_DEBUG(kTarget, "zun-piece-webview: {} blocked loads not reported (backlog full)",
                    backlog.dropped);
      // The count starts again with each take, so a message covers only the loads dropped since
      // the last one.
      backlog.dropped = 0;
    }
    return std::exchange(backlog.entries, {});
  }
  auto [sender, receiver] = zun::reply_slot<bool>();
  released = std::exchange(backlog.waiter, std::move(sender));
  return std::move(receiver);
}

// Being woken delivers no loads: the loop pauses first and takes them on its next pass, so a burst
// that arrives during the pause reaches the handler as one batch. The pause also follows each
// delivery, which limits how often the handler runs. With no handler the loads are taken and
// discarded.
zun::Task<void> drain_blocked_loads(std::shared_ptr<BlockedLoadBacklog> backlog,
                                    BlockedLoadHandler handler) {
  for (;;) {
    auto taken = take_blocked_loads(*backlog);
    if (auto* loads = std::get_if<std::vector<BlockedLoad>>(&taken)) {
      if (handler) (*handler)(std::move(*loads));
    } else {
      auto woken = co_await std::move(std::get<zun::ReplyReceiver<bool>>(taken));
      // A wait that ends without a value means no wake will come through this receiver, so the
      // task ends.
      if (!woken) co_return;
    }
    zun_reactive::SleepFuture pause(kBlockedLoadPauseMs);
    co_await pause;
  }
}

std::uint64_t spawn_blocked_load_drain(std::shared_ptr<BlockedLoadBacklog> backlog,
                                       BlockedLoadHandler handler) {
  return zun_core::present::spawn_local(
      drain_blocked_loads(std::move(backlog), std::move(handler)));
}

namespace {

// One rule list of the text: an object with the three string members.
zun::Result<ContentRuleList, zun::json::Error> read_rule_list(const zun::json::Value& value) {
  const zun::json::Object* members = value.object();
  if (members == nullptr) return zun::Err(zun::json::invalid_type(value, "a rule list"));
  struct Field {
    std::string_view name;
    std::string* out;
    bool seen = false;
  };
  ContentRuleList list;
  // Each key is matched against this table and written straight into the list. Unknown keys match
  // no entry and are ignored.
  Field fields[] = {{"id", &list.identifier}, {"source", &list.source}, {"version", &list.version}};
  for (const zun::json::Member& member : *members) {
    for (Field& field : fields) {
      if (member.key != field.name) continue;
      if (field.seen) return zun::Err(zun::json::duplicate_field(field.name, member.key_position));
      field.seen = true;
      if (auto read = zun::json::read(member.value, *field.out); !read)
        return zun::Err(std::move(read).error());
    }
  }
  for (const Field& field : fields)
    if (!field.seen) return zun::Err(zun::json::missing_field(field.name, value.position));
  return zun::Ok(std::move(list));
}

}  // namespace

zun::Result<std::vector<ContentRuleList>, std::string> read_rule_lists(std::string_view text) {
  // Empty text means no rule lists; the parser is not asked, as empty text is not valid JSON.
  if (text.empty()) return zun::Ok(std::vector<ContentRuleList>{});
  auto parsed = zun::json::parse(text);
  if (!parsed) return zun::Err(parsed.error().text());
  const zun::json::Array* items = parsed.value().array();
  if (items == nullptr)
    return zun::Err(zun::json::invalid_type(parsed.value(), "a list of rule lists").text());
  std::vector<ContentRuleList> lists;
  std::set<std::string, std::less<>> ids;
  for (const zun::json::Value& item : *items) {
    auto list = read_rule_list(item);
    if (!list) return zun::Err(list.error().text());
    // A repeated identifier fails the whole text, including the lists already read. Order is kept
    // by the vector; the set serves only this check.
    if (!ids.insert(list.value().identifier).second)
      return zun::Err(
          fmt::format("rule list {} given twice", zun::debug_quote(list.value().identifier)));
    lists.push_back(std::move(list).value());
  }
  return zun::Ok(std::move(lists));
}

// Works byte by byte and keeps the length: "ads.v2" becomes "ads_v2", and a two-byte UTF-8 letter
// becomes two underscores. The GLib test ignores the locale, so a name is the same on every
// system.
std::string rule_file_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name)
    if (!g_ascii_isalnum(c) && c != '-') c = '_';
  return name;
}

}  // namespace zun_piece_webview::content
