// The web view element over the recording fake backend: its props, the commands its effects
// post, its page signals, surface hosts, disposal and the routing of the view's reports.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/child_process.hpp>
#include <zun/scoped_env.hpp>
#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/pieces.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/channel.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_spec/assets.hpp>

#include "recording_host.hpp"

namespace zun_piece_webview {
namespace {

namespace vc = view_command;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_reactive::create_signal;
using zun_reactive::current_owner;
using zun_reactive::Signal;

// The commands the fake backend's update_piece was handed, in order.
std::vector<ViewCommand> posted(const TreeHarness& h) {
  std::vector<ViewCommand> commands;
  for (const auto& call : h.backend->calls()) {
    if (call.op != "update_piece") continue;
    if (const auto* command = std::any_cast<ViewCommand>(&call.update))
      commands.push_back(*command);
  }
  return commands;
}

std::vector<std::size_t> tags(const std::vector<ViewCommand>& commands) {
  std::vector<std::size_t> out;
  for (const ViewCommand& c : commands)
    out.push_back(c.index());
  return out;
}

// A tree with the framework's posters, and a web view element under its root in a scope of its
// own; the test changes the inputs' signals and reads what was posted.
struct Element {
  TreeHarness h;
  zun_reactive::OwnerKey scope;
  NodeId view{};

  Element() {
    zun_core::testing::install_queue_posters();
    h.install();
    scope = zun_reactive::new_child_owner();
  }
  NodeId build(WebProps props) {
    zun_reactive::run_under_owner(scope,
                                  [&] { view = build_web_view(std::move(props), h.root()); });
    h.backend->clear();
    return view;
  }
  void send(zun_core::ControlValue event) {
    zun_core::tree::post_event(view.to_u64(), std::move(event));
    zun_core::tree::flush_after_tree_call();
  }
};

// Props of a view that starts on a blank page.
WebProps blank() {
  WebProps props = web_view("p");
  props.page_source = std::optional<PageSource>(std::string("about:blank"));
  return props;
}

template <class T>
WebInput<T> follow(Signal<T> signal) {
  return WebInput<T>([signal] { return signal.get(); });
}

TEST(WebViewElement, AnInputIsAConstantOrAClosure) {
  EXPECT_TRUE(WebInput<bool>(true).read());
  // A captureless closure converts to bool as well; it is still called.
  EXPECT_FALSE(WebInput<bool>([] { return false; }).read());
  int calls = 0;
  WebInput<std::string> text([&] { return std::to_string(++calls); });
  EXPECT_EQ(text.read(), "1");
  EXPECT_EQ(text.current(), "2");
}

TEST(WebViewElement, PieceNamesLoseTheirSlashes) {
  on_fresh_thread([] {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/zun-piece-x/", "zun-piece-x"},
        {"zun-piece-document-editor", "zun-piece-document-editor"},
        {"//a/b//", "a/b"},
        {"///", ""},
    };
    for (const auto& [given, stored] : cases) {
      WebProps props = web_view(given);
      EXPECT_EQ(props.piece_name, stored) << given;
      EXPECT_EQ(props.page, "index.html");
    }
  });
}

TEST(WebViewElement, GeneratedIdsNameTheDeclarationPlace) {
  on_fresh_thread([] {
    EXPECT_EQ(generated_element_id("src/app.cpp", 10, 5), "zun-32703005092364d4");
    std::vector<std::string> same_place;
    for (int i = 0; i < 2; ++i)
      same_place.push_back(web_view("p").element_id);
    const std::string elsewhere = web_view("p").element_id;
    EXPECT_EQ(same_place[0], same_place[1]);
    EXPECT_NE(same_place[0], elsewhere);
    EXPECT_EQ(same_place[0].size(), 4u + 16u);
    EXPECT_TRUE(same_place[0].starts_with("zun-"));
  });
}

TEST(WebViewElement, TheFirstLoadTravelsWithTheNodeAndNothingIsPostedForIt) {
  on_fresh_thread([] {
    Element e;
    WebProps props = blank();
    props.page_source = std::optional<PageSource>(std::string("file:///tmp/a.html"));
    NodeId view = e.build(props);
    EXPECT_EQ(e.h.node(view).kind, kWebViewKind);
    EXPECT_EQ(e.h.ops.parent(view), e.h.root());
    EXPECT_EQ(e.h.node(view).accessibility_id, props.element_id);
    EXPECT_TRUE(posted(e.h).empty());
  });
}

TEST(WebViewElement, EveryChangeOfAnInputPostsOneCommandAndAnUnchangedOneNothing) {
  on_fresh_thread([] {
    Element e;
    auto owner = current_owner();
    Signal<std::uint64_t> back = create_signal(owner, std::uint64_t{0});
    Signal<std::uint64_t> forward = create_signal(owner, std::uint64_t{0});
    Signal<std::uint64_t> stop = create_signal(owner, std::uint64_t{0});
    Signal<std::uint64_t> reload = create_signal(owner, std::uint64_t{0});
    Signal<std::uint64_t> hard_reload = create_signal(owner, std::uint64_t{0});
    Signal<double> zoom = create_signal(owner, 1.0);
    Signal<bool> markup = create_signal(owner, true);
    Signal<std::string> target = create_signal(owner, std::string());
    Signal<std::string> rules = create_signal(owner, std::string());
    WebProps props = blank();
    props.go_back = follow(back);
    props.go_forward = follow(forward);
    props.stop = follow(stop);
    props.reload = follow(reload);
    props.reload_bypassing_cache = follow(hard_reload);
    props.zoom = follow(zoom);
    props.javascript_markup = follow(markup);
    props.navigation_target = follow(target);
    props.content_rules = follow(rules);
    e.build(props);

    struct Case {
      const char* what;
      std::function<void()> change;
      std::vector<std::size_t> tags;
    };
    const Case cases[] = {
        {"zoom set to its value", [&] { zoom.set(1.0); }, {}},
        {"go back", [&] { back.set(1); }, {2}},
        {"go forward", [&] { forward.set(1); }, {3}},
        {"stop", [&] { stop.set(1); }, {4}},
        {"reload", [&] { reload.set(1); }, {5}},
        {"reload bypassing the cache", [&] { hard_reload.set(1); }, {6}},
        {"zoom", [&] { zoom.set(1.5); }, {9}},
        {"markup", [&] { markup.set(false); }, {11}},
        {"markup set to its value", [&] { markup.set(false); }, {}},
        {"rules", [&] { rules.set("[]"); }, {12}},
        {"navigation target", [&] { target.set("https://example.org/"); }, {0}},
        {"empty navigation target", [&] { target.set(""); }, {}},
        {"two bumps in one turn",
         [&] {
           back.set(2);
           back.set(3);
         },
         {2}},
    };
    for (const Case& c : cases) {
      e.h.backend->clear();
      c.change();
      zun_reactive::flush_effects();
      EXPECT_EQ(tags(posted(e.h)), c.tags) << c.what;
    }
    e.h.backend->clear();
    zoom.set(2.0);
    zun_reactive::flush_effects();
    ASSERT_EQ(posted(e.h).size(), 1u);
    EXPECT_EQ(std::get<vc::SetZoom>(posted(e.h)[0]).level, 2.0);
  });
}

TEST(WebViewElement, ThePiecesPageAndPageTextsAreServedInTheirWrapper) {
  on_fresh_thread([] {
    zun::testing::ScratchDir assets;
    assets.file("piece/index.html", "<title>I</title>");
    zun::testing::ScopedEnv env;
    env.set("ZUN_ASSET_ROOT", assets.str());
    Element e;
    WebProps props = web_view("piece");
    NavigationSignal navigation =
        create_signal(current_owner(), std::optional<NavigationSnapshot>());
    props.navigation_signal = navigation;
    Signal<std::optional<PageSource>> source =
        create_signal(current_owner(), std::optional<PageSource>());
    props.page_source = follow(source);
    // Registrations are numbered in turn: the element's is the next one.
    const std::uint64_t number = resources::register_resource_handler({})->number + 1;
    e.build(props);
    const std::string base = "zun-resource://p" + std::to_string(number) + "/";
    const std::string first = base + "document?zun-document-id=1";
    resources::ResourceResponse page = resources::serve_resource(number, first, "GET", "");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(
        page.body->starts_with(R"(<!doctype html><meta charset="utf-8"><base href="file://)"))
        << *page.body;
    EXPECT_TRUE(page.body->ends_with("/piece/index.html\"><title>I</title>")) << *page.body;
    EXPECT_EQ(navigation.get()->serial, 1u);

    source.set(PageSource(HtmlContent{"<p>x</p>", "https://example.org/", std::nullopt}));
    zun_reactive::flush_effects();
    std::vector<ViewCommand> commands = posted(e.h);
    ASSERT_EQ(tags(commands), (std::vector<std::size_t>{0}));
    EXPECT_EQ(std::get<vc::Load>(commands[0]).url, base + "document?zun-document-id=2");
    EXPECT_EQ(resources::serve_resource(number, first, "GET", "").status, 410);
    EXPECT_EQ(navigation.get()->serial, 2u);
    EXPECT_TRUE(navigation.get()->loading);
  });
}

// An installed program has no page files on disk: the registered resource bundle holds its
// pages, and is asked before the asset roots. The lookup is installed once per process, hence a
// process of its own.
using WebViewBundleInChild = zun::testing::ChildProcessTest;
TEST_F(WebViewBundleInChild, ThePiecesPageComesFromTheBundleFirst) {
  on_fresh_thread([] {
    zun::testing::ScratchDir assets;
    assets.file("piece/index.html", "<title>disk</title>");
    assets.file("other/index.html", "<title>other</title>");
    zun::testing::ScopedEnv env;
    env.set("ZUN_ASSET_ROOT", assets.str());
    zun_spec::assets::install_resource_lookup(
        [](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
          if (name != "piece/index.html") return std::nullopt;
          const std::string page = "<title>bundle</title><img src=\"logo.png\">";
          return std::vector<std::uint8_t>(page.begin(), page.end());
        });
    struct Case {
      std::string piece;
      std::string body_end;  // after the wrapper's head
    };
    for (const Case& c : std::vector<Case>{
             // The bundle's page, whose relative references stay under the element's base.
             {"piece", "/piece/index%2Ehtml\"><title>bundle</title><img src=\"logo.png\">"},
             // A page the bundle does not hold is read from the asset roots.
             {"other", "/other/index.html\"><title>other</title>"},
         }) {
      Element e;
      WebProps props = web_view(c.piece);
      props.navigation_signal = create_signal(current_owner(), std::optional<NavigationSnapshot>());
      const std::uint64_t number = resources::register_resource_handler({})->number + 1;
      e.build(props);
      const std::string url =
          "zun-resource://p" + std::to_string(number) + "/document?zun-document-id=1";
      resources::ResourceResponse page = resources::serve_resource(number, url, "GET", "");
      EXPECT_EQ(page.status, 200) << c.piece;
      EXPECT_TRUE(page.body->ends_with(c.body_end)) << *page.body;
      const std::string base = c.piece == "piece"
                                   ? "<base href=\"zun-resource://p" + std::to_string(number) + "/"
                                   : "<base href=\"file://";
      EXPECT_NE(page.body->find(base), std::string::npos) << *page.body;
    }
  });
}

TEST(WebViewElement, ThePiecesPageComesFromTheBundleFirst) {
  EXPECT_EQ(
      zun::testing::run_child("WebViewBundleInChild.ThePiecesPageComesFromTheBundleFirst", {}), 0);
}

TEST(WebViewElement, APageSourceChangeLoadsTheLocationOrThePageText) {
  on_fresh_thread([] {
    Element e;
    Signal<std::optional<PageSource>> source =
        create_signal(current_owner(), std::optional<PageSource>());
    auto host = std::make_shared<testing::RecordingHost>();
    WebProps props = blank();
    props.page_source = follow(source);
    props.surface_host = host;
    e.build(props);
    source.set(PageSource(std::string("https://example.org/a")));
    zun_reactive::flush_effects();
    source.set(PageSource(HtmlContent{"<p>x</p>", "https://example.org/", std::nullopt}));
    zun_reactive::flush_effects();
    std::vector<ViewCommand> host_commands = host->commands;
    ASSERT_EQ(tags(host_commands), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(std::get<vc::Load>(host_commands[0]).url, "https://example.org/a");
    // A surface host is given the wrapped text itself, at its base with the document id.
    EXPECT_EQ(std::get<vc::LoadPage>(host_commands[1]).page,
              (PageRecord{"<!doctype html><p>x</p>", "https://example.org/?zun-document-id=2"}));
  });
}

TEST(WebViewElement, ThePageSignalsNameTheViewUntilTheElementGoes) {
  on_fresh_thread([] {
    Element e;
    WebSignals signals = new_web_signals(current_owner());
    EXPECT_EQ(signals.status.get(), ViewStatus::NoView);
    EXPECT_EQ(signals.view_key.get(), std::nullopt);
    WebProps props = blank();
    props.set_signals(signals);
    props.javascript_markup = false;
    NodeId view = e.build(props);
    EXPECT_EQ(signals.view_key.get(), std::optional<NodeId>(view));
    EXPECT_EQ(signals.status.get(), ViewStatus::Live);
    EXPECT_FALSE(signals.javascript_markup.get());

    zun_reactive::dispose_owner(e.scope);
    zun_core::tree::run_deferred();
    EXPECT_EQ(signals.view_key.get(), std::nullopt);
    EXPECT_FALSE(e.h.ops.is_live(view));
  });
}

TEST(WebViewElement, ASurfaceHostDrawsTheViewOnACanvasAndTakesItsCommands) {
  on_fresh_thread([] {
    Element e;
    auto host = std::make_shared<testing::RecordingHost>();
    Signal<double> zoom = create_signal(current_owner(), 1.0);
    WebProps props = blank();
    props.surface_host = host;
    props.zoom = follow(zoom);
    NodeId view = e.build(props);
    EXPECT_EQ(e.h.node(view).kind, kCanvasKind);
    ASSERT_EQ(host->built.size(), 1u);
    EXPECT_EQ(host->built[0], std::make_pair(e.h.root(), view));

    zoom.set(3.0);
    zun_reactive::flush_effects();
    EXPECT_TRUE(posted(e.h).empty());
    EXPECT_EQ(tags(host->commands), std::vector<std::size_t>{9});

    // The canvas evaluator answers for canvas-hosted views only.
    std::vector<std::string> answers;
    auto ask = [&](NodeId node) {
      zun_core::pieces::dispatch_piece_command(node, kEvalCommand, "1",
                                               [&](zun_core::pieces::CommandResult r) {
                                                 answers.push_back(r.ok() ? r.value() : r.error());
                                               });
    };
    ask(view);
    NodeId other = e.h.add(e.h.root(), std::string(kCanvasKind), "canvas");
    ask(other);
    EXPECT_EQ(answers, (std::vector<std::string>{std::string(kEvaluationUnsupported)}));
    ASSERT_EQ(tags(host->commands), (std::vector<std::size_t>{9, 7}));
    complete_evaluation(std::get<vc::Evaluate>(host->commands[1]).id,
                        "1\x1F"
                        "5");
    EXPECT_EQ(answers.back(), "5");
  });
}

TEST(WebViewElement, PrivateBrowsingWithoutAHostThatCanKeepNothingRefusesEveryCommand) {
  on_fresh_thread([] {
    Element e;
    auto host = std::make_shared<testing::RecordingHost>();
    host->private_browsing = false;
    Signal<std::uint64_t> back = create_signal(current_owner(), std::uint64_t{0});
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.surface_host = host;
    props.private_browsing = true;
    props.go_back = follow(back);
    props.set_signals(signals);
    NodeId view = e.build(props);
    EXPECT_EQ(signals.status.get(), ViewStatus::Refused);
    EXPECT_TRUE(refuses_evaluation(view));
    back.set(1);
    zun_reactive::flush_effects();
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    EXPECT_TRUE(host->commands.empty());
    zun_reactive::dispose_owner(e.scope);
    EXPECT_FALSE(refuses_evaluation(view));
  });
}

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

    e.send(message_notice({7, {"echo", "hi", "", false}}));
    e.send(message_notice({8, {"unknown", "x", "", false}}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].payload, "hi");
    std::vector<ViewCommand> replies = posted(e.h);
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
    EXPECT_EQ(posted(e.h).size(), 2u);
  });
}

TEST(WebViewElement, ThePageChannelInstallsOnEachLoadAndHearsThePagesWake) {
  on_fresh_thread([] {
    Element e;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.set_signals(signals);
    PageChannel ch = channel::new_channel();
    props.channel = ch;
    e.build(props);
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
    EXPECT_NE(install.script.find("(1,[],'__zunChannelSignal')"), std::string::npos);
    EXPECT_EQ(channel::ready_generation(ch), std::nullopt);
    complete_evaluation(install.id, "1\x1Ftrue");
    zun_core::testing::run_posted();
    EXPECT_EQ(channel::ready_generation(ch), std::optional<std::uint64_t>(1));
    // The install asks for a first exchange; the page has nothing to say.
    vc::Evaluate first = last_script();
    EXPECT_NE(first.id, install.id);
    complete_evaluation(first.id, "1\x1F{}");
    zun_core::testing::run_posted();

    // The page's wake is answered and starts an exchange; other names still go to handlers.
    e.h.backend->clear();
    e.send(message_notice({9, {std::string(channel::kWakeMessage), "", "", false}}));
    std::vector<ViewCommand> sent = posted(e.h);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(sent[0]).serial, 9u);
    EXPECT_EQ(std::get<vc::ReplyToScriptMessage>(sent[0]).value, std::nullopt);
    vc::Evaluate exchange = std::get<vc::Evaluate>(sent[1]);
    EXPECT_NE(exchange.script.find(js_string_literal("window.zunChannel.exchange(1,null)")),
              std::string::npos);
    complete_evaluation(exchange.id, "1\x1F{}");
    zun_core::testing::run_posted();

    // A new load installs a new generation; the element going away resets the channel.
    e.send({"file:///y.html", std::string(kUrlEvent), kUrlCode});
    complete_evaluation(last_script().id, "1\x1Ftrue");
    zun_core::testing::run_posted();
    EXPECT_EQ(channel::ready_generation(ch), std::optional<std::uint64_t>(2));
    zun_reactive::dispose_owner(e.scope);
    EXPECT_EQ(channel::ready_generation(ch), std::nullopt);
  });
}

// --- the routing of the view's other reports ---

template <class... A>
auto recorder(std::vector<std::string>& seen, std::string tag) {
  return std::make_shared<std::function<void(const A&...)>>(
      [&seen, tag](const A&...) { seen.push_back(tag); });
}

TEST(WebViewElement, NavigationRequestsGoToTheHandlerForTheirKindOrToTheSystem) {
  using D = std::optional<LinkDecision>;
  struct Case {
    std::string url;
    D other;  // none: no handler
    D web;
    bool opened;  // handed to the system
    bool loaded;  // loaded in the view
  };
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
      const std::uint64_t serial = navigation.get()->serial;
      e.send({c.url, std::string(kLinkEvent), kLinkCode});
      SCOPED_TRACE(c.url);
      EXPECT_EQ(e.h.backend->texts("open_uri"),
                c.opened ? std::vector<std::string>{"open_uri(" + c.url + ")"}
                         : std::vector<std::string>{});
      std::vector<ViewCommand> sent = posted(e.h);
      if (c.loaded) {
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::get<vc::Load>(sent[0]).url, c.url);
        EXPECT_EQ(navigation.get()->serial, serial + 1);
        EXPECT_TRUE(navigation.get()->loading);
      } else {
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(navigation.get()->serial, serial);
      }
      EXPECT_LE(asked.size(), 1u);
    });
  }
}

TEST(WebViewElement, StateReportsReachTheirSignalAtMostOncePer16Ms) {
  on_fresh_thread([] {
    Element e;
    PageStateSignal state = create_signal(current_owner(), std::optional<PageState>());
    PageValuesSignal values =
        create_signal(current_owner(), std::optional<std::vector<std::string>>());
    int writes = 0;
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
    writes = 0;
    auto report = [&](int i) {
      e.send({format_page_state({true, false, false, i / 20.0, "file:///y.html", "T"}),
              std::string(kStateEvent), kStateCode});
    };
    for (int i = 1; i <= 20; ++i)
      report(i);
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 0);
    const std::vector<std::uint32_t> delays = zun_core::testing::delayed_pending();
    EXPECT_EQ(std::count(delays.begin(), delays.end(), 16u), 1);
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 1);
    ASSERT_TRUE(state.get());
    EXPECT_EQ(state.get()->progress, 1.0);
    EXPECT_EQ(heard.size(), 1u);

    // The same state again is no news; a report after the pause starts a new one.
    report(20);
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 1);
    report(3);
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    zun_reactive::flush_effects();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(state.get()->progress, 0.15);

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
          dispatching = dispatching_view();
        });
    props.on_rules_error = std::make_shared<std::function<void(const ContentRulesError&)>>(
        [&](const ContentRulesError& r) { seen.push_back("rules " + r.id); });
    props.on_media =
        std::make_shared<std::function<Answer(const MediaRequest&)>>([&](const MediaRequest& r) {
          seen.push_back("media " + r.origin);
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
    const std::uint64_t generation = channel::generation(ch);

    e.send(new_tab_notice({"https://t.example/", true}));
    // The handler ran while its element's report was dispatched, and only then.
    EXPECT_EQ(dispatching, std::optional<NodeId>(e.view));
    EXPECT_EQ(dispatching_view(), std::nullopt);
    e.send(rules_notice({"ads", "bad rule"}));
    e.send({R"({"id":4,"origin":"https://m.example","camera":true,"microphone":false})",
            std::string(kMediaEvent), kMediaCode});
    e.send({format_page_state({false, false, false, 1.0, "https://d.example/", ""}),
            std::string(kStateEvent), kStateCode});
    e.send({R"({"id":"look","url":"https://l.example/","document":"https://d.example/"})",
            std::string(kContextMenuEvent), kContextMenuCode});
    // An item activated for a page that is no longer shown is dropped.
    e.send({R"({"id":"stale","url":"https://l.example/","document":"https://old.example/"})",
            std::string(kContextMenuEvent), kContextMenuCode});
    e.send({R"({"kind":"load-error","url":"u","error":"offline"})", std::string(kNoticeEvent),
            kNoticeCode});
    EXPECT_EQ(channel::generation(ch), generation);
    e.send({R"(["renderer-gone",true])", std::string(kNoticeEvent), kNoticeCode});
    EXPECT_EQ(seen, (std::vector<std::string>{"tab https://t.example/", "rules ads",
                                              "media https://m.example", "menu look", "notice",
                                              "notice"}));
    // The renderer going away resets the channel and is published as a navigation event.
    EXPECT_EQ(channel::generation(ch), generation + 1);
    EXPECT_EQ(navigation.get()->event, NavigationEvent(navigation_event::RendererGone{true}));
    std::vector<ViewCommand> sent = posted(e.h);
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
    e.send({R"({"kind":"renderer-gone","crashed":1})", std::string(kNoticeEvent), kNoticeCode});
    EXPECT_TRUE(seen.empty());
  });
}

TEST(WebViewElement, PromptsGoToTheirHandlerOrAreRefused) {
  on_fresh_thread([] {
    Element e;
    std::vector<std::string> seen;
    WebProps props = blank();
    props.prompts.files =
        std::make_shared<std::function<void(const PromptReport::Files&, PromptResponder)>>(
            [&](const PromptReport::Files& f, PromptResponder r) {
              seen.push_back("files " + std::to_string(f.id));
              r.answer(Answer{true, {}, {}, {}, {"/tmp/a"}, {}});
              r.answer(Answer{});  // once only
            });
    props.prompts.download = std::make_shared<
        std::function<void(const PromptReport::Download&, std::string, PromptResponder)>>(
        [&](const PromptReport::Download&, std::string name, PromptResponder) {
          seen.push_back("download " + name);  // unanswered
        });
    e.build(props);
    e.send(prompt_report(PromptReport{PromptReport::Files{3, {"image/png"}, false}}));
    e.send(prompt_report(PromptReport{PromptReport::Auth{5, "h", "r", false, 0}}));
    e.send(prompt_report(PromptReport{PromptReport::Download{6, "u", "../x/a?.txt", "", -1}}));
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
    ASSERT_TRUE(present::set_dialog_mode(present::DialogAnswerMode::kScripted).ok());
    e.build(blank());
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
    const present::PresentSpec first = shown();
    const auto* confirm = std::get_if<present::Alert>(&first.kind);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->message, "Leave?");
    EXPECT_EQ(confirm->buttons.size(), 2u);
    EXPECT_EQ(answered(1, present::Button{1}), R"({"ok":false})");
    e.send(prompt_report(PromptReport{Dialog{2, DialogKind::Prompt, "Name?", "zun", "u"}}));
    const present::PresentSpec second = shown();
    const auto* prompt = std::get_if<present::TextPrompt>(&second.kind);
    ASSERT_NE(prompt, nullptr);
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
    ASSERT_EQ(chooser->filters.size(), 1u);
    EXPECT_EQ(chooser->filters[0].label, "png, md");
    EXPECT_EQ(chooser->filters[0].patterns, (std::vector<std::string>{"*.png", "*.md"}));
    EXPECT_EQ(answered(4, std::vector<std::string>{}), R"({"ok":true})");
  });
}

TEST(PagePrompts, AcceptListsBecomeExtensionFiltersOrNone) {
  using V = std::vector<std::string>;
  EXPECT_EQ(accept_filters(".PNG, image/jpeg"), (V{"png", "jpg", "jpeg"}));
  EXPECT_EQ(accept_filters("image/*,.png"),
            (V{"png", "jpg", "jpeg", "gif", "webp", "heic", "bmp", "svg"}));
  EXPECT_EQ(accept_filters(" ,text/plain,, .md"), (V{"txt", "md"}));
  EXPECT_EQ(accept_filters(".exe"), V{});
  EXPECT_EQ(accept_filters("image/png,image/tiff"), V{});
  EXPECT_EQ(accept_filters(""), V{});
}

TEST(PagePrompts, DownloadNamesAreCleaned) {
  EXPECT_EQ(download_file_name("../a/b\\c:d?.txt", "download"), "cd.txt");
  EXPECT_EQ(download_file_name(" . . ", "download"), "download");
  EXPECT_EQ(download_file_name("r\xC3\xA9sum\xC3\xA9 <1>.pdf", "download"),
            "r\xC3\xA9sum\xC3\xA9 1.pdf");
  EXPECT_EQ(download_file_name("a\x01\xC2\x85"
                               "b|\"*.",
                               "x"),
            "ab");
  EXPECT_EQ(download_file_name("\xC4\xBA.txt", "x"), "\xC4\xBA.txt");  // U+013A is no ':'
}

// --- script evaluation against an element ---

int wakes = 0;
void count_wake(std::uint64_t) {
  ++wakes;
}

std::vector<vc::Evaluate> evaluations(const TreeHarness& h) {
  std::vector<vc::Evaluate> out;
  for (const ViewCommand& c : posted(h))
    if (const auto* e = std::get_if<vc::Evaluate>(&c)) out.push_back(*e);
  return out;
}

TEST(WebViewEvaluation, AFutureSendsOnItsFirstPollAndRetriesARefusedEvalOnce) {
  on_fresh_thread([] {
    Element e;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.set_signals(signals);
    e.build(props);
    zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
    wakes = 0;

    ScriptEvaluation sum = evaluate(signals, "1 + 1");
    EXPECT_TRUE(posted(e.h).empty());
    EXPECT_EQ(sum.poll(cx), std::nullopt);
    std::vector<vc::Evaluate> sent = evaluations(e.h);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, sum.id());
    EXPECT_EQ(sent[0].script, wrap_eval_script("1 + 1"));
    EXPECT_FALSE(sent[0].raw);

    // The page forbids eval: the raw script goes once more under the same id.
    complete_evaluation(sum.id(),
                        "0\x1FZunEvalRefused\x1F"
                        "EvalError: refused");
    sent = evaluations(e.h);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].id, sum.id());
    EXPECT_EQ(sent[1].script, "1 + 1");
    EXPECT_TRUE(sent[1].raw);
    EXPECT_EQ(sum.poll(cx), std::nullopt);
    EXPECT_EQ(wakes, 0);
    complete_evaluation(sum.id(),
                        "1\x1F"
                        "2");
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(sum.poll(cx), std::optional<EvalResult>(zun::Ok(std::string("2"))));

    // Without a raw copy there is no retry: the refusal is an EvalError.
    ScriptEvaluation guarded = evaluate_prepared(signals, "posted", std::nullopt);
    EXPECT_EQ(guarded.poll(cx), std::nullopt);
    complete_evaluation(guarded.id(), "0\x1FZunEvalRefused\x1Fno");
    EXPECT_EQ(guarded.poll(cx),
              std::optional<EvalResult>(zun::Err(ScriptError::script("EvalError", "no"))));
    EXPECT_EQ(evaluations(e.h).size(), 3u);

    // A dropped evaluation is forgotten: its late reply finds nothing.
    std::uint64_t dropped = 0;
    {
      ScriptEvaluation gone = evaluate(signals, "x");
      EXPECT_EQ(gone.poll(cx), std::nullopt);
      dropped = gone.id();
    }
    complete_evaluation(dropped, "0\x1FZunEvalRefused\x1Fno");
    EXPECT_EQ(evaluations(e.h).size(), 4u);  // no retry either
  });
}

TEST(WebViewEvaluation, CallbacksAnswerTextsAndEveryWaiterHearsWhenTheViewGoes) {
  on_fresh_thread([] {
    Element e;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.set_signals(signals);
    NodeId view = e.build(props);
    zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
    std::vector<std::string> answers;
    auto answer = [&](zun_core::pieces::CommandResult r) {
      answers.push_back(r.ok() ? "ok:" + r.value() : "err:" + r.error());
    };

    evaluate_with_callback(view, "'a'", answer);
    evaluate_with_callback(view, "b", answer);
    std::vector<vc::Evaluate> sent = evaluations(e.h);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].script, wrap_eval_script("'a'"));
    complete_evaluation(sent[0].id, "1\x1F\"a\"");
    complete_evaluation(sent[1].id,
                        "0\x1FReferenceError\x1F"
                        "b is not defined");
    complete_evaluation(sent[1].id,
                        "1\x1F"
                        "1");  // answered already: nothing
    EXPECT_EQ(answers,
              (std::vector<std::string>{"ok:\"a\"", "err:ReferenceError: b is not defined"}));

    evaluate_with_callback(view, "c", answer);
    ScriptEvaluation pending = evaluate(signals, "d");
    EXPECT_EQ(pending.poll(cx), std::nullopt);
    zun_reactive::dispose_owner(e.scope);
    EXPECT_EQ(answers.back(), "err:the web view is gone");
    EXPECT_EQ(pending.poll(cx), std::optional<EvalResult>(zun::Err(ScriptError::gone())));
    // A new evaluation of signals that name no view is gone at once.
    ScriptEvaluation late = evaluate(signals, "e");
    EXPECT_EQ(late.poll(cx), std::optional<EvalResult>(zun::Err(ScriptError::gone())));
  });
}

TEST(WebViewEvaluation, ARefusedElementAnswersUnsupported) {
  on_fresh_thread([] {
    Element e;
    auto host = std::make_shared<testing::RecordingHost>();
    host->private_browsing = false;
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.surface_host = host;
    props.private_browsing = true;
    props.set_signals(signals);
    NodeId view = e.build(props);
    zun_reactive::TaskContext cx{zun_reactive::Waker(1, &count_wake)};
    ScriptEvaluation refused = evaluate(signals, "1");
    EXPECT_EQ(refused.poll(cx), std::optional<EvalResult>(zun::Err(ScriptError::unsupported())));
    std::vector<std::string> answers;
    evaluate_with_callback(
        view, "1", [&](zun_core::pieces::CommandResult r) { answers.push_back(r.error()); });
    EXPECT_EQ(answers, std::vector<std::string>{std::string(kEvaluationUnsupported)});
    EXPECT_TRUE(host->commands.empty());
  });
}

TEST(PageStateText, FieldsJoinedByTheUnitSeparator) {
  const PageState finished{false, false, false, 1.0, "file:///x.html", "T"};
  EXPECT_EQ(format_page_state(finished),
            "000\x1F"
            "1.00\x1F"
            "file:///x.html\x1FT");
  const PageState loading{true, true, false, 0.333, "https://a/", ""};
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
}  // namespace zun_piece_webview
