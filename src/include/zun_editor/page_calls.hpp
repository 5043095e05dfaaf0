#pragma once

// The editor's side of the page channel: the calls the native side makes on the editing page
// ("command", "start", "theme", "quit", ...). The web view's page channel carries them as "call"
// packets and answers each with the page's reply; the editor only needs the call itself, so it
// holds the channel through this interface: channel_page_calls carries each call over a page
// channel and gives its error word ("Disconnected", "Timeout", the page's own) as the failure.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun/json.hpp>
#include <zun/result.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_reactive/task.hpp>

namespace zun_editor {

// A page call's outcome: the page's reply value as it wrote it, or why there is none (the channel
// refused the call, the time-out passed, the page answered with an error).
using PageReply = zun_piece_webview::channel::PageAnswer;

// The failure of a call on a channel whose page side is not installed.
inline constexpr std::string_view kChannelNotInstalled = "page channel not installed";

class PageCalls {
 public:
  virtual ~PageCalls() = default;
  // Calls the page method with the value; the task ends with the reply, or with the failure once
  // the channel refused the call or the time-out passed. UI thread.
  virtual zun::Task<PageReply> call(std::string method, nlohmann::json value,
                                    std::uint32_t timeout_ms) = 0;
  // Sends the text to the page as the byte stream of the method (successive chunks, each
  // acknowledged before the next); the task ends with success once every chunk was
  // acknowledged, else with the first failure. A channel that carries no streams fails at once
  // with kChannelNotInstalled.
  virtual zun::Task<zun::Result<void, std::string>> send_text_stream(
      std::string method, std::shared_ptr<const std::vector<std::uint8_t>> text);
};

// A channel whose page side is never installed: every call fails at once with
// kChannelNotInstalled.
std::shared_ptr<PageCalls> unconnected_page_calls();

// The calls over a page channel: the channel's reply value, or its error word.
std::shared_ptr<PageCalls> channel_page_calls(zun_piece_webview::PageChannel channel);

// The calls of a new editor window, over a new page channel. Until the web view element attaches
// and installs that channel, every call fails "Disconnected" at once.
std::shared_ptr<PageCalls> new_page_calls();

}  // namespace zun_editor
