// Navigation: route texts, the current route and its reports, matching of requested routes, back
// navigation with the tree's back availability, and launch and deep links.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun/text.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_spec/urls.hpp>

namespace zun_core::nav {
namespace {

using testing::on_fresh_thread;
using zun::log::Level;
using Texts = std::vector<std::string>;

// --- route texts ---

TEST(RouteText, Parsing) {
  // Splitting comes before decoding, so an escaped separator stays part of its text:
  // "a%3Fb?k%3D=v%26w" gives the segment "a?b" and the key "k=" with the value "v&w". The first
  // '?' ends the path and the first '=' ends a key, which is why "a?b=c=d?e" keeps "c=d?e" as one
  // value. Empty segments and empty pieces between '&' are dropped, but an empty key or value next
  // to '=' is kept.
  const std::pair<std::string, ParsedRoute> cases[] = {
      {"/settings//a%2Fb/?x=1&&y", {{"settings", "a/b"}, {{"x", "1"}, {"y", ""}}}},
      {"a?b=c=d?e", {{"a"}, {{"b", "c=d?e"}}}},
      {"", {}},
      {"/", {}},
      {"?", {}},
      {"a%3Fb?k%3D=v%26w", {{"a?b"}, {{"k=", "v&w"}}}},
      {"x?=v&k=", {{"x"}, {{"", "v"}, {"k", ""}}}},
  };
  for (const auto& [route, parsed] : cases)
    EXPECT_EQ(parse_route(route), parsed) << route;
}

TEST(RouteText, PercentDecoding) {
  // Escapes turn into bytes first and the bytes are then checked as UTF-8, so three escapes can
  // make one euro sign. A '%' without two hex digits after it stays as text and scanning goes on
  // right behind it: in "%%41" the first '%' is literal and "%41" still becomes "A".
  const std::pair<std::string, std::string> cases[] = {
      {"%41", "A"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%E2%82%AC!", "\xE2\x82\xAC!"},
      {"%ff", "\xEF\xBF\xBD"},
      {"%", "%"},
      {"a%4", "a%4"},
      {"%zz", "%zz"},
      {"%4g%41", "%4gA"},
      {"%%41", "%A"},
      {"%2", "%2"},
      // One replacement per invalid sequence: a cut-off euro sign, then a lone continuation.
      {"%e2%82x%80", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"%ed%a0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is no character
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [text, decoded] : cases)
    EXPECT_EQ(percent_decode(text), decoded) << text;
}

TEST(RouteText, StrictPercentDecodingRefusesWhatIsNotUtf8) {
  // The strict form is just as lenient with malformed escapes, so the trailing '%' survives, but
  // bytes that are not UTF-8 refuse the whole text instead of being replaced. The zero byte is
  // valid UTF-8; its expected value is built by count and character because a "\0" literal would
  // make an empty string.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a%2F..%2Fb", "a/../b"},
      {"%e2%82%ac%", "\xE2\x82\xAC%"},
      {"%00", std::string(1, '\0')},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
      {"%ff", std::nullopt},
      {"%e2%82", std::nullopt},
      {"%ed%a0%80", std::nullopt},
      {"\xC3", std::nullopt},  // raw bytes are checked as well
  };
  for (const auto& [text, decoded] : cases)
    EXPECT_EQ(percent_decode_strict(text), decoded) << text;
}

TEST(RouteText, BuildingAndRoundTrips) {
  // Separators and '%' are escaped, while spaces and non-ASCII bytes pass through raw, so built
  // routes stay readable.
  EXPECT_EQ(build_route({"a b", "x/y"}, {}), "a b/x%2Fy");
  EXPECT_EQ(build_route({"a b", "x/y"}, {{"q", "1=2"}}), "a b/x%2Fy?q=1%3D2");
  EXPECT_EQ(build_route({"\xC3\xA9t\xC3\xA9"}, {{"a&b", "%"}, {"", ""}}),
            "\xC3\xA9t\xC3\xA9?a%26b=%25&=");
  EXPECT_EQ(build_route({}, {}), "");
  // Parameters without segments start directly with '?', a form the parser reads back as an empty
  // path.
  EXPECT_EQ(build_route({}, {{"k", "v"}}), "?k=v");
  EXPECT_EQ(percent_encode("%&/=? x"), "%25%26%2F%3D%3F x");
  // '%' itself has to be escaped for this to hold: "%41%" is encoded as "%2541%25" and comes back
  // unchanged, whereas left as it is it would decode to "A%".
  for (std::string text : {"", "plain", "100%", "a/b?c=d&e", "%41%", "\xE2\x82\xAC %2F"})
    EXPECT_EQ(percent_decode(percent_encode(text)), text) << text;
  // Each name here contains a character that would split the route if it were written raw. An
  // empty segment could not make this round trip, since the parser drops empty segments.
  const ParsedRoute route{{"a/b", "c?d", "%"}, {{"k=1", "v&2"}, {"?", "/"}}};
  EXPECT_EQ(parse_route(build_route(route.segments, route.params)), route);
}

// --- test stacks ---

// A route stack that records every call in a shared log ("outer.show_root()") and keeps a path.
struct TestStack {
  // All stacks of one test append to the same list, so a comparison checks the order of calls
  // across stacks and not just within one.
  std::shared_ptr<Texts> log;
  std::string label;
  // The text a route's segment is matched against; make_stack falls back to the label when none is
  // given.
  std::string name;
  // Copied into the record when the stack is made, so a later change here does not reach the
  // record. precedence, active, name and path are read through callbacks and may be changed at any
  // time.
  std::uint64_t depth = 0;
  std::uint64_t precedence = 0;
  bool active = true;
  // Whether show_root with the empty text (the initial root) is accepted.
  bool takes_initial = true;
  // Which root destinations and pushed segments it accepts; back pops a pushed level.
  std::function<bool(const std::string&)> takes_root = [](const std::string&) { return false; };
  // By default a stack accepts pushed segments but refuses root destinations, so a test has to opt
  // in before a stack can match a route's first segment by destination.
  std::function<bool(const std::string&)> takes_push = [](const std::string&) { return true; };
  std::vector<std::string> path;
  std::shared_ptr<RouteStack> record;
  std::uint64_t id = 0;

  // Callbacks call this before they decide, so the log also shows offers that were refused.
  void note(const std::string& call) { log->push_back(label + "." + call); }
};

using StackRef = std::shared_ptr<TestStack>;

// Builds a stack without registering it. Tests that need their callbacks in place during
// registration use this directly, because registering can already push pending segments.
StackRef make_stack(const std::shared_ptr<Texts>& log, std::string label, std::uint64_t depth,
                    std::string name = "") {
  auto s = std::make_shared<TestStack>();
  s->log = log;
  s->label = std::move(label);
  s->name = name.empty() ? s->label : std::move(name);
  s->depth = depth;
  auto record = std::make_shared<RouteStack>();
  // The callbacks hold a plain pointer because the test stack owns the record that owns them; a
  // shared pointer here would form a cycle and leak. The test stack therefore has to outlive every
  // call made through its record.
  TestStack* raw = s.get();
  record->show_root = [raw](const std::string& destination) {
    raw->note("show_root(" + destination + ")");
    // The empty text asks for the initial root and clears the path, while a named destination
    // becomes the path's single entry. A refusal leaves the path as it was.
    if (destination.empty()) {
      if (!raw->takes_initial) return false;
      raw->path.clear();
      return true;
    }
    if (!raw->takes_root(destination)) return false;
    raw->path = {destination};
    return true;
  };
  record->back = [raw](bool flag) {
    raw->note(flag ? "back(true)" : "back(false)");
    // The last entry is the root and cannot be popped: {"a", "b"} goes back to {"a"}, and {"a"}
    // refuses so that the next candidate is asked.
    if (raw->path.size() < 2) return false;
    raw->path.pop_back();
    return true;
  };
  record->name = [raw] { return raw->name; };
  record->push = [raw](const std::string& segment) {
    raw->note("push(" + segment + ")");
    if (!raw->takes_push(segment)) return false;
    raw->path.push_back(segment);
    return true;
  };
  record->path = [raw] { return raw->path; };
  record->precedence = [raw] { return raw->precedence; };
  record->is_active = [raw] { return raw->active; };
  record->depth = depth;
  s->record = std::move(record);
  return s;
}

// Per-test fixture that keeps its stacks alive in owned, because their records point into them
// without owning them.
struct Nav {
  std::shared_ptr<Texts> log = std::make_shared<Texts>();
  std::vector<StackRef> owned;
  Texts reports;

  // The id is stored after registration returns, so a callback that runs during registration still
  // sees 0.
  StackRef stack(std::string label, std::uint64_t depth, std::string name = "") {
    StackRef s = make_stack(log, std::move(label), depth, std::move(name));
    s->id = register_route_stack(s->record);
    owned.push_back(s);
    return s;
  }
  StackRef target(std::string label) {
    StackRef s = make_stack(log, std::move(label), 0);
    s->id = register_route_target(s->record);
    owned.push_back(s);
    return s;
  }
  // The observer captures this, so the Nav has to be alive whenever a route change is reported.
  void observe() {
    on_route_change([this](const std::string& route) { reports.push_back(route); });
  }
  // Empties the shared list in place and returns what it held. The list object itself stays the
  // same, so stacks made earlier keep logging into it.
  Texts take_log() { return std::exchange(*log, {}); }
};

// Returns a copy of the segments that no stack has taken yet, so a later change to the block does
// not alter a result already compared.
std::vector<std::string> pending() {
  return *tree::thread_block<nav::NavBlock>().pending_route_segments.read();
}

// --- the current route and its reports ---

TEST(CurrentRoute, OuterStacksFirstAndOnlyActiveOnes) {
  on_fresh_thread([] {
    Nav nav;
    // No registered stack gives no route at all, which differs from the empty text below, where
    // stacks exist but none is active.
    EXPECT_EQ(current_route(), std::nullopt);
    // Registered innermost first, so the expected order must come from depth. Stacks of equal
    // depth follow in registration order: middle's "a/b", then also_middle's "c". The slash inside
    // "a/b" appears as %2F to keep it one segment.
    StackRef inner = nav.stack("inner", 2);
    StackRef outer = nav.stack("outer", 0);
    StackRef middle = nav.stack("middle", 1);
    StackRef also_middle = nav.stack("also_middle", 1);
    nav.target("target")->path = {"never"};
    inner->active = outer->active = middle->active = also_middle->active = false;
    EXPECT_EQ(current_route(), "");  // registered, none active
    outer->active = inner->active = middle->active = also_middle->active = true;
    outer->path = {"docs"};
    middle->path = {"a/b"};
    also_middle->path = {"c"};
    inner->path = {"d", "e"};
    EXPECT_EQ(current_route(), "docs/a%2Fb/c/d/e");
    middle->active = false;
    EXPECT_EQ(current_route(), "docs/c/d/e");
    remove_route_stack(inner->id);
    // Removing an id that was not registered has no effect: the route afterwards has lost inner's
    // "d/e" and nothing more.
    remove_route_stack(12345);
    EXPECT_EQ(current_route(), "docs/c");
  });
}

TEST(CurrentRoute, TheObserverHearsOnlyOfChanges) {
  on_fresh_thread([] {
    Nav nav;
    StackRef s = nav.stack("s", 0);
    s->path = {"a"};
    // Installing the observer takes the present route as the baseline, which is why the first
    // report for "a" stays silent.
    nav.observe();  // installed while the route is "a"
    report_route_change();
    EXPECT_TRUE(nav.reports.empty());
    s->path = {"b"};
    report_route_change();
    report_route_change();
    s->path = {"a"};
    report_route_change();
    EXPECT_EQ(nav.reports, (Texts{"b", "a"}));
    remove_route_stack(s->id);  // no stack: reported as the empty text
    report_route_change();
    EXPECT_EQ(nav.reports.back(), "");
    // An empty optional removes the observer. The count stays at three ("b", "a" and ""), although
    // the returning stack changes the route again.
    on_route_change(std::nullopt);
    s->id = register_route_stack(s->record);
    report_route_change();
    EXPECT_EQ(nav.reports.size(), 3u);
  });
}

TEST(CurrentRoute, TheObserverMayReadAndApplyRoutes) {
  on_fresh_thread([] {
    Nav nav;
    StackRef s = nav.stack("s", 0);
    s->takes_root = [](const std::string&) { return true; };
    Texts seen;
    // Each entry pairs the text handed over with what current_route() returns inside the callback.
    // Applying "b" while "a" is being reported has to arrive as a second, nested report; the check
    // for "a" ends the recursion there.
    on_route_change([&](const std::string& route) {
      seen.push_back(route + "|" + current_route().value_or("none"));
      if (route == "a") apply_route("b");
    });
    apply_route("a");
    EXPECT_EQ(seen, (Texts{"a|a", "b|b"}));
  });
}

TEST(Navigation, ResetEmptiesTheRegistriesAndKeepsTheObserver) {
  on_fresh_thread([] {
    Nav nav;
    StackRef s = nav.stack("s", 0);
    s->path = {"a"};
    nav.target("t");
    auto handler = std::make_shared<BackHandler>();
    register_back_handler(handler);
    nav.observe();
    set_route_params({{"k", "v"}});
    // Holds the parameters from before the reset, so the later check can tell replacing the shared
    // value from emptying it in place.
    std::shared_ptr<const RouteParams> before = route_params();
    tree::thread_block<nav::NavBlock>().back_enabled = true;
    *tree::thread_block<nav::NavBlock>().pending_route_segments.write() = {"x"};
    reset();
    nav::NavBlock& block = tree::thread_block<nav::NavBlock>();
    EXPECT_TRUE(block.route_stacks.read()->empty());
    EXPECT_TRUE(block.route_targets.read()->empty());
    EXPECT_TRUE(block.back_handlers.read()->empty());
    EXPECT_FALSE(block.back_enabled);
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(route_params()->empty());
    EXPECT_EQ(*before, (RouteParams{{"k", "v"}}));  // a view's copy is not changed
    EXPECT_EQ(current_route(), std::nullopt);
    nav.stack("after", 0)->path = {"b"};
    report_route_change();
    // The exact list shows three things: the observer survived, reset() reported nothing itself,
    // and registering a stack with an empty path and nothing pending was silent too.
    EXPECT_EQ(nav.reports, Texts{"b"});
  });
}

// --- applying routes ---

TEST(ApplyRoute, NoOrOneSegmentGoesToActiveStacksByPrecedenceThenTargets) {
  on_fresh_thread([] {
    Nav nav;
    // Depth and precedence disagree on purpose: low is deeper but has the smaller precedence, so
    // high has to be asked first. off would lead with 3, but inactive stacks are skipped.
    StackRef low = nav.stack("low", 5);
    StackRef high = nav.stack("high", 0);
    StackRef off = nav.stack("off", 9);
    StackRef t1 = nav.target("t1");
    StackRef t2 = nav.target("t2");
    StackRef t3 = nav.target("t3");
    low->precedence = 1;
    high->precedence = 2;
    off->precedence = 3;
    off->active = false;
    t1->active = false;
    // These refusals push the offer down the whole line until t3 accepts. Targets are asked in the
    // order they were registered, after the stacks, and the inactive t1 is left out.
    low->takes_initial = high->takes_initial = t2->takes_initial = false;
    // All three texts parse to no segments and so ask for the initial root. The last one also sets
    // the parameters checked after the loop.
    for (const char* route : {"", "/", "?q=1"}) {
      EXPECT_TRUE(apply_route(route)) << route;
      EXPECT_EQ(nav.take_log(),
                (Texts{"high.show_root()", "low.show_root()", "t2.show_root()", "t3.show_root()"}))
          << route;
    }
    EXPECT_EQ(*route_params(), (RouteParams{{"q", "1"}}));
    // The walk ends at the first acceptance: t2 takes "inbox" and t3 is not asked. The route has
    // no query, so the parameters left from "?q=1" are replaced by an empty set.
    t2->takes_root = [](const std::string& d) { return d == "inbox"; };
    EXPECT_TRUE(apply_route("/inbox/"));
    EXPECT_EQ(nav.take_log(),
              (Texts{"high.show_root(inbox)", "low.show_root(inbox)", "t2.show_root(inbox)"}));
    EXPECT_EQ(*route_params(), RouteParams{});
    // Once a stack accepts, no target is offered the destination, not even t2, which would still
    // take it.
    low->takes_root = [](const std::string& d) { return d == "inbox"; };
    EXPECT_TRUE(apply_route("inbox"));
    EXPECT_EQ(nav.take_log(), (Texts{"high.show_root(inbox)", "low.show_root(inbox)"}));
    EXPECT_EQ(current_route(), "inbox");
  });
}

TEST(ApplyRoute, PrecedenceTiesGoToTheDeeperAndThenTheNewerStack) {
  on_fresh_thread([] {
    Nav nav;
    // All three share precedence 0. Depth 2 goes before depth 0, and within depth 2 the later
    // registration is asked first.
    nav.stack("shallow", 0);
    nav.stack("deep", 2);
    nav.stack("deep_newer", 2);
    EXPECT_FALSE(apply_route("x"));
    EXPECT_EQ(nav.take_log(),
              (Texts{"deep_newer.show_root(x)", "deep.show_root(x)", "shallow.show_root(x)"}));
  });
}

TEST(ApplyRoute, ANamedStackResetsItsDeeperStacksAndHandsThemTheRest) {
  on_fresh_thread([] {
    struct Case {
      bool outer_takes_a;
      Texts calls;
      std::string route;
    };
    // Deeper stacks are reset innermost first, then each segment is offered outermost first. If
    // outer takes "a" it is offered "b" too, refuses, and inner gets "b". If outer refuses "a",
    // the offer moves on to inner for good and outer is not asked about "b". Both ways end at the
    // same route, and the named stack itself receives no call.
    const Case cases[] = {
        {true,
         {"inner.show_root()", "outer.show_root()", "outer.push(a)", "outer.push(b)",
          "inner.push(b)"},
         "settings/a/b"},
        {false,
         {"inner.show_root()", "outer.show_root()", "outer.push(a)", "inner.push(a)",
          "inner.push(b)"},
         "settings/a/b"},
    };
    for (const Case& c : cases) {
      Nav nav;
      StackRef settings = nav.stack("settings", 0);
      StackRef inner = nav.stack("inner", 2);
      StackRef outer = nav.stack("outer", 1);
      settings->active = false;  // a named stack is found whether active or not
      settings->path = {"settings"};
      outer->takes_push = [&](const std::string& s) { return c.outer_takes_a && s == "a"; };
      EXPECT_TRUE(apply_route("settings/a/b?tab=2"));
      EXPECT_EQ(nav.take_log(), c.calls);
      EXPECT_TRUE(pending().empty());
      EXPECT_EQ(*route_params(), (RouteParams{{"tab", "2"}}));
      // An inactive stack adds nothing to the route, so settings has to be active again before its
      // segment can show up.
      settings->active = true;
      EXPECT_EQ(current_route(), c.route);
      // The registries outlive the loop body. Without this, the next case would find this one's
      // stacks, whose callbacks point into test stacks destroyed along with this Nav.
      reset();
    }
  });
}

TEST(ApplyRoute, SegmentsNobodyTakesStayPendingForALaterStack) {
  on_fresh_thread([] {
    Nav nav;
    StackRef settings = nav.stack("settings", 0);
    StackRef outer = nav.stack("outer", 1);
    outer->takes_push = [](const std::string& s) { return s == "a"; };
    // Matching the first segment is enough for success: outer takes "a" and refuses "b", so "b"
    // and "c" wait while the call still returns true.
    EXPECT_TRUE(apply_route("settings/a/b/c"));
    EXPECT_EQ(pending(), (Texts{"b", "c"}));
    nav.take_log();
    // A view built after the route was applied registers its stack and takes what is pending.
    nav.observe();
    StackRef late = make_stack(nav.log, "late", 2);
    // Set before registration, because registering offers the pending segments at once. The offer
    // takes "b", is refused at "c" and leaves "c" waiting.
    late->takes_push = [](const std::string& s) { return s == "b"; };
    register_route_stack(late->record);
    EXPECT_EQ(nav.take_log(), (Texts{"late.push(b)", "late.push(c)"}));
    EXPECT_EQ(pending(), Texts{"c"});
    // A registration that takes a pending segment reports the new route itself: outer's "a" joined
    // by late's "b".
    EXPECT_EQ(nav.reports, (Texts{"a/b"}));
    // An inactive one is not offered anything.
    StackRef off = make_stack(nav.log, "off", 3);
    off->active = false;
    register_route_stack(off->record);
    EXPECT_TRUE(nav.take_log().empty());
    // Nor is one registered during a tree call, until that call has ended.
    testing::TreeHarness h;
    h.install();  // resets navigation: register again
    // Registered before "p" becomes pending, so it is not offered the segment; the log after the
    // tree call names the new stack alone.
    StackRef again = nav.stack("again", 0);
    *tree::thread_block<nav::NavBlock>().pending_route_segments.write() = {"p"};
    tree::with_tree([&](tree::TreeInterface&) {
      nav.stack("during", 1);
      EXPECT_TRUE(nav.log->empty());
    });
    // Runs the offer that was put off because the stack was registered inside the tree call.
    tree::run_deferred();
    EXPECT_EQ(nav.take_log(), Texts{"during.push(p)"});
  });
}

TEST(ApplyRoute, ARootDestinationHandsTheRestToItsActiveDeeperStacks) {
  on_fresh_thread([] {
    Nav nav;
    // With more than one segment, stacks of equal depth are asked oldest first, the reverse of the
    // order for a single segment: earlier refuses "docs" before main takes it. earlier comes
    // before the accepting stack and so is not reset, off is skipped as inactive, and detail is
    // reset and then receives "7" and "notes".
    StackRef earlier = nav.stack("earlier", 0);
    StackRef main = nav.stack("main", 0);
    StackRef off = nav.stack("off", 1);
    StackRef detail = nav.stack("detail", 2);
    main->takes_root = [](const std::string& d) { return d == "docs"; };
    off->active = false;
    main->active = false;  // is_active is not asked of the root destination
    EXPECT_TRUE(apply_route("docs/7/notes"));
    EXPECT_EQ(nav.take_log(),
              (Texts{"earlier.show_root(docs)", "main.show_root(docs)", "detail.show_root()",
                     "detail.push(7)", "detail.push(notes)"}));
    main->active = true;
    EXPECT_EQ(current_route(), "docs/7/notes");
    // A stack of the same depth registered after the destination's counts as deeper.
    reset();
    StackRef first = nav.stack("first", 0);
    StackRef second = nav.stack("second", 0);
    first->takes_root = [](const std::string& d) { return d == "docs"; };
    EXPECT_TRUE(apply_route("docs/7"));
    // second is reset and receives "7" but is not asked for "docs", since first had already taken
    // it.
    EXPECT_EQ(nav.take_log(),
              (Texts{"first.show_root(docs)", "second.show_root()", "second.push(7)"}));
  });
}

TEST(ApplyRoute, ARouteTargetTakesTheWholeRest) {
  on_fresh_thread([] {
    Nav nav;
    StackRef stack = nav.stack("stack", 1);
    StackRef off = nav.target("off");
    StackRef t = nav.target("t");
    off->active = false;
    t->takes_root = [](const std::string& d) { return d == "files"; };
    // Stacks are asked before targets here too. The rest is pushed to the accepting target one
    // decoded segment at a time, so "a%2Fb" arrives as "a/b".
    EXPECT_TRUE(apply_route("files/a%2Fb/c"));
    EXPECT_EQ(nav.take_log(),
              (Texts{"stack.show_root(files)", "t.show_root(files)", "t.push(a/b)", "t.push(c)"}));
    EXPECT_EQ(current_route(), "");  // targets never make up the route
    (void)stack;
  });
}

TEST(ApplyRoute, AnUnmatchedRouteTakesNothingAndIsWarnedAboutWhenOpened) {
  on_fresh_thread([] {
    Nav nav;
    nav.stack("a", 0);
    nav.target("t");
    *tree::thread_block<nav::NavBlock>().pending_route_segments.write() = {"old"};
    EXPECT_FALSE(apply_route("x/y?k=v"));
    // The old pending segment is discarded even though nothing matched, so a stack built later
    // cannot pick up a leftover of an earlier route.
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(*route_params(), (RouteParams{{"k", "v"}}));  // replaced whatever happens
    nav.take_log();
    zun::log::Capture capture;
    // Both entry points turn a failed match into a warning that quotes the requested text, where
    // apply_route answers with its result.
    open_route("x");
    open_route_request("nothing/here");
    EXPECT_EQ(
        capture.messages(Level::Warn, kLogTarget),
        (Texts{"requested route x did not match", "requested route nothing/here did not match"}));
  });
}

TEST(ApplyRoute, OpeningTheCurrentRouteDoesNothing) {
  on_fresh_thread([] {
    Nav nav;
    StackRef s = nav.stack("s", 0);
    s->takes_root = [](const std::string&) { return true; };
    s->path = {"home"};
    nav.observe();
    zun::log::Capture capture;
    // The request equals the current route, so no stack is called; show_root would otherwise have
    // been logged and the path rebuilt.
    open_route("home");
    EXPECT_TRUE(nav.log->empty());
    EXPECT_TRUE(nav.reports.empty());
    open_route("away");
    EXPECT_EQ(nav.take_log(), Texts{"s.show_root(away)"});
    EXPECT_EQ(nav.reports, Texts{"away"});
    EXPECT_TRUE(capture.records().empty());
  });
}

TEST(ApplyRoute, CallbacksMayRegisterAndReadDuringAnApplication) {
  on_fresh_thread([] {
    Nav nav;
    StackRef settings = nav.stack("settings", 0);
    StackRef outer = nav.stack("outer", 1);
    // Going back to its root drops the page that held an inner stack: it unregisters it, and
    // the page shown for the pushed segment registers a new one.
    StackRef inner = nav.stack("inner", 2);
    // Replaces the recorded callback after registration, which works because the registry shares
    // the record. Deeper stacks are reset first, so inner has logged its call before it is removed
    // here.
    outer->record->show_root = [&](const std::string& d) {
      outer->note("show_root(" + d + ")");
      remove_route_stack(inner->id);
      EXPECT_TRUE(current_route());
      return true;
    };
    outer->takes_push = [&](const std::string& s) {
      if (s != "a") return false;
      // The new stack is registered in the middle of the application and still gets "b", so the
      // stacks to offer to have to be looked up again for each segment. The single push(b) also
      // shows that registering and the running application do not both offer it.
      nav.stack("page", 2);
      return true;
    };
    EXPECT_TRUE(apply_route("settings/a/b"));
    EXPECT_EQ(nav.take_log(),
              (Texts{"inner.show_root()", "outer.show_root()", "outer.push(a)", "page.push(b)"}));
    EXPECT_EQ(current_route(), "a/b");
    (void)settings;
  });
}

// --- back navigation ---

TEST(Back, StacksThenTargetsThenHandlersAndTheRouteIsReported) {
  on_fresh_thread([] {
    Nav nav;
    StackRef s = nav.stack("s", 0);
    StackRef t = nav.target("t");
    int actions = 0;
    auto handler = std::make_shared<BackHandler>();
    handler->is_active = [] { return true; };
    handler->is_enabled = [] { return true; };
    handler->action = [&] { ++actions; };
    register_back_handler(handler);
    s->path = {"a", "b"};
    nav.observe();
    // s pops "b" and stops the search, so neither the target nor the handler is consulted, and the
    // new route "a" is reported.
    EXPECT_TRUE(navigate_back());
    EXPECT_EQ(nav.take_log(), Texts{"s.back(false)"});
    EXPECT_EQ(nav.reports, Texts{"a"});
    // s is down to its root and refuses, so the offer passes to the target, which now has a level
    // to pop. The handler's action still does not run.
    t->path = {"x", "y"};
    EXPECT_TRUE(navigate_back());
    EXPECT_EQ(nav.take_log(), (Texts{"s.back(false)", "t.back(false)"}));
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(navigate_back());
    EXPECT_EQ(nav.take_log(), (Texts{"s.back(false)", "t.back(false)"}));
    EXPECT_EQ(actions, 1);
    // The registry shares the handler object, so replacing a callback takes effect at the next
    // back request without registering again.
    handler->is_enabled = [] { return false; };
    s->active = false;  // the route changes to "" and is reported, though nothing went back
    EXPECT_FALSE(navigate_back());
    EXPECT_EQ(nav.take_log(), Texts{"t.back(false)"});
    EXPECT_EQ(nav.reports, (Texts{"a", ""}));
  });
}

// Makes an active handler whose action appends its label. The log is captured by reference and has
// to outlive the handler; precedence and enabled are fixed at creation.
std::shared_ptr<BackHandler> handler(Texts& log, std::string label, tree::NodeId node,
                                     std::uint64_t precedence, bool enabled = true) {
  auto h = std::make_shared<BackHandler>();
  h->node = node;
  h->precedence = [precedence] { return precedence; };
  h->is_active = [] { return true; };
  h->is_enabled = [enabled] { return enabled; };
  h->action = [&log, label] { log.push_back(label); };
  return h;
}

TEST(Back, HandlersByPrecedenceThenTreeDepthThenNewest) {
  on_fresh_thread([] {
    testing::TreeHarness h;
    tree::NodeId a = h.add(h.root(), "zun.layout");
    tree::NodeId b = h.add(a, "zun.layout");
    tree::NodeId c = h.add(b, "zun.layout");
    // Comes before the registrations because installing a tree resets navigation and would drop
    // the handlers.
    h.install();
    Texts ran;
    register_back_handler(handler(ran, "shallow", a, 0));
    register_back_handler(handler(ran, "deepest", c, 0));
    const std::uint64_t disabled = register_back_handler(handler(ran, "off", c, 9, false));
    register_back_handler(handler(ran, "deep", b, 0));
    // "deep" is newer than "deepest", so the winner shows that tree depth counts before age. "off"
    // has the highest precedence, 9, but a disabled handler is passed over.
    EXPECT_TRUE(run_back_handler());
    EXPECT_EQ(ran, Texts{"deepest"});
    // Precedence 1 on the shallowest node beats every enabled handler with precedence 0, however
    // deep.
    register_back_handler(handler(ran, "urgent", a, 1));
    EXPECT_TRUE(run_back_handler());
    EXPECT_EQ(ran.back(), "urgent");
    remove_back_handler(disabled);
    // While the tree is in use every depth counts as 0: precedence, then the newest.
    tree::with_tree([&](tree::TreeInterface&) { EXPECT_TRUE(run_back_handler()); });
    EXPECT_EQ(ran.back(), "urgent");
    reset();
    // The older handler sits deeper in the tree than the newer one, so the two rules give
    // different winners: inside the tree call depths are equal and "newer" runs, outside it depth
    // decides and "older" runs.
    register_back_handler(handler(ran, "older", c, 0));
    register_back_handler(handler(ran, "newer", a, 0));
    tree::with_tree([&](tree::TreeInterface&) { run_back_handler(); });
    EXPECT_EQ(ran.back(), "newer");
    EXPECT_TRUE(run_back_handler());
    EXPECT_EQ(ran.back(), "older");
  });
}

TEST(Back, TheChecksAreUntracked) {
  on_fresh_thread([] {
    auto enabled = zun_reactive::create_signal(zun_reactive::root_owner(), true);
    auto h = std::make_shared<BackHandler>();
    h->is_active = [] { return true; };
    // Reading the signal with get() inside an effect normally subscribes that effect. If the back
    // checks did not suspend tracking, setting the signal to false below would rerun it and runs
    // would reach 2.
    h->is_enabled = [enabled] { return enabled.get(); };
    h->action = [] {};
    register_back_handler(h);
    int runs = 0;
    zun_reactive::create_effect(
        [&] {
          ++runs;
          run_back_handler();
          sync_back_enabled();
        },
        0);
    zun_reactive::flush_effects();
    EXPECT_EQ(runs, 1);
    enabled.set(false);
    zun_reactive::flush_effects();
    EXPECT_EQ(runs, 1);
  });
}

// The GTK tree, recording what operation 87 is handed.
class BackTree : public tree::ElementTreeOps {
 public:
  using ElementTreeOps::ElementTreeOps;
  // Shared so that the test can go on reading it after the tree has been moved into the thread's
  // state.
  std::shared_ptr<std::vector<bool>> handed = std::make_shared<std::vector<bool>>();
  void op87(bool back_enabled) override { handed->push_back(back_enabled); }
};

std::shared_ptr<std::vector<bool>> install_back_tree() {
  auto backend = std::make_shared<testing::FakeBackend>();
  auto owned =
      std::make_unique<BackTree>(tree::new_tree(backend, backend->make_widget("root"), 800, 600));
  // Copied before the move, because owned is null afterwards.
  std::shared_ptr<std::vector<bool>> handed = owned->handed;
  tree::install_tree(std::move(owned));
  return handed;
}

TEST(Back, SystemBackIsHandledOrReleased) {
  on_fresh_thread([] {
    std::shared_ptr<std::vector<bool>> handed = install_back_tree();
    // The release message is logged at Debug, so the level has to be raised for the capture to see
    // it; it is set back to Info once checked.
    zun::log::set_max_level(Level::Debug);
    zun::log::Capture capture;
    EXPECT_FALSE(tree::thread_block<nav::NavBlock>().back_enabled);
    system_back();  // no handler: released, and the tree hears false all the same
    EXPECT_EQ(capture.messages(Level::Debug, kLogTarget),
              Texts{"zun: system back with no enabled handler; releasing it"});
    // The stored availability was already false, so this entry shows that releasing hands false to
    // the tree without first comparing it with the stored value.
    EXPECT_EQ(*handed, std::vector<bool>{false});
    EXPECT_FALSE(tree::thread_block<nav::NavBlock>().back_enabled);
    zun::log::set_max_level(Level::Info);

    Texts ran;
    const std::uint64_t id = register_back_handler(handler(ran, "h", tree::NodeId{}, 0));
    // The handler has run by the time the call returns. The sync at the end of the pass then finds
    // it enabled and hands over true.
    tree::post_event(kNoTarget, SystemBack{});  // the pump syncs at the end of its pass
    EXPECT_EQ(ran, Texts{"h"});
    EXPECT_EQ(*handed, (std::vector<bool>{false, true}));
    sync_back_enabled();  // unchanged: nothing handed
    EXPECT_EQ(handed->size(), 2u);
    remove_back_handler(id);
    // With the handler gone this takes the release path again: false is handed over and the action
    // count stays at one.
    system_back();
    EXPECT_EQ(*handed, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(ran.size(), 1u);
  });
}

TEST(Back, AvailabilityWaitsForATreeCallAndNeedsATree) {
  on_fresh_thread([] {
    Texts ran;
    register_back_handler(handler(ran, "h", tree::NodeId{}, 0));
    sync_back_enabled();  // no tree: nothing to tell, nothing stored
    EXPECT_FALSE(tree::thread_block<nav::NavBlock>().back_enabled);
    std::shared_ptr<std::vector<bool>> handed = install_back_tree();
    register_back_handler(handler(ran, "h", tree::NodeId{}, 0));  // the install reset it
    tree::with_tree([&](tree::TreeInterface&) {
      // The tree is in use here, so the sync is postponed instead of calling into it;
      // run_deferred() below delivers the value.
      sync_back_enabled();
      EXPECT_TRUE(handed->empty());
    });
    tree::run_deferred();
    EXPECT_EQ(*handed, std::vector<bool>{true});
    EXPECT_TRUE(tree::thread_block<nav::NavBlock>().back_enabled);
    // Working out availability asks whether a handler is enabled but does not run its action.
    EXPECT_TRUE(ran.empty());
  });
}

// --- links ---

TEST(Links, TheLaunchLinkComesFromTheEnvironmentThenThePlatformThenTheThread) {
  on_fresh_thread([] {
    zun::testing::ScopedEnv env;
    env.unset("ZUN_DEEPLINK");
    // Drains whatever link was stored before, since the next check expects no source to hold one.
    zun_spec::urls::take_pending_deep_link();
    EXPECT_EQ(launch_link(), std::nullopt);
    *tree::thread_block<nav::NavBlock>().pending_deep_link.write() = std::string();
    // An empty text in the thread's block counts as no link.
    EXPECT_EQ(launch_link(), std::nullopt);
    *tree::thread_block<nav::NavBlock>().pending_deep_link.write() = "own";
    EXPECT_EQ(launch_link(), "own");
    zun_spec::urls::store_pending_deep_link("platform");
    // The platform's link wins over the thread's own "own", which is still stored.
    EXPECT_EQ(launch_link(), "platform");
    EXPECT_EQ(zun_spec::urls::peek_pending_deep_link(), "platform");  // left in place
    // An empty variable, or one whose bytes are not UTF-8 as with "\xff" below, is treated as
    // unset, and the search goes on to the platform's link.
    env.set("ZUN_DEEPLINK", "");
    EXPECT_EQ(launch_link(), "platform");
    env.set("ZUN_DEEPLINK", "\xff");
    EXPECT_EQ(launch_link(), "platform");
    env.set("ZUN_DEEPLINK", "settings/fonts");
    EXPECT_EQ(launch_link(), "settings/fonts");
    EXPECT_EQ(take_pending_deep_link(), "platform");
    // The second take finds nothing, although "own" was put into the thread's block earlier.
    EXPECT_EQ(take_pending_deep_link(), std::nullopt);
  });
}

TEST(Links, TheLaunchStepAppliesTheLinkAndTakesThePlatformsOne) {
  on_fresh_thread([] {
    zun::testing::ScopedEnv env;
    env.unset("ZUN_DEEPLINK");
    Nav nav;
    StackRef s = nav.stack("s", 0);
    s->takes_root = [](const std::string& d) { return d == "inbox"; };
    zun_spec::urls::store_pending_deep_link("inbox");
    testing::run_posted();  // a notifier installed by another test may have posted
    zun::log::Capture capture;
    apply_launch_link();
    EXPECT_EQ(current_route(), "inbox");
    // The launch step removes the platform's link after using it, unlike launch_link(), which just
    // looks.
    EXPECT_EQ(zun_spec::urls::peek_pending_deep_link(), std::nullopt);
    // No stack takes this destination, so the step logs a warning that names the link and carries
    // on.
    env.set("ZUN_DEEPLINK", "nowhere");
    apply_launch_link();
    EXPECT_EQ(capture.messages(Level::Warn, "zun_core"),
              Texts{"launch deep link nowhere did not match a route"});
    env.unset("ZUN_DEEPLINK");
    capture.clear();
    apply_launch_link();  // no link at all
    EXPECT_TRUE(capture.records().empty());
  });
}

TEST(Links, ADeepLinkStoredWhileRunningIsOpenedOnTheUiThread) {
  on_fresh_thread([] {
    // Posted jobs now wait in a queue until run_posted() is called, which lets the test look at
    // the state between storing the link and opening it.
    testing::install_queue_posters();
    install_deep_link_notifier();
    Nav nav;
    StackRef s = nav.stack("s", 0);
    s->takes_root = [](const std::string& d) { return d == "inbox"; };
    zun_spec::urls::store_pending_deep_link("inbox");
    EXPECT_TRUE(nav.log->empty());  // the notifier only posts
    // One stored link posts exactly one job; running it opens the route and takes the link out of
    // the platform's store.
    EXPECT_EQ(testing::run_posted(), 1u);
    EXPECT_EQ(current_route(), "inbox");
    EXPECT_EQ(zun_spec::urls::peek_pending_deep_link(), std::nullopt);
    zun_spec::urls::store_pending_deep_link("inbox");  // already current: nothing is called
    nav.take_log();
    testing::run_posted();
    EXPECT_TRUE(nav.log->empty());
  });
}

}  // namespace
}  // namespace zun_core::nav
