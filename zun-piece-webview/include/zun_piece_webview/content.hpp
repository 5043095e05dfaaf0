#pragma once

// Content rules and the loads they block (zun_piece_webview::content). The element keeps a
// backlog of blocked loads for its handler; the rule store that fills it, and the drain task
// that hands the handler its batches, come with content rules.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_piece_webview/records.hpp>

namespace zun_piece_webview::content {

// One list of content blocker rules in WebKit's JSON form.
struct ContentRuleList {
  std::string identifier;
  std::string source;
  std::string version;
  friend bool operator==(const ContentRuleList&, const ContentRuleList&) = default;
};

// Receives blocked loads in batches, in arrival order.
using BlockedLoadHandler = zun::SharedFn<void(std::vector<BlockedLoad> loads)>;

// An element's blocked loads waiting for its handler.
struct BlockedLoadBacklog {
  std::mutex lock;
  std::vector<BlockedLoad> entries;
  std::uint64_t dropped = 0;  // refused because the backlog was full
};

// Starts the task that hands the backlog's loads to the handler; answers its task id, 0 when no
// task runs. No loads are reported before content rules apply, so for now no task is started.
std::uint64_t spawn_blocked_load_drain(std::shared_ptr<BlockedLoadBacklog> backlog,
                                       BlockedLoadHandler handler);

}  // namespace zun_piece_webview::content
