// The application family's steps against a window over the fake backend: navigation through
// two real route stacks, links, the logs of opened URLs and announcements, windows of the window
// registry and the window's size classes as the toolkit reports its size.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <zun_core/ambient.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_core/urls.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_script/executor.hpp>
#include <zun_script/services.hpp>
#include <zun_script_protocol/messages.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::ambient::SizeClasses;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;
namespace nav = zun_core::nav;
namespace windows = zun_core::windows;

// Calls the executor directly, with no server or socket between, and removes fast_animations from
// the reply, leaving what the step itself decided.
Response run(Step step) {
  Response reply = zun_script::execute_step(std::move(step), 1);
  reply.fast_animations.reset();
  return reply;
}

// A route stack that keeps its levels in a list: its roots are the destinations it accepts (the
// empty destination clears it when it has no root of its own); it pops while it holds more
// levels than its floor. Showing a new root empties the stack nested in it, as a view rebuilt
// for another section starts at its own root.
struct Levels {
  std::vector<std::string> roots;
  // The number of levels that back leaves in place: 1 keeps the section root, 0 lets the details
  // run empty.
  std::size_t floor = 0;
  std::vector<std::string> path;
  // Not owned; the nested stack has to live as long as this one can show a root.
  Levels* nested = nullptr;
  // Its functions capture this, so a Levels must stay at its address and outlive every use of the
  // record; copying or moving one would leave them pointing at the old object.
  std::shared_ptr<nav::RouteStack> record = std::make_shared<nav::RouteStack>();

  Levels(std::vector<std::string> accepted, std::size_t min_levels, std::uint64_t depth)
      : roots(std::move(accepted)), floor(min_levels) {
    record->show_root = [this](const std::string& destination) {
      // Only a stack without roots takes the empty destination: the details clear themselves on
      // it, while the sections fall through to the loop and refuse it.
      if (destination.empty() && roots.empty()) {
        path.clear();
        return true;
      }
      for (const std::string& root : roots) {
        if (root != destination) continue;
        path = {destination};
        // Without this, going from "notes/1" to "home" would leave the old detail behind and give
        // "home/1".
        if (nested) nested->path.clear();
        return true;
      }
      return false;
    };
    record->push = [this](const std::string& segment) {
      path.push_back(segment);
      return true;
    };
    record->back = [this](bool) {
      // With a floor of 1, {"notes"} has size 1 and stays. With a floor of 0, {"1"} pops to empty,
      // and the next call returns false.
      if (path.size() <= floor) return false;
      path.pop_back();
      return true;
    };
    record->path = [this] { return path; };
    record->name = [] { return std::string("levels"); };
    record->is_active = [] { return true; };
    record->depth = depth;
  }
};

// The main window of the registry with a navigation of sections ("home", "notes") over a stack of
// details; the window is 800 by 600 until resized.
struct App {
  // Declared first, so the harness is built before the stacks and destroyed after them.
  TreeHarness h;
  Levels sections{{"home", "notes"}, 1, 0};
  Levels details{{}, 0, 1};

  App() {
    h.install();
    windows::register_main_window(h.root(),
                                  zun_reactive::child_owner_under(zun_reactive::root_owner()));
    // Set directly, not through show_root, so the app starts at "home" with the one level its
    // floor requires.
    sections.path = {"home"};
    sections.nested = &details;
    nav::register_route_stack(sections.record);
    nav::register_route_stack(details.record);
    resized(800, 600);
  }

  // What the toolkit reports when the user resizes the window.
  void resized(double width, double height) {
    // Goes in as an event on the root node, so the size classes under test are the ones the
    // library works out from a reported size.
    zun_core::tree::post_event(h.root().to_u64(), zun_core::SizeChanged{width, height});
  }
};

// Compares field by field, so a failing test names the part that differs; the error text is
// printed with ok because it usually explains the rest.
void expect_reply(const Response& got, const Response& want, const std::string& what) {
  EXPECT_EQ(got.ok, want.ok) << what << ": " << got.error.value_or("");
  EXPECT_EQ(got.error, want.error) << what;
  EXPECT_EQ(got.retryable, want.retryable) << what;
  EXPECT_EQ(got.data, want.data) << what;
}

const Response kOk = Response::success();

TEST(Navigation, RoutesApplyPopAndAreAsserted) {
  on_fresh_thread([] {
    App app;
    // The sections take "notes" as their root and the details get "1" pushed, which reads back as
    // "notes/1".
    expect_reply(run(steps::Navigate{"notes/1"}), kOk, "navigate");
    EXPECT_EQ(nav::current_route(), "notes/1");
    expect_reply(run(steps::AssertRoute{"notes/1"}), kOk, "assert_route");
    expect_reply(run(steps::AssertRoute{"notes"}),
                 Response::failure("expected route \"notes\", current Some(\"notes/1\")", true),
                 "another route");

    // Nothing takes it: retryable, and where the user is stays as it was.
    for (const char* route : {"nowhere", "nowhere/1"}) {
      // "nowhere/1" has a second segment the details would accept, so it shows that a refused
      // first segment keeps the rest from being applied.
      expect_reply(run(steps::Navigate{route}),
                   Response::failure("no route \"" + std::string(route) + "\"", true), route);
      EXPECT_EQ(nav::current_route(), "notes/1") << route;
    }

    // The nested stack pops first: the details go from {"1"} to empty, and the section stays.
    expect_reply(run(steps::NavBack{}), kOk, "pops the detail");
    EXPECT_EQ(nav::current_route(), "notes");
  });
}

TEST(Navigation, AssertRouteWithoutAnyNavigation) {
  on_fresh_thread([] {
    // Only the harness is installed and no stack is registered, so the current route is None, not
    // an empty path.
    TreeHarness h;
    h.install();
    expect_reply(run(steps::AssertRoute{"a"}),
                 Response::failure("expected route \"a\", current None", true), "no stack");
  });
}

// At the root a wide window shows every level at once: nothing to pop is no failure there.
TEST(Navigation, NavBackAtTheRootDependsOnTheWindowsWidth) {
  // The app sits at "home", where neither stack can pop: one level is the sections' floor and the
  // details are empty. The reply then depends on the width alone, with 599 the last that fails and
  // 600 the first that passes.
  const struct {
    double width;
    bool native;
    bool ok;
  } cases[] = {
      {599, false, false}, {600, false, true}, {1700, false, true},
      {599, true, false},  {600, true, true},
  };
  for (const auto& c : cases) {
    on_fresh_thread([&c] {
      App app;
      app.resized(c.width, 600);
      const Response back = run(steps::NavBack{c.native});
      const std::string what = std::to_string(c.width) + (c.native ? " native" : "");
      expect_reply(back, c.ok ? kOk : Response::failure("nothing to pop", true), what);
      // Whatever the reply, an unsuccessful pop must not move the user.
      EXPECT_EQ(nav::current_route(), "home") << what;
    });
  }
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    // Without a reported size the step answers as in a narrow window: having nothing to pop is a
    // failure.
    expect_reply(run(steps::NavBack{}), Response::failure("nothing to pop", true),
                 "no size measured yet");
  });
}

TEST(Navigation, NativeBackWaitsForTransitionsAndNeverPops) {
  on_fresh_thread([] {
    App app;
    // Puts a level on the details that an ordinary nav_back would pop, so the unchanged route at
    // the end proves that the native form popped nothing.
    run(steps::Navigate{"notes/1"});
    // The fake backend now reports a running transition, which the step has to answer with a
    // retryable failure.
    app.h.backend->idle = false;
    expect_reply(run(steps::NavBack{true}),
                 Response::failure("ui transitions still settling", true), "settling");
    app.h.backend->idle = true;
    expect_reply(run(steps::NavBack{true}), kOk, "settled, wide window");
    EXPECT_EQ(nav::current_route(), "notes/1") << "the toolkit performs no back navigation";
  });
}

TEST(Links, DeepLinksApplyTheirRoute) {
  on_fresh_thread([] {
    App app;
    // The scheme is dropped and "notes/1" applied as a route.
    expect_reply(run(steps::DeepLink{"zun://notes/1"}), kOk, "scheme-qualified");
    EXPECT_EQ(nav::current_route(), "notes/1");
    // Starts from "notes/1", so this also shows the new root clearing the detail.
    expect_reply(run(steps::DeepLink{"home"}), kOk, "without a scheme: applied whole");
    EXPECT_EQ(nav::current_route(), "home");
    expect_reply(run(steps::DeepLink{"zun://x"}),
                 Response::failure("no route for \"zun://x\"", true), "no route");
  });
}

TEST(Links, OpenUrlQueuesTheUrlForTheHandlers) {
  on_fresh_thread([] {
    App app;
    expect_reply(run(steps::OpenUrl{"gopher://nobody.example/"}), kOk, "nothing handles it");
    // Shared with the handler, which stays registered beyond this scope.
    auto seen = std::make_shared<std::vector<std::string>>();
    zun_core::urls::add_url_handler(
        std::make_shared<std::function<bool(const std::string&)>>([seen](const std::string& url) {
          seen->push_back(url);
          return true;
        }));
    expect_reply(run(steps::OpenUrl{"https://example.org/a"}), kOk, "handled");
    // Success of the step says only that the URL was taken; the handlers are given it here.
    zun_core::urls::dispatch_incoming_urls();
    ASSERT_FALSE(seen->empty());
    // Looks at the last entry only, so the test holds whether or not the earlier gopher URL is
    // delivered to the new handler too.
    EXPECT_EQ(seen->back(), "https://example.org/a");
  });
}

TEST(Logs, OpenedUrlsAreListedWhenMissing) {
  on_fresh_thread([] {
    App app;
    // Recording is still off and the log empty, which fixes how an empty list is printed.
    expect_reply(run(steps::AssertOpenedUrl{"u"}),
                 Response::failure("\"u\" was not opened (opened: [])", true),
                 "outside a recording");
    zun_core::conformance::set_recording(true);
    zun_core::conformance::record_opened_url("https://a.example/1");
    zun_core::conformance::record_opened_url("zun://notes/\"2\"");
    expect_reply(run(steps::AssertOpenedUrl{"zun://notes/\"2\""}), kOk, "opened");
    expect_reply(run(steps::AssertOpenedUrl{"https://a.example/"}),
                 Response::failure(
                     "\"https://a.example/\" was not opened (opened: [\"https://a.example/1\", "
                     "\"zun://notes/\\\"2\\\"\"])",
                     true),
                 "compared whole");
  });
}

TEST(Logs, AnnouncementsCompareWithoutIsolationMarks) {
  on_fresh_thread([] {
    App app;
    zun_core::conformance::set_recording(true);
    zun_core::conformance::record_announcement("Saved \u20682\u2069 files");
    zun_core::conformance::record_announcement("Deleted");
    // The recorded text has U+2068 and U+2069 round the 2, the expected text has none, and they
    // match; the next step has them on both sides.
    expect_reply(run(steps::AssertAnnounced{"Saved 2 files"}), kOk, "marks round a placeable");
    expect_reply(run(steps::AssertAnnounced{"Saved \u20682\u2069 files"}), kOk, "marks on both");
    const Response missing = run(steps::AssertAnnounced{"Saved 3 files"});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.retryable);
    // Only the start and the end of the message are checked, which leaves open how the isolation
    // marks in the first entry are printed.
    EXPECT_EQ(
        missing.error.value_or("").rfind("\"Saved 3 files\" was not announced (announced: [", 0),
        0u)
        << missing.error.value_or("");
    EXPECT_NE(missing.error.value_or("").find(", \"Deleted\"])"), std::string::npos);
    zun_core::conformance::set_recording(false);
    // "Deleted" was logged above, yet the list is empty again: announcements count only while
    // recording is on.
    expect_reply(run(steps::AssertAnnounced{"Deleted"}),
                 Response::failure("\"Deleted\" was not announced (announced: [])", true),
                 "recording over");
  });
}

TEST(Windows, CloseWindowByNameTheCurrentOneOrNone) {
  on_fresh_thread([] {
    App app;
    auto descriptor = std::make_shared<zun_core::tree::WindowDescriptor>();
    descriptor->title = "Second";
    ASSERT_TRUE(windows::open_window(descriptor, false, "second", std::nullopt));
    // Drops the calls made while opening the window, so the checks below see only what the close
    // steps cause.
    app.h.backend->clear();

    expect_reply(run(steps::CloseWindow{"nobody"}), kOk, "unknown name");
    EXPECT_TRUE(app.h.backend->texts("close_window").empty());
    expect_reply(run(steps::CloseWindow{"second"}), kOk, "by name");
    // The step names the window "second" as the registry does, while the backend logs its own
    // name, window1.
    EXPECT_EQ(app.h.backend->texts("close_window"),
              std::vector<std::string>{"close_window(window1)"});
    app.h.backend->clear();
    // With no name given the step goes to the current window, here the main one, which the backend
    // logs as root.
    expect_reply(run(steps::CloseWindow{}), kOk, "the current window");
    EXPECT_EQ(app.h.backend->texts("close_window"), std::vector<std::string>{"close_window(root)"});
  });
}

TEST(SizeClasses, ScriptedClassesTheirWordsAndAuto) {
  on_fresh_thread([] {
    App app;  // 800 by 600: Medium by Medium
    // The height class comes first and the width class second: extra-large by compact is {0, 4} in
    // the table below.
    const SizeClasses measured{1, 1};
    ASSERT_EQ(zun_script::services::window_size_class(), measured);

    // The rows run in order on one app, and each starts from the classes the row before left. The
    // refused "tall" therefore has to leave {0, 4} from the row above it, not the measured
    // classes.
    const struct {
      steps::SizeClass step;
      std::optional<std::string> error;
      SizeClasses after;
    } cases[] = {
        {{"Compact", std::nullopt},
         "size_class: unknown width \"Compact\" (auto|compact|medium|expanded|large|extra-large)",
         measured},
        {{"medium", std::nullopt}, std::nullopt, SizeClasses{2, 1}},  // height expanded by default
        {{"extra-large", std::string("compact")}, std::nullopt, SizeClasses{0, 4}},
        {{"large", std::string("tall")},
         "size_class: unknown height \"tall\" (compact|medium|expanded)",
         SizeClasses{0, 4}},
        {{"auto", std::string("tall")}, std::nullopt, measured},  // height not read
    };
    for (const auto& c : cases) {
      const std::string what = c.step.width + "/" + c.step.height.value_or("-");
      // An unknown word stays unknown however often the step is tried, so these failures are not
      // retryable, unlike those of steps that wait for a state.
      expect_reply(run(c.step), c.error ? Response::failure(*c.error, false) : kOk, what);
      EXPECT_EQ(zun_script::services::window_size_class(), c.after) << what;
    }

    // A scripted class holds while the window is resized; auto gives the new measure.
    run(steps::SizeClass{"compact", std::string("compact")});
    // 1300 by 1000 measures as large by expanded, {2, 3}, which shows only after auto; until then
    // the scripted {0, 0} stands.
    app.resized(1300, 1000);
    EXPECT_EQ(zun_script::services::window_size_class(), (SizeClasses{0, 0}));
    run(steps::SizeClass{"auto", std::nullopt});
    EXPECT_EQ(zun_script::services::window_size_class(), (SizeClasses{2, 3}));
  });
}

TEST(SizeClasses, ResizeConfirmsTheWidthClassOfTheWidth) {
  // The step is compared with the size already reported and does not change it. Equal classes pass
  // even for unequal widths: 700 and 839 are both medium, 1700 and 1600 both extra-large. One
  // point across the edge, 839 against 840, fails.
  const struct {
    double window_width;
    double width;
    bool ok;
  } cases[] = {
      {839, 839, true},  {840, 840, true},  {700, 839, true},
      {900, 839, false}, {839, 840, false}, {1700, 1600, true},
  };
  for (const auto& c : cases) {
    on_fresh_thread([&c] {
      App app;
      app.resized(c.window_width, 600);
      const std::string what = std::to_string(c.window_width) + " for " + std::to_string(c.width);
      const Response reply = run(steps::Resize{c.width, 600.0, false});
      // Only the outcome is checked over the table; the wording of the failure is pinned down in
      // the next test.
      EXPECT_EQ(reply.ok, c.ok) << what << ": " << reply.error.value_or("");
      if (!c.ok) {
        EXPECT_TRUE(reply.retryable) << what;
      }
    });
  }
}

TEST(SizeClasses, ResizeMismatchScriptedClassesAndTransitions) {
  on_fresh_thread([] {
    App app;
    app.resized(900, 600);
    // A window 900 wide is Expanded, while 839 asks for Medium.
    expect_reply(run(steps::Resize{839.0, 600.0, false}),
                 Response::failure(
                     "resize to 839x600 wants width Medium, window reports Some(SizeClass { width: "
                     "Expanded, height: Medium }) (a width within a few points of a breakpoint can "
                     "fall the other side of it once safe-area insets come out — aim for "
                     "mid-bucket)",
                     true),
                 "mismatch");

    // The scripted class is cleared first: the window's own measure is what counts.
    run(steps::SizeClass{"compact", std::nullopt});
    // Passes only if the scripted compact width is gone by the time of the comparison, since 900
    // wants Expanded.
    expect_reply(run(steps::Resize{900.0, 600.0, true}), kOk, "measured, not scripted");

    // With a width alone, only the clearing happens.
    run(steps::SizeClass{"compact", std::nullopt});
    // 839 against a window of 900 would fail if it were compared, so success shows that the
    // comparison needs a height as well. The classes are then the measured ones: 600 high is
    // medium (1), 900 wide is expanded (2).
    expect_reply(run(steps::Resize{839.0, std::nullopt, false}), kOk, "width alone");
    EXPECT_EQ(zun_script::services::window_size_class(), (SizeClasses{1, 2}));

    run(steps::SizeClass{"compact", std::nullopt});
    app.h.backend->idle = false;
    expect_reply(run(steps::Resize{900.0, 600.0, false}),
                 Response::failure("ui transitions still settling", true), "transitions");
    // The settling check comes before the clearing, so the scripted classes remain: height
    // expanded by default (2), width compact (0).
    EXPECT_EQ(zun_script::services::window_size_class(), (SizeClasses{2, 0}))
        << "nothing cleared while settling";
  });
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    // The text is cut before the reported classes; the second call looks for "None" there, as no
    // size has reached this window.
    EXPECT_EQ(run(steps::Resize{700.0, 500.0, false}).error.value_or("").substr(0, 50),
              "resize to 700x500 wants width Medium, window repor");
    EXPECT_NE(run(steps::Resize{700.0, 500.0, false}).error.value_or("").find("reports None ("),
              std::string::npos);
  });
}

TEST(Waiting, WaitIdleWaitsForTransitions) {
  on_fresh_thread([] {
    App app;
    expect_reply(run(steps::WaitIdle{}), kOk, "idle");
    // The same step that just passed now fails as retryable, so the flag alone makes the
    // difference.
    app.h.backend->idle = false;
    expect_reply(run(steps::WaitIdle{}), Response::failure("ui transitions still settling", true),
                 "a transition runs");
  });
}

TEST(Catalogue, IdCatalogReturnsTheDocument) {
  ASSERT_TRUE(zun_script::testing::test_ids_declared());
  on_fresh_thread([] {
    App app;
    const Response reply = run(steps::IdCatalog{});
    ASSERT_TRUE(reply.ok) << reply.error.value_or("");
    ASSERT_TRUE(reply.data);
    const nlohmann::json& document = *reply.data;
    EXPECT_EQ(document["schema_version"], 1);
    std::vector<std::string> families;
    for (const nlohmann::json& d : document["declarations"])
      families.push_back(d["family"].get<std::string>());
    // The order is part of the check, and the indexes below rely on it. Declaring another test id
    // changes this list and the count of 3 in the socket test.
    EXPECT_EQ(families, (std::vector<std::string>{"document_tab", "stepper", "unmounted_panel"}));
    EXPECT_EQ(document["declarations"][0]["keyed"], true);
    EXPECT_EQ(document["declarations"][0]["package"], "zun-script-tests");
    EXPECT_EQ(document["declarations"][1]["keyed"], false);
  });
}

}  // namespace
