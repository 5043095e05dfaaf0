// The native end of the page channel against a fake page end: calls each way, limits,
// cancellation, time-outs, resets and installs, page calls and their handlers, streams.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/testing/fake_page_end.hpp>
#include <zun_spec/base64.hpp>

namespace zun_piece_webview::channel {
namespace {

using zun::testing::bytes_of;

using nlohmann::json;
using testing::FakePageEnd;
using zun::testing::on_fresh_thread;
// A call's outcome with its value as nlohmann's, which the expectations are written in.
using CallResult = zun::Result<json, ChannelError>;
using Slot = std::shared_ptr<std::optional<CallResult>>;

// The parameters are taken by value so that they live in the coroutine's frame while it waits. The
// slot is shared with the test: it stays empty while the call is open, and a task cancelled before
// its reply leaves it empty for good.
zun::Task<void> record_call(PageChannel ch, std::string method, json value, std::uint32_t timeout,
                            Slot out) {
  auto reply = co_await call(std::move(ch), std::move(method), std::move(value), timeout);
  if (reply.ok()) {
    out->emplace(zun::Ok(zun::json::to_nlohmann(reply.value())));
  } else {
    out->emplace(zun::Err(std::move(reply).error()));
  }
}

// A channel attached to a fake page and installed (generation 1).
struct Page {
  // The end that plays the page's part. It is held by shared pointer because the attachment below
  // refers to the same object, so a test can change its answers after the channel is attached.
  std::shared_ptr<FakePageEnd> page = std::make_shared<FakePageEnd>();
  PageChannel ch = new_channel();
  // Generations the channel reported as torn down, in order. An empty list is how tests check that
  // nothing was reset.
  std::vector<std::uint64_t> resets;

  // The steps are ordered: the queue posters must be in place before the channel has work to post,
  // and the reset handler before the install whose loss it is to report. That handler captures
  // this, so a Page has to stay at the address where it was built. Passing false stops short of
  // the install, for tests of a channel that is not up yet.
  explicit Page(bool install_now = true) {
    zun_core::testing::install_queue_posters();
    page->wakes = ch;
    attach(ch, Attachment{std::nullopt, page, "zun-resource://p1/"}, true);
    set_on_reset(ch, [this](std::uint64_t g) { resets.push_back(g); });
    if (install_now) install(ch);
  }
  // Starts a call; answers its slot and task id.
  std::pair<Slot, std::uint64_t> start(std::string method, json value = nullptr,
                                       std::uint32_t timeout = kCallTimeoutMs) {
    auto out = std::make_shared<std::optional<CallResult>>();
    // The tests rely on the task running as far as it can inside this call: a call refused at once
    // has its error in the slot by the time start() returns, with no settle() in between.
    std::uint64_t task = zun_core::present::spawn_local(
        record_call(ch, std::move(method), std::move(value), timeout, out));
    return {out, task};
  }
  // Runs the main-loop turns and the page calls' one-turn yields until nothing moves.
  void settle() {
    // The sum runs both queues on each pass, so work that one posts to the other is picked up on
    // the next, and a pass that ran nothing ends the loop. The limit of 0 ms leaves real time-outs
    // pending; tests fire those themselves with run_delayed_up_to().
    while (zun_core::testing::run_posted() + zun_core::testing::run_delayed_up_to(0) > 0) {
    }
  }
};

// The second argument is the text the page gave for its failure. It stays empty for errors that
// the native end raises itself, so whole errors can be compared.
ChannelError error(ChannelError::Kind kind, std::string page = {}) {
  return ChannelError{kind, std::move(page)};
}

TEST(PageChannel, ACallRoundTripsThroughThePage) {
  on_fresh_thread([] {
    Page p;
    EXPECT_EQ(ready_generation(p.ch), std::optional<std::uint64_t>(1));
    // Echoes the value, which shows that it survives the trip in both directions.
    p.page->answer_calls = [](const json& call) { return std::optional<json>(call["value"]); };
    auto [out, task] = p.start("echo", {{"a", 1}});
    p.settle();
    ASSERT_TRUE(out->has_value());
    EXPECT_EQ(**out, CallResult(zun::Ok(json{{"a", 1}})));
    ASSERT_EQ(p.page->received.size(), 1u);
    // The keys come out in alphabetical order because nlohmann's json keeps its objects sorted, so
    // the text can be compared exactly.
    EXPECT_EQ(value_to_packet_text(p.page->received[0]).value(),
              R"({"id":1,"kind":"call","method":"echo","value":{"a":1}})");
    EXPECT_EQ(queued_packets(p.ch), 0u);
  });
}

TEST(PageChannel, AnsweredCallsLeaveNoTimersBehind) {
  on_fresh_thread([] {
    Page p;
    p.page->answer_calls = [](const json& call) { return std::optional<json>(call["value"]); };
    // Many rounds on one channel, so that even a timer left over now and then would show in the
    // pending list at the end.
    for (int i = 0; i < 200; ++i) {
      auto [out, task] = p.start("echo", i);
      p.settle();
      // Inside the lambda a failed ASSERT returns from the lambda alone, which is enough here
      // because the whole test body lives in it.
      ASSERT_TRUE(out->has_value());
    }
    // Each call raced its reply against a time-out, and so did each exchange: every time-out
    // that lost its race took its timer with it.
    EXPECT_TRUE(zun_core::testing::delayed_pending().empty());
  });
}

TEST(PageChannel, CallsFailOnTheLimitsAndThePagesWord) {
  on_fresh_thread([] {
    Page idle(false);
    auto [not_installed, t0] = idle.start("x");
    // The slot is read without settle(): a call on a channel that is not installed fails at once
    // instead of waiting for an install.
    EXPECT_EQ(**not_installed, CallResult(zun::Err(error(ChannelError::Kind::Disconnected))));

    Page p;
    p.page->held = true;  // the first packet goes out, the rest wait in the queue
    std::vector<Slot> open;
    // The limit counts open calls, not queued packets. One of these sixteen has already left with
    // the held exchange, yet the seventeenth call is still refused.
    for (int i = 0; i < 16; ++i)
      open.push_back(p.start("m").first);
    auto [busy, t1] = p.start("m");
    EXPECT_EQ(**busy, CallResult(zun::Err(error(ChannelError::Kind::Busy))));
    // Refusing the extra call must leave the sixteen before it waiting as they were.
    for (const Slot& s : open)
      EXPECT_FALSE(s->has_value());

    // A fresh channel, since the one above has no room for another open call and would answer Busy
    // before the size could matter.
    Page q;
    // {"id":1,"kind":"call","method":"m","value":""} is 46 bytes: 65,490 characters fill it up.
    auto [exact, t2] = q.start("m", std::string(65536 - 46, 'x'));
    // One character more makes 46 + 65,491 = 65,537 bytes. The refusal is immediate and the packet
    // is not queued, so the page later receives one call, not two.
    auto [over, t3] = q.start("m", std::string(65536 - 45, 'x'));
    EXPECT_EQ(**over, CallResult(zun::Err(error(ChannelError::Kind::TooLarge))));
    q.settle();
    ASSERT_EQ(q.page->received.size(), 1u);
    EXPECT_EQ(q.page->received[0].dump().size(), 65536u);

    Page r;
    auto [refused, t4] = r.start("m");
    r.settle();
    // The page can fail a call only once it has it, hence the settle() before. Its text arrives
    // unchanged in the error, next to the kind Page.
    r.page->page_error(1, "NoSuchDocument");
    r.settle();
    EXPECT_EQ(**refused, CallResult(zun::Err(error(ChannelError::Kind::Page, "NoSuchDocument"))));
  });
}

// What a dropped call costs depends on where its packet is. One still in the queue is simply
// removed; one the page has taken needs a cancel packet, so that the page can stop its work.
TEST(PageChannel, DroppingACallWithdrawsItsPacketOrSendsOneCancel) {
  on_fresh_thread([] {
    Page p;
    p.page->held = true;
    auto [sent, sent_task] = p.start("a");      // taken by the held exchange
    auto [queued, queued_task] = p.start("b");  // still in the queue
    EXPECT_EQ(queued_packets(p.ch), 1u);
    zun_core::present::cancel_task(queued_task);
    EXPECT_EQ(queued_packets(p.ch), 0u) << "the page never saw it: nothing to cancel";
    // The exchange that carried call 1 is still held, so the cancel has to wait in the queue and
    // goes out after release(). Call 2 shows up nowhere in the summary.
    zun_core::present::cancel_task(sent_task);
    p.page->release();
    p.settle();
    EXPECT_EQ(p.page->received_summary(), (std::vector<std::string>{"call 1", "cancel 1"}));
    // A late reply to the cancelled call is ignored.
    p.page->page_reply(1, 5);
    p.settle();
    // The same generation is still up: a reply to an id that is no longer open is a normal race,
    // not a fault that resets the channel.
    EXPECT_EQ(ready_generation(p.ch), std::optional<std::uint64_t>(1));
  });
}

TEST(PageChannel, ACallTimesOutAndIsCancelled) {
  on_fresh_thread([] {
    Page p;
    auto [out, task] = p.start("slow", nullptr, 50);
    // This delivers the call but does not reach its 50 ms timer, so the slot must still be empty
    // afterwards.
    p.settle();
    EXPECT_FALSE(out->has_value());
    // Fires the time-out. As the page had already taken the call, the settle() that follows
    // carries a cancel for the same id.
    zun_core::testing::run_delayed_up_to(50);
    p.settle();
    EXPECT_EQ(**out, CallResult(zun::Err(error(ChannelError::Kind::Timeout))));
    EXPECT_EQ(p.page->received_summary(), (std::vector<std::string>{"call 1", "cancel 1"}));
  });
}

// Each answer breaks the exchange in its own way: wrong shape, bad or absent id, unknown kind,
// text that does not parse, or a script that threw. All must end the same: open calls fail, the
// reset is reported once and the channel stays down until it is installed again.
TEST(PageChannel, FaultsInAnExchangeResetTheChannel) {
  struct Case {
    const char* what;
    EvalResult answer;
  } cases[] = {
      {"null", zun::Ok(std::string("null"))},
      {"a negative id", zun::Ok(std::string(R"({"id":-1,"kind":"call","method":"x"})"))},
      {"a fractional id", zun::Ok(std::string(R"({"id":1.5,"kind":"call","method":"x"})"))},
      {"no id", zun::Ok(std::string(R"({"kind":"call","method":"x"})"))},
      {"an unknown kind", zun::Ok(std::string(R"({"id":1,"kind":"shout"})"))},
      {"not JSON", zun::Ok(std::string("{"))},
      {"a script error", zun::Err(ScriptError::script("TypeError", "zunChannel is undefined"))},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Page p;
      std::vector<std::optional<std::uint64_t>> readiness;
      auto [waiting, task] = p.start("m");
      // Lets the call's own exchange finish first, so that the faulty answer is used up by the
      // next one, which signal() starts.
      p.settle();
      p.page->next_answer = c.answer;
      signal(p.ch);
      p.settle();
      EXPECT_EQ(**waiting, CallResult(zun::Err(error(ChannelError::Kind::Disconnected)))) << c.what;
      // The handler is told the generation that was lost, 1, while the channel itself has already
      // moved on to 2. The install then takes 3, so a number is not used for two installations.
      EXPECT_EQ(p.resets, (std::vector<std::uint64_t>{1})) << c.what;
      EXPECT_EQ(ready_generation(p.ch), std::nullopt) << c.what;
      EXPECT_EQ(generation(p.ch), 2u) << c.what;
      install(p.ch);
      EXPECT_EQ(ready_generation(p.ch), std::optional<std::uint64_t>(3)) << c.what;
    });
  }
}

TEST(PageChannel, AnInstallThatIsRefusedLeavesTheChannelDown) {
  on_fresh_thread([] {
    Page p(false);
    std::vector<std::uint64_t> ready;
    // The generation is dereferenced inside the callback, so the channel must already count as
    // ready when on_ready runs.
    set_on_ready(p.ch, [&](PageChannel c) { ready.push_back(*ready_generation(c)); });
    // Set before any install: the channel has to keep the menu and hand it over once an install
    // succeeds.
    set_menu(p.ch, {{"copy", "Copy", std::nullopt}}, nullptr);
    p.page->install_answer = "false";
    install(p.ch);
    EXPECT_EQ(ready_generation(p.ch), std::nullopt);
    EXPECT_TRUE(p.resets.empty()) << "nothing was installed to reset";
    p.page->install_answer = "true";
    install(p.ch);
    // The refused attempt used up generation 1, so the first working installation is 2, and
    // on_ready ran for that one alone.
    EXPECT_EQ(ready, (std::vector<std::uint64_t>{2}));
    EXPECT_EQ(p.page->menus.back(), R"([{"id":"copy","label":"Copy","target":null}])");
    // Switching off takes down a running installation just as a fault does, reporting generation 2
    // as lost.
    set_enabled(p.ch, false);
    EXPECT_EQ(p.resets, (std::vector<std::uint64_t>{2}));
    install(p.ch);
    EXPECT_EQ(p.page->installs.size(), 2u) << "no install while JavaScript is off";
    // Detaching comes before switching on again, so that the missing page, not the switch, is what
    // stops the last install.
    detach(p.ch);
    set_enabled(p.ch, true);
    install(p.ch);
    EXPECT_EQ(ready_generation(p.ch), std::nullopt) << "detached";
  });
}

// A handler that answers when the test sends on its slot.
struct Gate {
  // Holds the newest call's sender. Another call replaces it, which drops the one before, so a
  // Gate suits tests with one open call at a time.
  std::optional<zun::ReplySender<HandlerReply>> sender;
  int started = 0;
};
zun::Task<HandlerReply> wait_gate(zun::ReplyReceiver<HandlerReply> rx) {
  // The receiver comes back empty when its sender was dropped without a reply. That becomes an
  // error, so the handler still finishes.
  auto got = co_await std::move(rx);
  if (!got) co_return zun::Err(std::string("dropped"));
  co_return std::move(got).value();
}
RequestHandler gated(Gate* gate) {
  // A plain lambda that hands the receiver to a separate coroutine, so the waiting part does not
  // depend on the lambda's captures. It keeps the bare Gate pointer, which must be valid whenever
  // a page call starts the handler.
  return [gate](std::string, zun::json::Value) {
    auto [tx, rx] = zun::reply_slot<HandlerReply>();
    gate->sender.emplace(std::move(tx));
    gate->started += 1;
    return wait_gate(std::move(rx));
  };
}
// A handler result that is known at once, wrapped as the task a handler has to return.
zun::Task<HandlerReply> answer(HandlerReply reply) {
  co_return reply;
}

TEST(PageChannel, PageCallsAreAnsweredByTheirHandlers) {
  on_fresh_thread([] {
    Page p;
    // Sent and settled before any handler is set, so the channel answers for itself with Unhandled
    // instead of leaving the page waiting.
    p.page->page_call(7, "nobody", 1);
    p.settle();
    Gate gate;
    set_on_request(p.ch, gated(&gate));
    p.page->page_call(8, "echo", "x");
    p.settle();
    ASSERT_TRUE(gate.sender);
    (void)std::move(*gate.sender).send(zun::Ok(json("back")));
    p.settle();
    ASSERT_EQ(p.page->received.size(), 2u);
    EXPECT_EQ(p.page->received[0].dump(), R"({"error":"Unhandled","id":7,"kind":"reply"})");
    EXPECT_EQ(p.page->received[1].dump(), R"({"id":8,"kind":"reply","value":"back"})");

    // Cancelled by the page: the handler stops, no reply follows.
    p.page->page_call(9, "echo", "y");
    p.settle();
    p.page->page_cancel(9);
    p.settle();
    // The dead receiver shows that the handler's task was destroyed, not merely that its reply was
    // thrown away.
    EXPECT_FALSE(gate.sender->receiver_alive());
    EXPECT_EQ(p.page->received.size(), 2u);

    // A handler slower than the time-out.
    p.page->page_call(10, "echo", "z");
    p.settle();
    // The channel's deadlines share one timer: the one still posted for an earlier, answered
    // exchange runs first and posts the call's.
    zun_core::testing::run_delayed_up_to(kCallTimeoutMs);
    zun_core::testing::run_delayed_up_to(kCallTimeoutMs);
    p.settle();
    EXPECT_EQ(p.page->received.back().dump(), R"({"error":"Timeout","id":10,"kind":"reply"})");
    // Ids 8, 9 and 10 reached the handler; 7 came before it was set.
    EXPECT_EQ(gate.started, 3);

    // A second call with a running id is not accepted.
    p.page->page_call(11, "echo", 1);
    p.page->page_call(11, "echo", 2);
    p.settle();
    // An id names one running call, so a duplicate would make replies ambiguous. It is treated as
    // a broken page and resets generation 1.
    EXPECT_EQ(p.resets, (std::vector<std::uint64_t>{1}));
  });
}

TEST(PageChannel, APagePacketPastTheLimitResetsTheChannel) {
  struct Case {
    std::size_t size;
    bool taken;
  } cases[] = {{kMaxPacketBytes, true}, {kMaxPacketBytes + 1, false}};
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Page p;
      // The packet with an empty value, measured so that the filler brings the text to exactly the
      // wanted size: its 46 bytes plus size minus 46 characters.
      const std::string frame = R"({"id":1,"kind":"call","method":"m","value":""})";
      const std::string text = R"({"id":1,"kind":"call","method":"m","value":")" +
                               std::string(c.size - frame.size(), 'x') + "\"}";
      ASSERT_EQ(text.size(), c.size);
      p.page->page_send_text(text);
      p.settle();
      if (c.taken) {
        EXPECT_TRUE(p.resets.empty()) << c.size;
        ASSERT_EQ(p.page->received.size(), 1u) << c.size;
        // Unhandled is the good outcome here: the packet was read as a call and simply found no
        // handler.
        EXPECT_EQ(p.page->received[0].dump(), R"({"error":"Unhandled","id":1,"kind":"reply"})");
      } else {
        EXPECT_EQ(p.resets, (std::vector<std::uint64_t>{1})) << c.size;
        EXPECT_TRUE(p.page->received.empty()) << c.size;
      }
    });
  }
}

TEST(PageChannel, ASeventeenthOpenPageCallResetsTheChannel) {
  on_fresh_thread([] {
    Page p;
    // Each call waits until its sender is answered or dropped.
    std::vector<zun::ReplySender<HandlerReply>> open;
    // The senders are collected because dropping one would end its call; a Gate keeps just the
    // last and could not hold sixteen open.
    set_on_request(p.ch, [&open](std::string, zun::json::Value) {
      auto [tx, rx] = zun::reply_slot<HandlerReply>();
      open.push_back(std::move(tx));
      return wait_gate(std::move(rx));
    });
    for (std::uint64_t id = 1; id <= kMaxOpenCalls; ++id)
      p.page->page_call(id, "hang", nullptr);
    p.settle();
    EXPECT_EQ(open.size(), kMaxOpenCalls);
    EXPECT_TRUE(p.resets.empty()) << "sixteen open calls are within the limit";
    // Native calls past their limit merely get Busy, but a page that goes past its own is reset,
    // and the call is rejected before its handler starts.
    p.page->page_call(kMaxOpenCalls + 1, "hang", nullptr);
    p.settle();
    EXPECT_EQ(p.resets, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(open.size(), kMaxOpenCalls) << "the seventeenth never reached a handler";
  });
}

TEST(PageChannel, AnExchangeLeftUnansweredResetsEvenUnderALongerCall) {
  on_fresh_thread([] {
    Page p;
    p.page->held = true;
    // The call may wait ten minutes, far longer than an exchange may, so whatever ends it at
    // kCallTimeoutMs is the exchange's limit and not its own.
    auto [waiting, task] = p.start("m", nullptr, 600'000);
    p.settle();
    zun_core::testing::run_delayed_up_to(kCallTimeoutMs - 1);
    p.settle();
    EXPECT_TRUE(p.resets.empty()) << "the exchange still has time";
    zun_core::testing::run_delayed_up_to(kCallTimeoutMs);
    p.settle();
    EXPECT_EQ(p.resets, (std::vector<std::uint64_t>{1}));
    ASSERT_TRUE(*waiting);
    // Disconnected, not Timeout: the call failed because its channel was reset.
    EXPECT_EQ(**waiting, CallResult(zun::Err(error(ChannelError::Kind::Disconnected))));
  });
}

TEST(PageChannel, ACallGivenALongerDeadlineIsAnsweredAfterTheUsualOne) {
  on_fresh_thread([] {
    Page p;
    Gate gate;
    set_on_request(p.ch, gated(&gate));
    // Asked with the method and value of a page call, this picks the time its handler may take,
    // here ten minutes for "open" alone.
    set_call_deadline(p.ch, [](std::string_view method, const zun::json::Value&) {
      return method == "open" ? 600'000u : kCallTimeoutMs;
    });
    p.page->page_call(1, "open", nullptr);
    p.settle();
    ASSERT_TRUE(gate.sender);
    // 20 s later the user picks a file: the reply still goes to the page.
    zun_core::testing::run_delayed_up_to(20'000);
    zun_core::testing::run_delayed_up_to(20'000);
    p.settle();
    // No Timeout reply has gone out, so the call is still open and its answer can be delivered.
    EXPECT_TRUE(p.page->received.empty());
    (void)std::move(*gate.sender).send(zun::Ok(json("/home/ada/picked.md")));
    p.settle();
    ASSERT_EQ(p.page->received.size(), 1u);
    EXPECT_EQ(p.page->received[0].dump(),
              R"({"id":1,"kind":"reply","value":"/home/ada/picked.md"})");

    // Other methods keep the channel's deadline.
    p.page->page_call(2, "echo", nullptr);
    p.settle();
    zun_core::testing::run_delayed_up_to(kCallTimeoutMs);
    zun_core::testing::run_delayed_up_to(kCallTimeoutMs);
    p.settle();
    EXPECT_EQ(p.page->received.back().dump(), R"({"error":"Timeout","id":2,"kind":"reply"})");
  });
}

TEST(PageChannel, BytesAndMenuCallsAreReadBeforeTheirHandlers) {
  on_fresh_thread([] {
    Page p;
    std::vector<Block> blocks;
    std::vector<DocumentAction> actions;
    // With no bytes handler set, a well-formed chunk gets the same Unhandled as an ordinary call.
    p.page->page_call(1, "$bytes", chunk_value("save", 3, 0, false, bytes_of("abc")));
    p.settle();
    set_on_bytes(p.ch, [&](Block b) {
      blocks.push_back(b);
      return answer(zun::Ok(json(b.bytes.size())));
    });
    p.page->page_call(2, "$bytes", chunk_value("save", 3, 0, false, bytes_of("abc")));
    // The offset rightly follows the three bytes before it, but a chunk that carries nothing and
    // is not the end makes no progress, so it is Invalid.
    p.page->page_call(3, "$bytes", chunk_value("save", 3, 3, false, bytes_of("")));
    p.page->page_call(4, "$menu",
                      {{"id", "copy"},
                       {"target", ""},
                       {"x", 1},
                       {"y", 2.5},
                       {"selection", "s"},
                       {"truncated", false}});
    // Set after call 4 was sent but before settle() runs it: the menu is looked up when the call
    // is handled. "fold" belongs to the target "outline", so call 5, which names "editor", is
    // Invalid.
    set_menu(p.ch, {{"copy", "Copy", std::nullopt}, {"fold", "Fold", std::string("outline")}},
             [&](DocumentAction a) { actions.push_back(a); });
    p.page->page_call(5, "$menu",
                      {{"id", "fold"},
                       {"target", "editor"},
                       {"x", 1},
                       {"y", 2},
                       {"selection", ""},
                       {"truncated", false}});
    p.settle();
    std::vector<std::string> replies;
    for (const json& r : p.page->received)
      replies.push_back(r.dump());
    EXPECT_EQ(replies, (std::vector<std::string>{
                           R"({"error":"Unhandled","id":1,"kind":"reply"})",
                           R"({"id":2,"kind":"reply","value":3})",
                           R"({"error":"Invalid","id":3,"kind":"reply"})",
                           R"({"id":4,"kind":"reply","value":null})",
                           R"({"error":"Invalid","id":5,"kind":"reply"})",
                       }));
    // One block and one action: the Invalid calls were answered without their handlers seeing
    // them.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], (Block{"save", 3, 0, false, bytes_of("abc")}));
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], (DocumentAction{"copy", "", 1, 2.5, "s", false}));
  });
}

zun::Task<void> record_stream(PageChannel ch, std::string text,
                              std::shared_ptr<std::optional<zun::Result<void, ChannelError>>> out) {
  // The bytes go into a shared, constant buffer, which stays alive across the waits between
  // chunks.
  auto sent = co_await send_text_stream(
      std::move(ch), "open", std::make_shared<const std::vector<std::uint8_t>>(bytes_of(text)));
  *out = std::move(sent);
}

TEST(PageChannel, TextStreamsGoChunkByChunk) {
  on_fresh_thread([] {
    Page p;
    std::string body;
    std::vector<std::pair<std::uint64_t, bool>> chunks;
    p.page->answer_calls = [&](const json& call) -> std::optional<json> {
      const json& v = call["value"];
      std::vector<std::uint8_t> bytes =
          zun_spec::base64_decode(v["data"].get<std::string>()).value();
      body.append(bytes.begin(), bytes.end());
      chunks.emplace_back(v["offset"].get<std::uint64_t>(), v["end"].get<bool>());
      return json(nullptr);
    };
    // The letters repeat every 26 bytes while chunks are 24,576 long, which leaves a remainder of
    // 6. The first chunk starts with 'a' and the second with 'g', so swapped or repeated chunks
    // would spoil the comparison of the bodies.
    std::string text(100000, 'a');
    for (std::size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char>('a' + i % 26);
    auto out = std::make_shared<std::optional<zun::Result<void, ChannelError>>>();
    zun_core::present::spawn_local(record_stream(p.ch, text, out));
    p.settle();
    ASSERT_TRUE(out->has_value());
    EXPECT_TRUE(out->value().ok());
    // Four full chunks reach 98,304, the fifth carries the last 1,696 bytes, and an empty chunk at
    // 100,000 marks the end.
    EXPECT_EQ(chunks, (std::vector<std::pair<std::uint64_t, bool>>{{0, false},
                                                                   {24576, false},
                                                                   {49152, false},
                                                                   {73728, false},
                                                                   {98304, false},
                                                                   {100000, true}}));
    EXPECT_EQ(body, text);

    // A failing chunk ends the stream: no end chunk.
    chunks.clear();
    p.page->answer_calls = nullptr;
    auto failed = std::make_shared<std::optional<zun::Result<void, ChannelError>>>();
    zun_core::present::spawn_local(record_stream(p.ch, "xyz", failed));
    p.settle();
    // The id is read from the packet, as the first stream's calls have used up the low ones.
    p.page->page_error(p.page->received.back()["id"].get<std::uint64_t>(), "Full");
    p.settle();
    ASSERT_TRUE(failed->has_value());
    EXPECT_EQ(failed->value().error(), error(ChannelError::Kind::Page, "Full"));
    // The last packet the page got is still the data chunk, so nothing was sent after the failure.
    EXPECT_EQ(p.page->received.back()["value"]["end"], false);
  });
}

}  // namespace
}  // namespace zun_piece_webview::channel
