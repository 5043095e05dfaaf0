#pragma once

// Content rules and the loads they block (zun_piece_webview::content). The element keeps a
// bounded backlog of blocked loads between their reports (from any thread) and its handler: one
// drain task per element hands the handler batches, at most one per 100 ms, and what does not fit
// is counted and logged instead of kept.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <zun/result.hpp>
#include <zun/unique_function.hpp>
#include <zun_piece_webview/records.hpp>
#include <zun_reactive/reply_slot.hpp>
#include <zun_reactive/task.hpp>

namespace zun_piece_webview::content {

// One list of content blocker rules in WebKit's JSON form.
struct ContentRuleList {
  std::string identifier;
  std::string source;
  std::string version;
  friend bool operator==(const ContentRuleList&, const ContentRuleList&) = default;
};

// The element's content rules text read as rule lists. The empty text is no lists; any other
// text must be a JSON array of objects whose members "id", "source" (the rules' JSON as a string)
// and "version" are strings, with no id twice (other members are ignored). A text of another
// form answers why, in the JSON reader's words where it has them.
zun::Result<std::vector<ContentRuleList>, std::string> read_rule_lists(std::string_view text);

// Receives blocked loads in batches, in arrival order.
using BlockedLoadHandler = zun::SharedFn<void(std::vector<BlockedLoad> loads)>;

inline constexpr std::size_t kBlockedLoadBacklog = 2000;
inline constexpr std::uint32_t kBlockedLoadPauseMs = 100;

// An element's blocked loads waiting for its handler.
struct BlockedLoadBacklog {
  std::mutex lock;
  std::vector<BlockedLoad> entries;  // at most 2,000, in arrival order
  std::uint64_t dropped = 0;         // refused because the backlog was full
  // The drain task's wake-up, while it waits for an empty backlog to fill.
  std::optional<zun::ReplySender<bool>> waiter;
};

// Appends one report (or each of a list, in order), counting those that find the backlog full,
// and wakes the waiting drain task. Any thread.
void record_blocked_load(BlockedLoadBacklog& backlog, std::optional<BlockedLoad> load);
void record_blocked_loads(BlockedLoadBacklog& backlog, std::vector<BlockedLoad> loads);

// The whole backlog (logging the count of dropped reports once), or, when it is empty, a fresh
// wake-up to await.
std::variant<std::vector<BlockedLoad>, zun::ReplyReceiver<bool>> take_blocked_loads(
    BlockedLoadBacklog& backlog);

// The drain: hands each batch to the handler, then pauses 100 ms; ends when its wake-up is
// closed.
zun::Task<void> drain_blocked_loads(std::shared_ptr<BlockedLoadBacklog> backlog,
                                    BlockedLoadHandler handler);
// Spawns the drain on the UI thread's tasks; answers its task id.
std::uint64_t spawn_blocked_load_drain(std::shared_ptr<BlockedLoadBacklog> backlog,
                                       BlockedLoadHandler handler);

// A rule list's identifier as a file name: every character but ASCII letters, digits and "-"
// becomes "_".
std::string rule_file_name(std::string_view identifier);

}  // namespace zun_piece_webview::content
