// The web view element's reports over the recording fake backend: the page's reports and
// channel, navigation requests, state reports, the other reports, prompts and their dialogs, and
// the state text.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/pieces.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>

#include "recording_host.hpp"
#include "web_view_element_fixture.hpp"

namespace zun_piece_webview::testing {
namespace {

// Each report goes in as a triple of text, event name and numeric code. Load reports and script
// messages reach their handlers inside the send, while a page state is held back until the delayed
// work and then the posted work have run.
TEST(WebViewElement, PageReportsReachTheirHandlers) {
  on_fresh_thread([] {
    Element e;
    std::vector<std::string> loaded;
    std::vector<PageState> states;
    std::vector<ScriptMessage> messages;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.set_signals(signals);
    props.on_page_loaded = std::make_shared<std::function<void(const std::string&)>>(
        [&](const std::string& url) { loaded.push_back(url); });
    props.on_page_state = std::make_shared<std::function<void(const PageState&)>>(
        [&](const PageState& state) { states.push_back(state); });
    props.script_messages["echo"] =
        std::make_shared<std::function<std::optional<std::string>(const ScriptMessage&)>>(
            [&](const ScriptMessage& m) -> std::optional<std::string> {
              messages.push_back(m);
              return "re:" + m.payload;
            });
    e.build(props);

    e.send({"file:///x.html", std::string(kUrlEvent), kUrlCode});
    EXPECT_EQ(loaded, std::vector<std::string>{"file:///x.html"});
    EXPECT_EQ(signals.loads.get(), 1u);

    // The text holds the three flags, the progress, the address and the title, parted by \x1F. The
    // literal is cut after a separator where a hex digit follows, because a hex escape takes in
    // every hex digit after it: "\x1F0.25" would be read as the escape \x1F0.
    e.send(
        {"100\x1F"
         "0.25\x1F"
         "file:///y.html\x1FT",
         std::string(kStateEvent), kStateCode});
    EXPECT_TRUE(states.empty());  // it reaches the handler after the coalescing pause
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], (PageState{true, false, false, 0.25, "file:///y.html", "T"}));
    e.h.backend->clear();  // the element's settled command went meanwhile

    // The first number is the serial that the reply must carry back. The second message has no
    // handler under its name, yet it is answered too, with no value.
    e.send(message_notice({7, {"echo", "hi", "", false}}));
    e.send(message_notice({8, {"unknown", "x", "", false}}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload, "hi");
    std::vector<ViewCommand> replies = posted(e.h);
    // Tag 13 is the alternative ReplyToScriptMessage. The tags are asserted first because std::get
    // throws when the variant holds another alternative.
    ASSERT_EQ(tags(replies), (std::vector<std::size_t>{13, 13}));
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(replies[0]).serial, 7u);
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(replies[0]).value, "re:hi");
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(replies[1]).serial, 8u);
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(replies[1]).value, std::nullopt);

    // Malformed reports and events of other names are dropped.
    e.send({"not a state", std::string(kStateEvent), kStateCode});
    e.send({"{", std::string(kMessageEvent), kMessageCode});
    e.send({"file:///z.html", "stepper:value", 0.0});
    EXPECT_EQ(states.size(), 1u);
    EXPECT_EQ(loaded.size(), 1u);
    // The record has not been cleared since the two replies above, so a count of two means that
    // the dropped events posted nothing.
    EXPECT_EQ(posted(e.h).size(), 2u);
  });
}

// Follows one channel through its stages: a load report posts the install script, its result makes
// the generation ready, an exchange follows, a second load repeats this with the next generation,
// and disposal ends it.
TEST(WebViewElement, ThePageChannelInstallsOnEachLoadAndHearsThePagesWake) {
  on_fresh_thread([] {
    Element e;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.set_signals(signals);
    PageChannel ch = channel::new_channel();
    props.channel = ch;
    e.build(props);
    // Gives the newest script in the backend's record, or a default Evaluate if there is none. It
    // has to be called before a later script is posted, since it looks at the end of the record
    // alone.
    auto last_script = [&] {
      std::vector<vc::Evaluate> sent;
      for (const ViewCommand& c : posted(e.h))
        if (const auto* ev = std::get_if<vc::Evaluate>(&c)) sent.push_back(*ev);
      return sent.empty() ? vc::Evaluate{} : sent.back();
    };

    e.send({"file:///x.html", std::string(kUrlEvent), kUrlCode});
    vc::Evaluate install = last_script();
    EXPECT_TRUE(
        install.script.starts_with(R"(/*zun-channel*/(function(){const prefix="zun-resource://p)"))
        << install.script.substr(0, 80);
    // The script ends in a call whose first argument is 1, the same number that ready_generation
    // gives once the install has completed.
    EXPECT_NE(install.script.find("(1,[],'__zunChannelSignal')"), std::string::npos);
    // Posting the install script is not enough to be ready. The generation stays empty until the
    // script's result has come back and the posted work has run.
    EXPECT_EQ(channel::ready_generation(ch), std::nullopt);
    complete_evaluation(install.id, "1\x1Ftrue");
    zun_core::testing::run_posted();
    EXPECT_EQ(channel::ready_generation(ch), std::optional<std::uint64_t>(1));
    // The install asks for a first exchange; the page has nothing to say.
    vc::Evaluate first = last_script();
    // Without a new script last_script would return the install again, so differing ids prove that
    // the exchange was posted.
    EXPECT_NE(first.id, install.id);
    complete_evaluation(first.id, "1\x1F{}");
    zun_core::testing::run_posted();

    // The page's wake is answered and starts an exchange; other names still go to handlers.
    e.h.backend->clear();
    e.send(message_notice({9, {std::string(channel::kWakeMessage), "", "", false}}));
    // The order matters here: the reply to serial 9 comes first and the script that starts the
    // exchange second.
    std::vector<ViewCommand> sent = posted(e.h);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(sent[0]).serial, 9u);
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(sent[0]).value, std::nullopt);
    vc::Evaluate exchange = std::get<vc::Evaluate>(sent[1]);
    // The call is looked for as a quoted JavaScript string literal because the exchange script
    // carries it as text. Its first argument is the ready generation, 1.
    EXPECT_NE(exchange.script.find(js_string_literal("window.zunChannel.exchange(1,null)")),
              std::string::npos);
    complete_evaluation(exchange.id, "1\x1F{}");
    zun_core::testing::run_posted();

    // A new load installs a new generation; the element going away resets the channel.
    e.send({"file:///y.html", std::string(kUrlEvent), kUrlCode});
    // The install for the second load is now the newest script, so last_script finds it behind the
    // finished exchange that is still in the record.
    complete_evaluation(last_script().id, "1\x1Ftrue");
    zun_core::testing::run_posted();
    EXPECT_EQ(channel::ready_generation(ch), std::optional<std::uint64_t>(2));
    // Disposing the owner runs the element's cleanup. The channel is held by this test as well, so
    // it can still be asked afterwards and has no ready generation.
    zun_reactive::dispose_owner(e.scope);
    EXPECT_EQ(channel::ready_generation(ch), std::nullopt);
  });
}

// --- the routing of the view's other reports ---

template <class... A>
auto recorder(std::vector<std::string>& seen, std::string tag) {
  // The argument types cannot be deduced from the parameters, so callers name them, as in
  // recorder<Notice>. The tag is copied into the closure, but the list is held by reference and
  // must outlive the handler.
  return std::make_shared<std::function<void(const A&...)>>(
      [&seen, tag](const A&...) { seen.push_back(tag); });
}

// Every case runs on a fresh thread with an element of its own, so serials, posted commands and
// opened addresses start anew for each row.
TEST(WebViewElement, NavigationRequestsGoToTheHandlerForTheirKindOrToTheSystem) {
  using D = std::optional<LinkDecision>;
  struct Case {
    std::string url;
    D other;  // none: no handler
    D web;
    bool opened;  // handed to the system
    bool loaded;  // loaded in the view
  };
  // With no handlers the system opens both kinds of address. Row four is opened, so the other
  // handler outranks the web handler for mailto. Row five is not, so the web handler is asked when
  // there is no other one. Row six is loaded, so a web address goes to the web handler even when
  // both are set.
  const std::vector<Case> cases = {
      {"mailto:x", {}, {}, true, false},
      {"https://a.example/", {}, {}, true, false},
      {"mailto:x", LinkDecision::LoadInView, {}, false, false},
      {"mailto:x", LinkDecision::OpenWithSystem, LinkDecision::Ignore, true, false},
      {"mailto:x", {}, LinkDecision::Ignore, false, false},  // the web handler stands in
      {"https://a.example/", LinkDecision::OpenWithSystem, LinkDecision::LoadInView, false, true},
      {"https://a.example/", {}, LinkDecision::OpenWithSystem, true, false},
      {"page.html", LinkDecision::LoadInView, LinkDecision::Ignore, false, false},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Element e;
      std::vector<std::string> asked;
      // An empty pointer means that there is no handler, which differs from a handler that answers
      // Ignore: rows one and five have the same address, and the system opens the first but not
      // the second.
      auto handler = [&](D decision, std::string name) -> NavigationHandler {
        if (!decision) return {};
        return std::make_shared<std::function<LinkDecision(std::string_view)>>(
            [&asked, d = *decision, name](std::string_view url) {
              asked.push_back(name + " " + std::string(url));
              return d;
            });
      };
      WebProps props = blank();
      props.set_other_url_handler(handler(c.other, "other"));
      props.set_web_url_handler(handler(c.web, "web"));
      NavigationSignal navigation =
          create_signal(current_owner(), std::optional<NavigationSnapshot>());
      props.navigation_signal = navigation;
      e.build(props);
      // Building has already filled in a snapshot, so the serial is read here and later compared
      // with, instead of assuming a fixed starting number.
      const std::uint64_t serial = navigation.get()->serial;
      e.send({c.url, std::string(kLinkEvent), kLinkCode});
      SCOPED_TRACE(c.url);
      EXPECT_EQ(e.h.backend->texts("open_uri"),
                c.opened ? std::vector<std::string>{"open_uri(" + c.url + ")"}
                         : std::vector<std::string>{});
      std::vector<ViewCommand> sent = posted(e.h);
      // A load in the view is a posted Load command together with a new navigation: the serial
      // goes up by one and loading is set. The other outcomes leave both the record and the serial
      // as they were.
      if (c.loaded) {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::get<vc::Load>(sent[0]).url, c.url);
        EXPECT_EQ(navigation.get()->serial, serial + 1);
        EXPECT_TRUE(navigation.get()->loading);
      } else {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(navigation.get()->serial, serial);
      }
      // Even when both handlers are set, one request asks no more than one of them.
      EXPECT_LE(asked.size(), 1u);
    });
  }
}

// Twenty reports are sent without letting time pass, so they must share one pause and end in one
// write holding the last state. The signal and the handler are both fed from that write-out.
TEST(WebViewElement, StateReportsReachTheirSignalAtMostOncePer16Ms) {
  on_fresh_thread([] {
    Element e;
    PageStateSignal state = create_signal(current_owner(), std::optional<PageState>());
    PageValuesSignal values =
        create_signal(current_owner(), std::optional<std::vector<std::string>>());
    int writes = 0;
    // Reading the signal inside the effect subscribes it, so each later change of the state runs
    // the effect again and is counted.
    zun_reactive::create_effect([&] {
      (void)state.get();
      ++writes;
    });
    std::vector<PageState> heard;
    WebProps props = blank();
    props.page_state_signal = state;
    props.page_values_signal = values;
    props.on_page_state = std::make_shared<std::function<void(const PageState&)>>(
        [&](const PageState& s) { heard.push_back(s); });
    e.build(props);
    // The count goes back to zero after the build, so that the effect's first run and anything the
    // build itself caused are left out.
    writes = 0;
    auto report = [&](int i) {
      // Progress moves in steps of 0.05, from 0.05 for report 1 to 1.00 for report 20. The two
      // decimals of the text form keep the steps apart, so all twenty states differ.
      e.send({format_page_state({true, false, false, i / 20.0, "file:///y.html", "T"}),
              std::string(kStateEvent), kStateCode});
    };
    for (int i = 1; i <= 20; ++i)
      report(i);
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 0);
    const std::vector<std::uint32_t> delays = zun_core::testing::delayed_pending();
    // Other delayed work may be waiting too, so just the entries of 16 are counted. One entry for
    // twenty reports shows that a report during the pause starts no second timer.
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 16u), 1);
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 1);
    ASSERT_TRUE(state.get());
    // The last report wins: 20 / 20.0 is 1.0, and the nineteen states before it are never seen by
    // the signal or the handler.
    EXPECT_EQ(state.get()->progress, 1.0);
    EXPECT_EQ(heard.size(), 1u);

    // The same state again is no news; a report after the pause starts a new one.
    report(20);
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 1);
    // 3 / 20.0 travels as the text "0.15" and is parsed back to the same double as the literal
    // below, so comparing for equality holds.
    report(3);
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(state.get()->progress, 0.15);

    // The values report is coalesced as well: the second one replaces the first before the pause
    // ends, so the signal goes straight to {"b"}. The literal is cut before c because c is a hex
    // digit.
    e.send(
        {"a\x1F\x1F"
         "c",
         std::string(kValuesEvent), kValuesCode});
    e.send({"b", std::string(kValuesEvent), kValuesCode});
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    EXPECT_EQ(values.get(), std::optional(std::vector<std::string>{"b"}));
  });
}

// The handlers write to one shared list, so the test checks the order across handlers as well as
// that each was called. Batches of blocked loads are kept apart because they arrive later.
TEST(WebViewElement, TheOtherReportsReachTheirHandlers) {
  on_fresh_thread([] {
    Element e;
    std::vector<std::string> seen;
    std::vector<std::vector<BlockedLoad>> batches;
    NavigationSignal navigation =
        create_signal(current_owner(), std::optional<NavigationSnapshot>());
    WebProps props = blank();
    props.navigation_signal = navigation;
    std::optional<NodeId> dispatching;
    props.on_new_tab =
        std::make_shared<std::function<void(const NewTabRequest&)>>([&](const NewTabRequest& r) {
          seen.push_back("tab " + r.url);
          // Taken inside the handler, because the view being dispatched is known just for the
          // length of the call. After the send it is empty again.
          dispatching = dispatching_view();
        });
    props.on_rules_error = std::make_shared<std::function<void(const ContentRulesError&)>>(
        [&](const ContentRulesError& r) { seen.push_back("rules " + r.id); });
    props.on_media =
        std::make_shared<std::function<Answer(const MediaRequest&)>>([&](const MediaRequest& r) {
          seen.push_back("media " + r.origin);
          // The answer repeats the camera flag of the request, so the request below, with camera
          // true, must come back as ok true.
          return Answer{r.camera, {}, {}, {}, {}, {}};
        });
    props.on_menu_action = std::make_shared<std::function<void(const WebMenuAction&)>>(
        [&](const WebMenuAction& a) { seen.push_back("menu " + a.id); });
    props.on_notice = recorder<Notice>(seen, "notice");
    props.on_blocked_loads = std::make_shared<std::function<void(std::vector<BlockedLoad>)>>(
        [&](std::vector<BlockedLoad> loads) { batches.push_back(std::move(loads)); });
    PageChannel ch = channel::new_channel();
    props.channel = ch;
    e.build(props);
    // Read after the build, so that the later comparisons show the effect of the notices alone.
    const std::uint64_t generation = channel::generation(ch);

    e.send(new_tab_notice({"https://t.example/", true}));
    // The handler ran while its element's report was dispatched, and only then.
    EXPECT_EQ(dispatching, std::optional<NodeId>(e.view));
    EXPECT_EQ(dispatching_view(), std::nullopt);
    e.send(rules_notice({"ads", "bad rule"}));
    e.send({R"({"id":4,"origin":"https://m.example","camera":true,"microphone":false})",
            std::string(kMediaEvent), kMediaCode});
    // This has to come before the menu reports, since their document is compared with the page's
    // address. No delayed work runs in between, so the comparison uses the address as soon as it
    // is reported and does not wait for the pause.
    e.send({format_page_state({false, false, false, 1.0, "https://d.example/", ""}),
            std::string(kStateEvent), kStateCode});
    e.send({R"({"id":"look","url":"https://l.example/","document":"https://d.example/"})",
            std::string(kContextMenuEvent), kContextMenuCode});
    // An item activated for a page that is no longer shown is dropped.
    e.send({R"({"id":"stale","url":"https://l.example/","document":"https://old.example/"})",
            std::string(kContextMenuEvent), kContextMenuCode});
    // Notices come in two shapes, an object with a kind and an array that starts with the kind.
    // Both reach the same handler.
    e.send({R"({"kind":"load-error","url":"u","error":"offline"})", std::string(kNoticeEvent),
            kNoticeCode});
    // A load error leaves the channel alone. The generation moves on when the renderer is gone, as
    // checked below.
    EXPECT_EQ(channel::generation(ch), generation);
    e.send({R"(["renderer-gone",true])", std::string(kNoticeEvent), kNoticeCode});
    EXPECT_EQ(seen, (std::vector<std::string>{"tab https://t.example/", "rules ads",
                                              "media https://m.example", "menu look", "notice",
                                              "notice"}));
    // The renderer going away resets the channel and is published as a navigation event.
    EXPECT_EQ(channel::generation(ch), generation + 1);
    EXPECT_EQ(navigation.get()->event, NavigationEvent(navigation_event::RendererGone{true}));
    std::vector<ViewCommand> sent = posted(e.h);
    // Of all the reports sent so far the media request alone posts a command. Its answer goes back
    // under the request's id, 4, and the empty fields of the answer are left out of the text.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<vc::AnswerFileChooser>(sent[0]).prompt, 4u);
    EXPECT_EQ(std::get<vc::AnswerFileChooser>(sent[0]).answer, R"({"ok":true})");

    // Blocked loads wait in the backlog; the drain hands them over in one batch.
    e.send(
        {R"([{"url":"a","page_url":"p","kind":"image"},{"url":"b","page_url":"p","kind":"font"}])",
         std::string(kBlockedEvent), kBlockedCode});
    e.send({R"({"url":"c","page_url":"p","kind":"script"})", std::string(kBlockedEvent),
            kBlockedCode});
    e.send({"[", std::string(kBlockedEvent), kBlockedCode});
    zun_core::testing::run_posted();
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 3u);
    EXPECT_EQ(batches[0][2].url, "c");

    // Malformed payloads are dropped.
    seen.clear();
    e.send({"{", std::string(kNewTabEvent), kNewTabCode});
    // The kind is known, but crashed is a number where a boolean is needed, so the whole notice is
    // dropped.
    e.send({R"({"kind":"renderer-gone","crashed":1})", std::string(kNoticeEvent), kNoticeCode});
    EXPECT_TRUE(seen.empty());
  });
}

// Four reports are sent, and two replies are expected: one from the files handler and one refusal
// for the sign-in prompt, which has no handler.
TEST(WebViewElement, PromptsGoToTheirHandlerOrAreRefused) {
  on_fresh_thread([] {
    Element e;
    std::vector<std::string> seen;
    WebProps props = blank();
    props.prompts.files =
        std::make_shared<std::function<void(const PromptReport::Files&, PromptResponder)>>(
            [&](const PromptReport::Files& f, PromptResponder r) {
              seen.push_back("files " + std::to_string(f.id));
              // The responder takes the first answer. The second call right after it posts
              // nothing, which the count of two replies below confirms.
              r.answer(Answer{true, {}, {}, {}, {"/tmp/a"}, {}});
              r.answer(Answer{});  // once only
            });
    props.prompts.download = std::make_shared<
        std::function<void(const PromptReport::Download&, std::string, PromptResponder)>>(
        [&](const PromptReport::Download&, std::string name, PromptResponder) {
          // The handler gets a cleaned name next to the raw report: "../x/a?.txt" loses its
          // folders and the question mark and becomes "a.txt". Returning without an answer posts
          // no reply by the time of the check.
          seen.push_back("download " + name);  // unanswered
        });
    e.build(props);
    e.send(prompt_report(PromptReport{PromptReport::Files{3, {"image/png"}, false}}));
    e.send(prompt_report(PromptReport{PromptReport::Auth{5, "h", "r", false, 0}}));
    e.send(prompt_report(PromptReport{PromptReport::Download{6, "u", "../x/a?.txt", "", -1}}));
    // This text names no prompt, so there is no id to answer and neither a handler nor a reply
    // follows.
    e.send({"{}", std::string(kPromptEvent), kPromptCode});
    EXPECT_EQ(seen, (std::vector<std::string>{"files 3", "download a.txt"}));
    std::vector<ViewCommand> sent = posted(e.h);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<vc::AnswerFileChooser>(sent[0]).prompt, 3u);
    EXPECT_EQ(std::get<vc::AnswerFileChooser>(sent[0]).answer, R"({"ok":true,"paths":["/tmp/a"]})");
    EXPECT_EQ(std::get<vc::AnswerFileChooser>(sent[1]).prompt, 5u);
    EXPECT_EQ(std::get<vc::AnswerFileChooser>(sent[1]).answer, R"({"ok":false})");
  });
}

TEST(WebViewElement, WithoutHandlersDialogsAndFileInputsUseTheFrameworksDialogs) {
  namespace present = zun_core::present;
  on_fresh_thread([] {
    Element e;
    // Scripted mode must be on before the first prompt, so that dialogs stay pending until the
    // test answers them.
    ASSERT_TRUE(present::set_dialog_mode(present::DialogAnswerMode::kScripted).ok());
    e.build(blank());
    // Answers the oldest pending dialog, runs the posted work and looks for the reply by prompt
    // id, since the record still holds the earlier replies. The two fallback texts tell in a
    // failure whether the dialog or the reply was absent.
    auto answered = [&](std::uint64_t prompt, present::Answer answer) {
      auto pending = present::oldest_pending();
      if (!pending) return std::string("nothing shown");
      present::respond(pending->first, std::move(answer));
      zun_core::testing::run_posted();
      for (const ViewCommand& c : posted(e.h))
        if (const auto* a = std::get_if<vc::AnswerFileChooser>(&c); a && a->prompt == prompt)
          return a->answer;
      return std::string("no answer");
    };
    using Dialog = PromptReport::Dialog;
    // What is shown now.
    auto shown = [] {
      auto pending = present::oldest_pending();
      return pending ? pending->second : present::PresentSpec{};
    };
    e.send(prompt_report(PromptReport{Dialog{1, DialogKind::Confirm, "Leave?", "", "u"}}));
    // The spec is copied into a named variable because get_if returns a pointer into it. Taken
    // from the temporary that shown returns, the pointer would dangle.
    const present::PresentSpec first = shown();
    const auto* confirm = std::get_if<present::Alert>(&first.kind);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message, "Leave?");
    EXPECT_EQ(confirm->buttons.size(), 2u);
    // Declining is still an answer: the reply goes out with ok false. The same holds for the
    // dismissed alert further down.
    EXPECT_EQ(answered(1, present::Button{1}), R"({"ok":false})");
    e.send(prompt_report(PromptReport{Dialog{2, DialogKind::Prompt, "Name?", "zun", "u"}}));
    const present::PresentSpec second = shown();
    const auto* prompt = std::get_if<present::TextPrompt>(&second.kind);
    ASSERT_NE(prompt, nullptr);
    // The prompt's default text is what the field starts with, and the text given by the user is
    // what the reply carries.
    EXPECT_EQ(prompt->initial_text, "zun");
    EXPECT_EQ(answered(2, std::string("ada")), R"({"ok":true,"text":"ada"})");
    e.send(prompt_report(PromptReport{Dialog{3, DialogKind::Alert, "Hi", "", "u"}}));
    EXPECT_EQ(answered(3, present::Dismissed{}), R"({"ok":false})");

    // A file input: the chooser filtered by its accept list; cancelled, it answers no files.
    e.send(prompt_report(PromptReport{PromptReport::Files{4, {"image/png", ".md"}, true}}));
    const present::PresentSpec fourth = shown();
    const auto* chooser = std::get_if<present::OpenFileChooser>(&fourth.kind);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->multiple);
    // Both accepted kinds end up in one filter: image/png gives png and .md gives md, joined in
    // the label and each turned into a pattern.
    ASSERT_EQ(chooser->filters.size(), 1u);
    EXPECT_EQ(chooser->filters[0].label, "png, md");
    EXPECT_EQ(chooser->filters[0].patterns, (std::vector<std::string>{"*.png", "*.md"}));
    EXPECT_EQ(answered(4, std::vector<std::string>{}), R"({"ok":true})");
  });
}

TEST(PagePrompts, AcceptListsBecomeExtensionFiltersOrNone) {
  using V = std::vector<std::string>;
  // Extensions are lowered in case, and one media type may stand for several: image/jpeg gives
  // both jpg and jpeg.
  EXPECT_EQ(accept_filters(".PNG, image/jpeg"), (V{"png", "jpg", "jpeg"}));
  // The wildcard already brings png, so the explicit .png after it adds no second entry.
  EXPECT_EQ(accept_filters("image/*,.png"),
            (V{"png", "jpg", "jpeg", "gif", "webp", "heic", "bmp", "svg"}));
  EXPECT_EQ(accept_filters(" ,text/plain,, .md"), (V{"txt", "md"}));
  EXPECT_EQ(accept_filters(".exe"), V{});
  // One entry without a known extension empties the whole list, although image/png alone would
  // give png. A partial filter would hide tiff files that the page accepts.
  EXPECT_EQ(accept_filters("image/png,image/tiff"), V{});
  EXPECT_EQ(accept_filters(""), V{});
}

TEST(PagePrompts, DownloadNamesAreCleaned) {
  // Slash and backslash both count as folder separators, so "c:d?.txt" is left. Dropping the colon
  // and the question mark gives "cd.txt".
  EXPECT_EQ(download_file_name("../a/b\\c:d?.txt", "download"), "cd.txt");
  // Spaces and dots are trimmed away at the ends. Nothing is left here, so the fallback name is
  // used.
  EXPECT_EQ(download_file_name(" . . ", "download"), "download");
  EXPECT_EQ(download_file_name("r\xC3\xA9sum\xC3\xA9 <1>.pdf", "download"),
            "r\xC3\xA9sum\xC3\xA9 1.pdf");
  // The bytes C2 85 are the control character U+0085, which goes just as \x01 does. The bar, quote
  // and star are dropped, then the final dot is trimmed, leaving "ab".
  EXPECT_EQ(download_file_name("a\x01\xC2\x85"
                               "b|\"*.",
                               "x"),
            "ab");
  // The low byte of U+013A is 0x3A, the code of the colon, so characters must be compared whole
  // and not cut to a byte.
  EXPECT_EQ(download_file_name("\xC4\xBA.txt", "x"), "\xC4\xBA.txt");  // U+013A is no ':'
}

TEST(PageStateText, FieldsJoinedByTheUnitSeparator) {
  const PageState finished{false, false, false, 1.0, "file:///x.html", "T"};
  EXPECT_EQ(format_page_state(finished),
            "000\x1F"
            "1.00\x1F"
            "file:///x.html\x1FT");
  const PageState loading{true, true, false, 0.333, "https://a/", ""};
  // Progress is rounded to two decimals, so 0.333 would not survive a round trip, which is why the
  // one below uses 1.0. An empty title still leaves its separator at the end.
  EXPECT_EQ(format_page_state(loading),
            "110\x1F"
            "0.33\x1F"
            "https://a/\x1F");
  EXPECT_EQ(parse_page_state(format_page_state(finished)), finished);
  // A title keeps the separators it holds.
  EXPECT_EQ(parse_page_state("001\x1F"
                             "0.50\x1F"
                             "u\x1F"
                             "a\x1F"
                             "b")
                ->title,
            "a\x1F"
            "b");
  // In order: empty text, flags alone, two flags, a flag that is not 0 or 1, progress that is no
  // number, progress above 1, and no title field.
  for (std::string_view bad : {"", "000",
                               "00\x1F"
                               "1\x1Fu\x1Ft",
                               "0a0\x1F"
                               "1\x1Fu\x1Ft",
                               "000\x1Fx\x1Fu\x1Ft",
                               "000\x1F"
                               "2\x1Fu\x1Ft",
                               "000\x1F"
                               "1\x1Fu"})
    EXPECT_EQ(parse_page_state(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace zun_piece_webview::testing
