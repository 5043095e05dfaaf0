// The editor's calls to its page: over the web view's page channel, or unconnected.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <zun_editor/page_calls.hpp>
#include <zun_piece_webview/channel.hpp>

namespace zun_editor {

namespace {

// Carries the editor's calls to its page through one interface with two implementations. One
// refuses everything with kChannelNotInstalled; the other passes the call to a page channel and
// reduces a channel error to its word, so callers see the same string error from both. The
// factories return a shared PageCalls, which hides from the holder which kind it has.
class UnconnectedPageCalls final : public PageCalls {
 public:
  zun::Task<PageReply> call(std::string, nlohmann::json, std::uint32_t) override {
    return zun::ready_task(PageReply(zun::Err(std::string(kChannelNotInstalled))));
  }
};

// A free coroutine with parameters by value: its frame owns the channel handle and the arguments,
// so a call under way does not depend on the ChannelPageCalls that started it.
zun::Task<PageReply> channel_call(zun_piece_webview::PageChannel channel, std::string method,
                                  nlohmann::json value, std::uint32_t timeout_ms) {
  auto reply = co_await zun_piece_webview::channel::call(std::move(channel), std::move(method),
                                                         std::move(value), timeout_ms);
  if (!reply) co_return zun::Err(reply.error().word());
  co_return zun::Ok(std::move(reply).value());
}

zun::Task<zun::Result<void, std::string>> channel_stream(
    zun_piece_webview::PageChannel channel, std::string method,
    std::shared_ptr<const std::vector<std::uint8_t>> text) {
  auto sent = co_await zun_piece_webview::channel::send_text_stream(
      std::move(channel), std::move(method), std::move(text));
  if (!sent) co_return zun::Err(sent.error().word());
  co_return zun::Ok();
}

class ChannelPageCalls final : public PageCalls {
 public:
  explicit ChannelPageCalls(zun_piece_webview::PageChannel channel)
      : channel_(std::move(channel)) {}
  zun::Task<PageReply> call(std::string method, nlohmann::json value,
                            std::uint32_t timeout_ms) override {
    // The member is copied, not moved, because the same object serves later calls.
    return channel_call(channel_, std::move(method), std::move(value), timeout_ms);
  }
  zun::Task<zun::Result<void, std::string>> send_text_stream(
      std::string method, std::shared_ptr<const std::vector<std::uint8_t>> text) override {
    return channel_stream(channel_, std::move(method), std::move(text));
  }

 private:
  zun_piece_webview::PageChannel channel_;
};

}  // namespace

// The default for an implementation without streams; UnconnectedPageCalls relies on it, so its
// streams fail with the same error as its calls.
zun::Task<zun::Result<void, std::string>> PageCalls::send_text_stream(
    std::string, std::shared_ptr<const std::vector<std::uint8_t>>) {
  return zun::ready_task(
      zun::Result<void, std::string>(zun::Err(std::string(kChannelNotInstalled))));
}

std::shared_ptr<PageCalls> unconnected_page_calls() {
  return std::make_shared<UnconnectedPageCalls>();
}

std::shared_ptr<PageCalls> channel_page_calls(zun_piece_webview::PageChannel channel) {
  return std::make_shared<ChannelPageCalls>(std::move(channel));
}

std::shared_ptr<PageCalls> new_page_calls() {
  // The channel is not handed back: a caller that must also set handlers on it makes its own and
  // uses channel_page_calls.
  return channel_page_calls(zun_piece_webview::channel::new_channel());
}

}  // namespace zun_editor
