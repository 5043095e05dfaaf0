// The editor's calls over a page channel, against a fake page end.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_piece_webview/testing/fake_page_end.hpp>

namespace zun_editor {
namespace {

using nlohmann::json;
namespace channel = zun_piece_webview::channel;

// Takes its arguments by value: the coroutine frame then keeps them alive while the call waits,
// where references to a caller's temporaries would dangle.
zun::Task<void> record(std::shared_ptr<PageCalls> page, std::string method,
                       std::shared_ptr<std::optional<PageReply>> out) {
  json value = {{"dark", true}};
  auto reply = co_await page->call(std::move(method), std::move(value),
                                   zun_piece_webview::channel::kCallTimeoutMs);
  *out = std::move(reply);
}

// Answers an empty optional if the queue runs dry before the reply is there. One posted step may
// post the next, so the queue is run until a pass finds nothing to do.
std::optional<PageReply> call_once(std::shared_ptr<PageCalls> page, std::string method) {
  auto out = std::make_shared<std::optional<PageReply>>();
  zun_core::present::spawn_local(record(std::move(page), std::move(method), out));
  while (zun_core::testing::run_posted() > 0) {
  }
  return *out;
}

zun::Task<void> record_stream(std::shared_ptr<PageCalls> page,
                              std::shared_ptr<std::optional<zun::Result<void, std::string>>> out) {
  // 30000 bytes take two chunks: one at offset 0 and one at offset 24576 with the remaining 5424.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(30000, std::uint8_t{'a'});
  auto sent = co_await page->send_text_stream("open", std::move(bytes));
  *out = std::move(sent);
}

TEST(ChannelPageCalls, CarryCallsOverThePageChannelAndGiveItsErrorWords) {
  zun::testing::on_fresh_thread([] {
    zun_core::testing::install_queue_posters();
    // Without a channel the call still ends, with an error word as its reply.
    EXPECT_EQ(call_once(new_page_calls(), "theme"),
              PageReply(zun::Err(std::string("Disconnected"))));

    auto page = std::make_shared<zun_piece_webview::testing::FakePageEnd>();
    zun_piece_webview::PageChannel ch = channel::new_channel();
    page->wakes = ch;
    page->answer_calls = [](const json& call) -> std::optional<json> {
      if (call["method"] == "theme") return call["value"]["dark"];
      return std::nullopt;
    };
    channel::attach(ch, channel::Attachment{std::nullopt, page, "zun-resource://p1/"}, true);
    channel::install(ch);
    const std::optional<PageReply> theme = call_once(channel_page_calls(ch), "theme");
    ASSERT_TRUE(theme && theme->ok());
    EXPECT_EQ(zun::json::to_nlohmann(theme->value()), json(true));
    EXPECT_EQ(page->received.back()["value"], (json{{"dark", true}}));

    // Streams go as "$bytes" chunks; the page's refusal is the failure's text.
    page->answer_calls = [](const json& call) -> std::optional<json> {
      // The second chunk gets no answer here, so the stream is still waiting when the test refuses
      // that chunk by its id below.
      if (call["value"]["offset"] == 24576) return std::nullopt;
      return json(nullptr);
    };
    auto out = std::make_shared<std::optional<zun::Result<void, std::string>>>();
    zun_core::present::spawn_local(record_stream(channel_page_calls(ch), out));
    while (zun_core::testing::run_posted() > 0) {
    }
    // The theme call from before plus two chunks, so index 1 is the chunk at offset 0 and index 2
    // the one left unanswered.
    ASSERT_EQ(page->received.size(), 3u);
    EXPECT_EQ(page->received[1]["method"], "$bytes");
    page->page_error(page->received[2]["id"].get<std::uint64_t>(), "Full");
    while (zun_core::testing::run_posted() > 0) {
    }
    ASSERT_TRUE(out->has_value());
    // The first star goes through the shared pointer, the second through the optional that was
    // just found filled.
    EXPECT_EQ(**out, (zun::Result<void, std::string>(zun::Err(std::string("Full")))));
  });
}

}  // namespace
}  // namespace zun_editor
