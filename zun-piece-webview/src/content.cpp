// The blocked-load backlog and its drain.

#include <utility>

#include <glib.h>

#include <zun/log.hpp>
#include <zun_core/present.hpp>
#include <zun_piece_webview/content.hpp>
#include <zun_reactive/sleep.hpp>

namespace zun_piece_webview::content {

namespace {

constexpr const char* kTarget = "zun_piece_webview::content";

void append(BlockedLoadBacklog& backlog, BlockedLoad load) {
  if (backlog.entries.size() >= kBlockedLoadBacklog) {
    backlog.dropped += 1;
    return;
  }
  backlog.entries.push_back(std::move(load));
}

// Takes the waiter when there is something to drain; woken after the lock is released.
std::optional<zun::ReplySender<bool>> waiter_to_wake(BlockedLoadBacklog& backlog) {
  if (backlog.entries.empty() || !backlog.waiter) return std::nullopt;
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
    for (BlockedLoad& load : loads)
      append(backlog, std::move(load));
    waiter = waiter_to_wake(backlog);
  }
  wake(std::move(waiter));
}

std::variant<std::vector<BlockedLoad>, zun::ReplyReceiver<bool>> take_blocked_loads(
    BlockedLoadBacklog& backlog) {
  std::optional<zun::ReplySender<bool>> released;
  std::lock_guard guard(backlog.lock);
  if (!backlog.entries.empty()) {
    if (backlog.dropped > 0) {
      ZUN_LOG_DEBUG(kTarget, "zun-piece-webview: {} blocked loads not reported (backlog full)",
                    backlog.dropped);
      backlog.dropped = 0;
    }
    return std::exchange(backlog.entries, {});
  }
  auto [sender, receiver] = zun::reply_slot<bool>();
  released = std::exchange(backlog.waiter, std::move(sender));
  return std::move(receiver);
}

zun::Task<void> drain_blocked_loads(std::shared_ptr<BlockedLoadBacklog> backlog,
                                    BlockedLoadHandler handler) {
  for (;;) {
    auto taken = take_blocked_loads(*backlog);
    if (auto* loads = std::get_if<std::vector<BlockedLoad>>(&taken)) {
      if (handler) (*handler)(std::move(*loads));
    } else {
      auto woken = co_await std::move(std::get<zun::ReplyReceiver<bool>>(taken));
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

std::string rule_file_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name)
    if (!g_ascii_isalnum(c) && c != '-') c = '_';
  return name;
}

}  // namespace zun_piece_webview::content
