// The web view element over the recording fake backend: its props and inputs, the commands its
// effects post, the pages it serves, its page signals, surface hosts and private browsing.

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
#include <zun_core/pieces.hpp>
#include <zun_piece_webview/browsing.hpp>
#include <zun_piece_webview/evaluation.hpp>
#include <zun_piece_webview/web_view.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_spec/assets.hpp>

#include "recording_host.hpp"
#include "web_view_element_fixture.hpp"

namespace zun_piece_webview::testing {
namespace {

using zun_reactive::Signal;

// Turns a signal into a closure input. The signal is read on each call and not when the input is
// made, so an effect that reads the input follows later changes.
template <class T>
WebInput<T> follow(Signal<T> signal) {
  return WebInput<T>([signal] { return signal.get(); });
}

TEST(WebViewElement, AnInputIsAConstantOrAClosure) {
  EXPECT_TRUE(WebInput<bool>(true).read());
  // A captureless closure converts to bool as well; it is still called.
  EXPECT_FALSE(WebInput<bool>([] { return false; }).read());
  // The counter shows that nothing is cached: read calls the closure once and gives "1", and
  // current calls it again and gives "2".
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
    // All slashes at both ends go and those inside stay, so "//a/b//" becomes "a/b" and a name of
    // slashes alone becomes empty. The page is index.html in each case.
    for (const auto& [given, stored] : cases) {
      WebProps props = web_view(given);
      EXPECT_EQ(props.piece_name, stored) << given;
      EXPECT_EQ(props.page, "index.html");
    }
  });
}

TEST(WebViewElement, GeneratedIdsNameTheDeclarationPlace) {
  on_fresh_thread([] {
    // The fixed value pins how file, line and column are turned into an id. A change in that
    // derivation changes the ids of existing elements and fails here.
    EXPECT_EQ(generated_element_id("src/app.cpp", 10, 5), "zun-32703005092364d4");
    // Both turns of the loop call web_view from the same place in the source, so the ids are
    // equal. The call after the loop stands elsewhere and gets another id.
    std::vector<std::string> same_place;
    for (int i = 0; i < 2; ++i)
      same_place.push_back(web_view("p").element_id);
    const std::string elsewhere = web_view("p").element_id;
    EXPECT_EQ(same_place[0], same_place[1]);
    EXPECT_NE(same_place[0], elsewhere);
    // Four characters for "zun-" and sixteen for the part that tells places apart.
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
    // The record has not been cleared since the element was made, so it being empty covers the
    // whole build: the page source given above is not sent again as a command.
    EXPECT_TRUE(posted(e.h).empty());
  });
}

// Each input is a signal of its own, so a case shows which single command a change leads to. The
// expected numbers are the tags of the posted commands.
TEST(WebViewElement, EveryChangeOfAnInputPostsOneCommandAndAnUnchangedOneNothing) {
  on_fresh_thread([] {
    Element e;
    auto owner = current_owner();
    // For the five navigation actions the value is a counter, and it is the change that triggers
    // the command. The starting zero triggers nothing.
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
    // The rows share the signals and depend on their order: "markup set to its value" posts
    // nothing because the row before it has already set false, and the empty target is a real
    // change because the row before it set an address.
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
           // Both values are set before the effects are flushed, so the effect runs once and posts
           // one command for the two bumps.
           back.set(2);
           back.set(3);
         },
         {2}},
    };
    for (const Case& c : cases) {
      // Cleared before the change, so that the commands compared below belong to this row alone.
      e.h.backend->clear();
      c.change();
      zun_reactive::flush_effects();
      EXPECT_EQ(tags(posted(e.h)), c.tags) << c.what;
    }
    e.h.backend->clear();
    // The table checks tags alone. This step also checks that the command carries the new value.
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
    // Has to be set before the element is built, so that the piece's page is found in the scratch
    // folder.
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
    // The wrapper puts the doctype, the character set and a base address ahead of the page's own
    // text. With the base pointing to the page on disk, relative references resolve next to it.
    EXPECT_TRUE(
        page.body->starts_with(R"(<!doctype html><meta charset="utf-8"><base href="file://)"))
        << *page.body;
    EXPECT_TRUE(page.body->ends_with("/piece/index.html\"><title>I</title>")) << *page.body;
    EXPECT_EQ(navigation.get()->serial, 1u);

    // New page text becomes document 2 at the same element address, and the view is told to load
    // it. Document 1 then answers 410, gone, so an old address no longer yields a page.
    source.set(PageSource(HtmlContent{"<p>x</p>", "https://example.org/", std::nullopt}));
    zun_reactive::flush_effects();
    std::vector<ViewCommand> commands = posted(e.h);
    ASSERT_EQ(tags(commands), (std::vector<std::size_t>{0}));
    EXPECT_EQ(std::get<vc::Load>(commands[0]).url, base + "document?zun-document-id=2");
    EXPECT_EQ(resources::serve_resource(number, first, "GET", "").status, 410);
    // The build counted as navigation 1, so the new source makes it 2.
    EXPECT_EQ(navigation.get()->serial, 2u);
    EXPECT_TRUE(navigation.get()->loading);
  });
}

// An installed program has no page files on disk: the registered resource bundle holds its
// pages, and is asked before the asset roots. The lookup is installed once per process, hence a
// process of its own.
using WebViewBundleInChild = zun::testing::ChildProcessTest;
// Run through the test further down, which starts it by its full name in a child process. The
// lookup installed here therefore does not reach the other tests.
TEST_F(WebViewBundleInChild, ThePiecesPageComesFromTheBundleFirst) {
  on_fresh_thread([] {
    zun::testing::ScratchDir assets;
    assets.file("piece/index.html", "<title>disk</title>");
    assets.file("other/index.html", "<title>other</title>");
    zun::testing::ScopedEnv env;
    env.set("ZUN_ASSET_ROOT", assets.str());
    // Installed before the first element is built. It knows one name, and an empty result for any
    // other name lets the search go on to the asset roots.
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
    // The piece folder exists on disk as well, with the title "disk", so seeing "bundle" proves
    // the order of the search. In the bundle's address the dot of index.html is written as %2E.
    for (const Case& c : std::vector<Case>{
             // The bundle's page, whose relative references stay under the element's base.
             {"piece", "/piece/index%2Ehtml\"><title>bundle</title><img src=\"logo.png\">"},
             // A page the bundle does not hold is read from the asset roots.
             {"other", "/other/index.html\"><title>other</title>"},
         }) {
      Element e;
      WebProps props = web_view(c.piece);
      props.navigation_signal = create_signal(current_owner(), std::optional<NavigationSnapshot>());
      // Worked out again in each round, because the probe and the element of the round before have
      // both used up a number.
      const std::uint64_t number = resources::register_resource_handler({})->number + 1;
      e.build(props);
      const std::string url =
          "zun-resource://p" + std::to_string(number) + "/document?zun-document-id=1";
      resources::ResourceResponse page = resources::serve_resource(number, url, "GET", "");
      EXPECT_EQ(page.status, 200) << c.piece;
      EXPECT_TRUE(page.body->ends_with(c.body_end)) << *page.body;
      // The base differs by origin: a bundled page has no folder on disk, so its base is the
      // element's own address, while a page from the asset roots keeps a file address.
      const std::string base = c.piece == "piece"
                                   ? "<base href=\"zun-resource://p" + std::to_string(number) + "/"
                                   : "<base href=\"file://";
      EXPECT_NE(page.body->find(base), std::string::npos) << *page.body;
    }
  });
}

// The name below is plain text that the compiler does not check, so it must follow any renaming of
// the child test or its suite.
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
    // A location goes to the host as Load, tag 0, and page text as LoadPage, tag 1.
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
    // Building fills in the signals, which start as NoView with no key. The markup setting from
    // the props shows up in its signal too.
    NodeId view = e.build(props);
    EXPECT_EQ(signals.view_key.get(), std::optional<NodeId>(view));
    EXPECT_EQ(signals.status.get(), ViewStatus::Live);
    EXPECT_FALSE(signals.javascript_markup.get());

    zun_reactive::dispose_owner(e.scope);
    // Deferred tree work is run before the checks, so that the signal and the node are both seen
    // in their final state.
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
    // The host is told of the new view once, with its parent first and the view second.
    EXPECT_EQ(host->built[0], std::make_pair(e.h.root(), view));

    zoom.set(3.0);
    zun_reactive::flush_effects();
    // With a host set, the zoom command goes to the host and the backend gets nothing.
    EXPECT_TRUE(posted(e.h).empty());
    EXPECT_EQ(tags(host->commands), std::vector<std::size_t>{9});

    // The canvas evaluator answers for canvas-hosted views only.
    std::vector<std::string> answers;
    // Value and error land in the same list, so the order of the answers shows as well.
    auto ask = [&](NodeId node) {
      zun_core::pieces::dispatch_piece_command(node, kEvalCommand, "1",
                                               [&](zun_core::pieces::CommandResult r) {
                                                 answers.push_back(r.ok() ? r.value() : r.error());
                                               });
    };
    ask(view);
    // A canvas of the same kind that no web view owns. The evaluator is reached through the kind,
    // so it has to tell the two apart by node.
    NodeId other = e.h.add(e.h.root(), std::string(kCanvasKind), "canvas");
    ask(other);
    // The view was asked first, but its answer waits for the script's result. The plain canvas is
    // refused at once, so its error is the single entry so far.
    EXPECT_EQ(answers, (std::vector<std::string>{std::string(kEvaluationUnsupported)}));
    // One zoom and one evaluation: the question to the plain canvas never reached the host.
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
    // The host reports that it cannot browse privately. Together with the private_browsing prop
    // below this leads to the refusal.
    host->private_browsing = false;
    Signal<std::uint64_t> back = create_signal(current_owner(), std::uint64_t{0});
    WebSignals signals = new_web_signals(current_owner());
    WebProps props = blank();
    props.surface_host = host;
    props.private_browsing = true;
    props.go_back = follow(back);
    props.set_signals(signals);
    // The build still returns a view. The refusal shows in the status and in refuses_evaluation,
    // which is asked by node.
    NodeId view = e.build(props);
    EXPECT_EQ(signals.status.get(), ViewStatus::Refused);
    EXPECT_TRUE(refuses_evaluation(view));
    back.set(1);
    zun_reactive::flush_effects();
    // Effects, delayed work and posted work are all run, so that a command put off to a later turn
    // would show up in the host's list too.
    zun_core::testing::run_delayed();
    zun_core::testing::run_posted();
    EXPECT_TRUE(host->commands.empty());
    zun_reactive::dispose_owner(e.scope);
    // The refusal is recorded per view and goes away with the element, so no entry is left behind
    // for that node.
    EXPECT_FALSE(refuses_evaluation(view));
  });
}

}  // namespace
}  // namespace zun_piece_webview::testing
