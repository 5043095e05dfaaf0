#pragma once

// The handle of a page channel (its operations are in channel.hpp): the web view element holds
// one, and every task of the channel a clone.

#include <memory>
#include <utility>

namespace zun_piece_webview {

namespace channel::detail {
struct ChannelState;
}

// The native end of one element's page channel: a shared handle to its state. UI thread only.
class PageChannel {
 public:
  explicit PageChannel(std::shared_ptr<channel::detail::ChannelState> state)
      : state_(std::move(state)) {}
  channel::detail::ChannelState& state() const { return *state_; }
  friend bool operator==(const PageChannel& a, const PageChannel& b) {
    return a.state_ == b.state_;
  }

 private:
  std::shared_ptr<channel::detail::ChannelState> state_;
};

}  // namespace zun_piece_webview
