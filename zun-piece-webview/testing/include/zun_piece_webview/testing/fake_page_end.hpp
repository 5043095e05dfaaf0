#pragma once

// A page end without WebKit: it speaks the channel's packets as the page script does, so the
// native end and the handlers built on it can be tested with local tasks and queue posters.
// A test plays the page: it queues the page's packets, reads what the native end handed over,
// and wakes the native end as the wake message would.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <zun_piece_webview/channel.hpp>
#include <zun_reactive/reply_slot.hpp>

namespace zun_piece_webview::testing {

class FakePageEnd final : public channel::PageEnd {
 public:
  // The page's packets waiting for an exchange, oldest first.
  std::deque<std::string> out;
  // The native packets the page took, in order.
  std::vector<nlohmann::json> received;
  // The generations the page was installed for, and the one it answers exchanges of.
  std::vector<std::uint64_t> installs;
  std::optional<std::uint64_t> installed;
  std::vector<std::string> menus;  // the menu JSON of each install
  // What an install answers ("true" installs).
  std::string install_answer = "true";
  // When set, the next exchange answers this evaluation result instead of speaking.
  std::optional<EvalResult> next_answer;
  // While held, exchanges wait until release().
  bool held = false;
  // Answers each native call as it is taken (its reply is queued); none: no reply.
  std::function<std::optional<nlohmann::json>(const nlohmann::json& call)> answer_calls;
  // The channel the page wakes when it has more to send.
  std::optional<PageChannel> wakes;

  zun::Task<EvalResult> install(std::uint64_t generation, std::string menu_json) override;
  zun::Task<EvalResult> exchange(std::uint64_t generation,
                                 std::optional<std::string> packet) override;

  // Lets the held exchanges go on.
  void release();
  // The page's packets, queued and announced (the wake message).
  void page_call(std::uint64_t id, std::string method, nlohmann::json value);
  void page_reply(std::uint64_t id, nlohmann::json value);
  void page_error(std::uint64_t id, std::string error);
  void page_cancel(std::uint64_t id);
  void page_send(const nlohmann::json& packet);
  void page_send_text(std::string text);
  // The kinds and ids of what the page took, as "call 1", "cancel 1", "reply 3".
  std::vector<std::string> received_summary() const;

  // What an exchange answers: the page's packet text, "{}" or "null".
  std::string speak(std::uint64_t generation, const std::optional<std::string>& packet);

  std::vector<zun::ReplySender<bool>> gates;
};

}  // namespace zun_piece_webview::testing
