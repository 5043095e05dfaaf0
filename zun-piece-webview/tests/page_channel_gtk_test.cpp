// The page channel between the native side and a real page: an element in a tree over the GTK
// backend, serving its piece's page through the resource scheme into a WebKit view, with the
// page script installed into it and the page's own handlers on window.zunChannel.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun_core/present.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/evaluation.hpp>

#include "element_gtk_fixture.hpp"

namespace zun_piece_webview {
namespace {

using zun::testing::bytes_of;

// The page's side: answers "ping", leaves "hang" unanswered until it is cancelled, and checks
// every stream it receives (offsets in order, a running hash of its bytes).
constexpr std::string_view kPage = R"(<title>page</title><script>
window.seen = {aborted: 0, streams: []};
addEventListener('zunchannelready', (event) => {
  const channel = event.detail;
  seen.generation = channel.generation;
  channel.onrequest = (method, value, signal) => {
    if (method === 'ping') return {pong: value};
    if (method === 'hang') {
      signal.addEventListener('abort', () => { seen.aborted += 1; });
      return new Promise(() => {});
    }
    throw new Error('no ' + method);
  };
  let next = 0, hash = 0, ordered = true, chunks = 0;
  channel.onbytes = (method, bytes, info) => {
    if (info.offset !== next) ordered = false;
    for (let i = 0; i < bytes.length; i++) hash = (Math.imul(hash, 31) + bytes[i]) | 0;
    next += bytes.length;
    chunks += 1;
    if (info.end) {
      seen.streams.push({method, length: next, hash, ordered, chunks});
      next = 0; hash = 0; ordered = true; chunks = 0;
    }
    return null;
  };
});
</script>)";

std::int32_t page_hash(std::string_view bytes) {
  std::uint32_t hash = 0;
  for (unsigned char b : bytes)
    hash = hash * 31u + b;
  return static_cast<std::int32_t>(hash);
}

class PageChannelGtk : public testing::ElementGtkTest {
 protected:
  // The piece's page.
  virtual std::string page_text() const { return std::string(kPage); }

  void SetUp() override {
    ElementGtkTest::SetUp();
    scratch_.file("assets/zun-piece-channel/index.html", page_text());
    env_.set("ZUN_ASSET_ROOT", (scratch_ / "assets").string());
    channel::set_on_reset(channel_, [this](std::uint64_t ended) { resets_.push_back(ended); });
    channel::set_menu(channel_, {{"cut", "Cut", std::nullopt}, {"fmt", "Format", "code"}},
                      [this](DocumentAction action) { actions_.push_back(std::move(action)); });
    WebProps props = web_view("zun-piece-channel");
    props.storage_root = scratch_ / "profiles";
    props.channel = channel_;
    view_ = zun_reactive::run_under_owner(
        scope_, [&] { return build_web_view(props, zun_core::tree::first_root()); });
    widget_ = place(view_);
  }

  bool wait_for_generation(std::uint64_t generation) {
    return wait_until(
        [&] { return channel::ready_generation(channel_) == std::optional(generation); });
  }

  // The JSON of a script's value in the page.
  std::string ask(std::string script) {
    std::optional<std::string> answer;
    evaluate_with_callback(view_, std::move(script), [&](zun_core::pieces::CommandResult r) {
      answer = r.ok() ? r.value() : "error: " + r.error();
    });
    EXPECT_TRUE(wait_until([&] { return answer.has_value(); }));
    return answer.value_or("<no answer>");
  }

  // A native task's outcome, once it has one.
  template <class T>
  struct Outcome {
    std::optional<T> value;
    std::uint64_t task = 0;
  };
  template <class T>
  std::shared_ptr<Outcome<T>> spawn(zun::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    outcome->task = zun_core::present::spawn_local(
        [](zun::Task<T> t, std::shared_ptr<Outcome<T>> out) -> zun::Task<void> {
          auto value = co_await std::move(t);
          out->value.emplace(std::move(value));
        }(std::move(task), outcome));
    return outcome;
  }
  template <class T>
  bool wait_for(const std::shared_ptr<Outcome<T>>& outcome) {
    return wait_until([&] { return outcome->value.has_value(); });
  }
  // The same without a pause between the main loop's turns, for the thousands of exchanges of
  // a long stream; a ticking source makes sure the condition is looked at.
  template <class T>
  bool wait_busily_for(const std::shared_ptr<Outcome<T>>& outcome) {
    const guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!outcome->value && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return outcome->value.has_value();
  }

  zun::testing::ScopedEnv env_;
  PageChannel channel_ = channel::new_channel();
  std::vector<std::uint64_t> resets_;
  std::vector<DocumentAction> actions_;
  NodeId view_{};
  WebKitWebView* widget_ = nullptr;
};

TEST_F(PageChannelGtk, CallsGoBothWaysAndAStalledOneIsCancelledOrTimesOut) {
  channel::set_on_request(channel_, [](std::string method, zun::json::Value value) {
    return [](std::string m, zun::json::Value v) -> zun::Task<channel::HandlerReply> {
      if (m == "echo") co_return zun::Ok(nlohmann::json{{"echoed", zun::json::to_nlohmann(v)}});
      co_return zun::Err(std::string("Nope"));
    }(std::move(method), std::move(value));
  });
  ASSERT_TRUE(wait_for_generation(1));
  EXPECT_EQ(ask("seen.generation"), "1");

  // Native to page, and the page's own error word.
  auto ping = spawn(channel::call(channel_, "ping", {{"n", 1}}, channel::kCallTimeoutMs));
  ASSERT_TRUE(wait_for(ping));
  ASSERT_TRUE(ping->value->ok()) << ping->value->error().word();
  EXPECT_EQ(zun::json::to_nlohmann(ping->value->value()), (nlohmann::json{{"pong", {{"n", 1}}}}));
  auto unknown = spawn(channel::call(channel_, "other", nullptr, channel::kCallTimeoutMs));
  ASSERT_TRUE(wait_for(unknown));
  EXPECT_EQ(unknown->value->error(), (ChannelError{ChannelError::Kind::Page, "no other"}));

  // Page to native: the handler's value, and its error word.
  ask("zunChannel.request('echo', 'x').then(v => { seen.echo = v; }); 0");
  ask("zunChannel.request('drop', 1).catch(e => { seen.dropped = e.message; }); 0");
  ASSERT_TRUE(wait_until([&] { return ask("[seen.echo, seen.dropped]") != "[null,null]"; }));
  EXPECT_TRUE(
      wait_until([&] { return ask("[seen.echo, seen.dropped]") == R"([{"echoed":"x"},"Nope"])"; }));

  // A call the page never answers: dropping its task cancels it in the page.
  auto hang = spawn(channel::call(channel_, "hang", nullptr, channel::kCallTimeoutMs));
  ASSERT_TRUE(wait_until([&] { return channel::queued_packets(channel_) == 0; }));
  zun_core::present::cancel_task(hang->task);
  EXPECT_TRUE(wait_until([&] { return ask("seen.aborted") == "1"; }));
  EXPECT_FALSE(hang->value.has_value());

  // The same call with a short time-out ends Timeout, and is cancelled in the page too.
  auto late = spawn(channel::call(channel_, "hang", nullptr, 300));
  ASSERT_TRUE(wait_for(late));
  EXPECT_EQ(late->value->error(), (ChannelError{ChannelError::Kind::Timeout, {}}));
  EXPECT_TRUE(wait_until([&] { return ask("seen.aborted") == "2"; }));
  EXPECT_EQ(channel::ready_generation(channel_), std::optional<std::uint64_t>(1));
  EXPECT_TRUE(resets_.empty());
}

TEST_F(PageChannelGtk, A32MiBTextStreamArrivesChunkByChunkInOrder) {
  ASSERT_TRUE(wait_for_generation(1));
  std::string text(32u << 20, ' ');
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  const std::int32_t hash = page_hash(text);
  auto sent = spawn(channel::send_text_stream(
      channel_, "big", std::make_shared<const std::vector<std::uint8_t>>(bytes_of(text))));
  ASSERT_TRUE(wait_busily_for(sent));
  ASSERT_TRUE(sent->value->ok()) << sent->value->error().word();
  // 1,366 data chunks (the last one shorter) and the end chunk, each acknowledged in turn.
  const std::string expected = nlohmann::json::array({{{"chunks", 1367},
                                                       {"hash", hash},
                                                       {"length", text.size()},
                                                       {"method", "big"},
                                                       {"ordered", true}}})
                                   .dump();
  EXPECT_EQ(ask("seen.streams.map(s => ({chunks: s.chunks, hash: s.hash, length: s.length, "
                "method: s.method, ordered: s.ordered}))"),
            expected);

  // The page's stream the other way arrives as checked blocks.
  std::vector<Block> blocks;
  channel::set_on_bytes(channel_, [&](Block block) {
    blocks.push_back(block);
    return []() -> zun::Task<channel::HandlerReply> { co_return zun::Ok(nlohmann::json()); }();
  });
  ask("zunChannel.sendBytes('save', new Uint8Array(30000).fill(65)).then(() => { seen.sent = 1; "
      "}); 0");
  ASSERT_TRUE(wait_until([&] { return ask("seen.sent") == "1"; }));
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].bytes, std::vector<std::uint8_t>(24576, 'A'));
  EXPECT_EQ(blocks[1].offset, 24576u);
  EXPECT_EQ(blocks[1].bytes.size(), 30000u - 24576u);
  EXPECT_TRUE(blocks[2].end);
  EXPECT_EQ(blocks[2].offset, 30000u);
}

TEST_F(PageChannelGtk, AReloadResetsTheChannelAndInstallsANewGeneration) {
  std::vector<std::uint64_t> ready;
  channel::set_on_ready(channel_, [&](PageChannel ch) {
    ready.push_back(channel::ready_generation(ch).value_or(0));
  });
  ASSERT_TRUE(wait_for_generation(1));
  auto waiting = spawn(channel::call(channel_, "hang", nullptr, channel::kCallTimeoutMs));
  ASSERT_TRUE(wait_until([&] { return channel::queued_packets(channel_) == 0; }));

  webkit_web_view_reload(widget_);
  ASSERT_TRUE(wait_for(waiting));
  EXPECT_EQ(waiting->value->error(), (ChannelError{ChannelError::Kind::Disconnected, {}}));
  ASSERT_FALSE(resets_.empty());
  EXPECT_EQ(resets_.front(), 1u);
  const std::uint64_t next = channel::generation(channel_);
  ASSERT_TRUE(wait_for_generation(next));
  EXPECT_GT(next, 1u);
  EXPECT_EQ(ready.back(), next);
  EXPECT_EQ(ask("seen.generation"), std::to_string(next));
  auto ping = spawn(channel::call(channel_, "ping", 2, channel::kCallTimeoutMs));
  ASSERT_TRUE(wait_for(ping));
  EXPECT_EQ(zun::json::to_nlohmann(ping->value->value()), (nlohmann::json{{"pong", 2}}));
}

TEST_F(PageChannelGtk, ThePageDrawnMenuShowsTheCommandsForItsTargetAndReportsTheChoice) {
  ASSERT_TRUE(wait_for_generation(1));
  // A code block holding 5,000 selected characters: the menu opened on it shows both commands.
  EXPECT_EQ(ask(R"(
    const code = document.createElement('pre');
    code.setAttribute('data-zun-menu', 'code');
    code.textContent = 'x'.repeat(5000);
    document.body.append(code);
    getSelection().selectAllChildren(code);
    code.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true,
                                                      clientX: 12, clientY: 34}));
    const menu = document.querySelector('[role=menu]');
    [...menu.querySelectorAll('[role=menuitem]')].map(b => b.textContent)
        .concat(document.activeElement.textContent))"),
            R"(["Cut","Format","Cut"])");
  // Keys move the focus round the items, and are kept from the page.
  EXPECT_EQ(ask(R"(
    let reached = 0;
    document.body.addEventListener('keydown', () => { reached += 1; });
    const key = (k) => document.activeElement.dispatchEvent(
        new KeyboardEvent('keydown', {key: k, bubbles: true, cancelable: true}));
    const kept = [key('ArrowDown'), document.activeElement.textContent, key('ArrowDown'),
                  document.activeElement.textContent, key('End'),
                  document.activeElement.textContent];
    kept.concat(reached))"),
            R"([false,"Format",false,"Cut",false,"Format",0])");
  ask("document.activeElement.click(); 0");
  ASSERT_TRUE(wait_until([&] { return !actions_.empty(); }));
  EXPECT_EQ(actions_[0], (DocumentAction{"fmt", "code", 12, 34, std::string(4096, 'x'), true}));
  EXPECT_EQ(ask("document.querySelector('[role=menu]')"), "null");

  // Outside the code block only the command for every target shows.
  EXPECT_EQ(ask(R"(
    document.body.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true}));
    [...document.querySelectorAll('[role=menuitem]')].map(b => b.textContent))"),
            R"(["Cut"])");
}

// A page whose content security policy forbids eval: every channel script runs through the raw
// retry, still under the guard of the page's location.
class PageChannelGtkStrictPage : public PageChannelGtk {
 protected:
  std::string page_text() const override {
    return R"(<meta http-equiv="Content-Security-Policy" content="script-src 'unsafe-inline'">)" +
           std::string(kPage);
  }
};

TEST_F(PageChannelGtkStrictPage, TheChannelInstallsAndCarriesCallsWithoutEval) {
  ASSERT_TRUE(wait_for_generation(1));
  EXPECT_EQ(ask("(() => { try { eval('1'); return 'eval ran'; } catch (e) { return e.name; } })()"),
            R"("EvalError")");
  auto ping = spawn(channel::call(channel_, "ping", "strict", channel::kCallTimeoutMs));
  ASSERT_TRUE(wait_for(ping));
  ASSERT_TRUE(ping->value->ok()) << ping->value->error().word();
  EXPECT_EQ(zun::json::to_nlohmann(ping->value->value()), (nlohmann::json{{"pong", "strict"}}));
}

}  // namespace
}  // namespace zun_piece_webview
