// The start-up: the requested window size, the program tables, and the window activation over
// the framework's fake backend (the tree, size classes, the mounted root view, what is posted and
// in which order, the autodrive).

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/documents.hpp>
#include <zun_core/element_ids.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/urls.hpp>
#include <zun_core/windows.hpp>
#include <zun_editor/launch.hpp>
#include <zun_editor/root_view.hpp>

#include "editor_testing.hpp"

namespace zun_editor {
namespace {

using zun::log::Level;
using zun::testing::on_fresh_thread;
using zun::testing::ScopedEnv;
using zun_core::testing::TreeHarness;
using zun_spec::WindowSize;

// The text is cut at the first x and both sides must be whole numbers in range. "1e3x7e2" gives
// 1000 by 700, while "0x10x800" is cut into "0" and "10x800" and refused. Blanks are not trimmed,
// a single plus sign is allowed, 32767 is the largest side taken here and 32768 is refused.
// "1e400" is beyond what a double can hold.
TEST(WindowSizeRequest, WidthAndHeightAtTheFirstLowerCaseX) {
  struct Case {
    const char* text;
    std::optional<WindowSize> size;
  } cases[] = {
      {"1280x800", WindowSize{1280, 800}},
      {"1e3x7e2", WindowSize{1000, 700}},
      {"640.5x480.25", WindowSize{640.5, 480.25}},
      {"+800x+600", WindowSize{800, 600}},
      {"32767x1", WindowSize{32767, 1}},
      {"1280X800", std::nullopt},
      {"1280x", std::nullopt},
      {"x800", std::nullopt},
      {"-5x800", std::nullopt},
      {"0x600", std::nullopt},
      {" 1280x800", std::nullopt},
      {"1280x800 ", std::nullopt},
      {"1280x800x2", std::nullopt},
      {"infx800", std::nullopt},
      {"1280xinf", std::nullopt},
      {"nanx800", std::nullopt},
      {"1e400x800", std::nullopt},
      {"32768x800", std::nullopt},
      {"0x10x800", std::nullopt},
      {"++1x800", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_window_size(c.text), c.size) << c.text;
}

TEST(WindowSizeRequest, ReadFromTheEnvironmentOnlyWhenItIsText) {
  ScopedEnv env;
  env.set("ZUN_WINDOW", "700x500");
  EXPECT_EQ(window_size_from_env(), (WindowSize{700, 500}));
  // The size in front would parse by itself; the stray byte makes the whole value no text, and it
  // is refused as a whole.
  env.set("ZUN_WINDOW", "700x500\xff");
  EXPECT_EQ(window_size_from_env(), std::nullopt);
  env.unset("ZUN_WINDOW");
  EXPECT_EQ(window_size_from_env(), std::nullopt);
}

TEST(ProgramTables, TheEditorsElementIdBesideTheLibraries) {
  install_program_tables();
  // Installing again must neither fail nor add to the lists, whose number is checked next.
  install_program_tables();  // once: the first install counts
  EXPECT_EQ(zun_core::DECLARATIONS.lists().size(), 3u);
  zun_core::Catalogue catalogue = zun_core::element_id_catalogue();
  ASSERT_TRUE(catalogue.ok()) << catalogue.error();
  // Points into the catalogue's own entry, so the loop has to go by reference and the catalogue
  // has to outlive the checks. It stays null when no entry has the id, which the assertion catches
  // before it is used.
  const zun_core::CatalogueEntry* editor = nullptr;
  bool pieces = false;
  for (const zun_core::CatalogueEntry& entry : catalogue.value()) {
    if (entry.id == "editor") editor = &entry;
    if (entry.library == "zun-pieces") pieces = true;
  }
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->library, "zun-editor");
  EXPECT_EQ(editor->version, "0.1.1");
  EXPECT_FALSE(editor->keyed);
  EXPECT_TRUE(pieces);
}

// A window's tree over the fake backend, started as the activation starts it, with the posters
// and launch hooks the launch installs.
struct Activation {
  // Declared before the harness and so destroyed after it: the environment settings last as long
  // as the tree.
  ScopedEnv env;
  std::unique_ptr<TreeHarness> h;

  Activation() {
    // Cleared so that the surroundings of the test run cannot start an autodrive or open a link. A
    // test that wants one sets it through env before start().
    env.unset("ZUN_AUTODRIVE").unset("ZUN_DEEPLINK").unset("ZUN_OPEN_URL");
    // With these posters, posted and delayed work waits until the test runs it with run_posted()
    // or run_delayed().
    zun_core::testing::install_queue_posters();
    zun_core::install_launch_hooks();
    testing::install_editor_catalogs("en");
  }
  tree::NodeId start(double width, double height) {
    h = std::make_unique<TreeHarness>(width, height);
    // The activation takes over the owned part of the harness; the harness itself stays here, for
    // reading the nodes and the backend.
    start_window(std::move(h->owned), width, height);
    return h->root();
  }
};

TEST(StartWindow, TheEditorElementFillsTheRegisteredMainWindow) {
  // The pages watched for the session's end are kept per thread, so a fresh thread starts without
  // those of earlier tests.
  on_fresh_thread([] {
    Activation a;
    std::vector<std::size_t> children_at_launch;
    // Registered before start(), or the launch would go by unseen. The harness does not exist yet
    // at this point; the callback reaches it through the activation only when it runs.
    zun_core::lifecycle::on_lifecycle(
        zun_core::lifecycle::LifecyclePhase::DidLaunch, zun::make_shared_fn([&] {
          children_at_launch.push_back(a.h->node(a.h->root()).children.size());
        }));
    const tree::NodeId root = a.start(1136, 756);
    EXPECT_EQ(zun_core::windows::main_window(), root);
    // The root holds the stretching node made for the editor's weight, and that node holds the
    // editor.
    ASSERT_EQ(a.h->node(root).children.size(), 1u);
    const tree::NodeId stretch = a.h->node(root).children[0];
    ASSERT_EQ(a.h->node(stretch).children.size(), 1u);
    const tree::NodeId editor = a.h->node(stretch).children[0];
    EXPECT_EQ(a.h->node(editor).kind, "zun.piece.webview");
    EXPECT_EQ(a.h->node(editor).accessibility_id, "editor");
    // The frame is read next and is only brought up to date by a layout.
    tree::layout_if_needed();
    EXPECT_EQ(a.h->node(editor).frame, (tree::Rect{0, 0, 1136, 756}));
    // A single entry of 1 shows two things: the phase was announced once, and the root already had
    // its child by then. An entry of 0 would mean it came before the mount.
    EXPECT_EQ(children_at_launch, std::vector<std::size_t>{1}) << "DidLaunch after the mount";
    ASSERT_EQ(a.h->backend->menu_bars.size(), 1u);
    EXPECT_EQ(a.h->backend->menu_bars[0].size(), 3u);
  });
}

TEST(StartWindow, TheInitialContentSizeGivesTheSizeClasses) {
  // The cases sit on both sides of a threshold: 600 wide is class 1 and 599.9 class 0, 480 high is
  // class 1 and 479.9 class 0. NaN compares false with every number and has to land in class 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double width;
    double height;
    std::uint8_t width_class;
    std::uint8_t height_class;
  } cases[] = {
      {600, 480, 1, 1},  {599.9, 479.9, 0, 0}, {1600, 900, 4, 2},
      {1136, 756, 2, 1}, {nan, nan, 0, 0},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Activation a;
      const tree::NodeId root = a.start(c.width, c.height);
      const zun_core::ambient::SizeClasses classes =
          zun_core::ambient::window_record(root).measured.get_untracked();
      EXPECT_EQ(classes.width_class, c.width_class) << c.width << "x" << c.height;
      EXPECT_EQ(classes.height_class, c.height_class) << c.width << "x" << c.height;
    });
  }
}

TEST(StartWindow, DocumentsThenUrlsThenTheDeepLinkRunAfterTheActivation) {
  on_fresh_thread([] {
    Activation a;
    // Set before the start, as is the document queued below, so that all three are waiting when
    // the window is activated.
    a.env.set("ZUN_OPEN_URL", "zun-test://thing").set("ZUN_DEEPLINK", "nowhere");
    std::vector<std::string> order;
    zun_core::urls::add_url_handler(
        std::make_shared<std::function<bool(const std::string&)>>([&](const std::string& url) {
          order.push_back("url " + url);
          return true;
        }));
    zun_core::documents::queue_open_documents({"/tmp/notes.md"});
    // Capturing starts before the activation, so a deep link run too early would show up in the
    // check that no warning was logged.
    zun::log::Capture capture;
    a.start(800, 600);
    // In place of the editor's handler, which keeps documents until the page is ready.
    zun_core::documents::set_open_documents_handler(
        std::make_shared<std::function<void(zun_core::documents::Documents)>>(
            [&](zun_core::documents::Documents documents) {
              order.push_back("documents " + documents.at(0));
            }));
    EXPECT_TRUE(capture.messages(Level::Warn, "zun_core").empty()) << "posted, not run";
    // Everything the activation posted runs here, and the order is judged only afterwards.
    zun_core::testing::run_posted();
    EXPECT_EQ(order, (std::vector<std::string>{"documents /tmp/notes.md", "url zun-test://thing"}));
    // No route matches "nowhere", so this warning is the trace that the deep link was tried.
    EXPECT_EQ(capture.messages(Level::Warn, "zun_core"),
              std::vector<std::string>{"launch deep link nowhere did not match a route"});
    // The handler holds a reference to the local order list and must be gone before that list is.
    zun_core::documents::set_open_documents_handler(nullptr);
  });
}

TEST(StartWindow, TheAutodriveRunsOnceItsDelayHasPassed) {
  struct Case {
    std::optional<std::string> script;
    long autodrives;  // delayed tasks of 800 ms
    std::size_t taps;
  } cases[] = {
      {std::nullopt, 0, 0},
      {"", 1, 0},
      {"editor:tap", 1, 1},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Activation a;
      a.env.set("ZUN_AUTODRIVE", c.script);
      a.start(800, 600);
      // Posted work has to run first, and the layout after it, so that the delays are pending and
      // the editor has a frame when the script taps it.
      zun_core::testing::run_posted();
      tree::layout_if_needed();
      const std::vector<std::uint32_t> delays = zun_core::testing::delayed_pending();
      // Other delayed tasks may be pending too, so only those of 800 ms are counted.
      EXPECT_EQ(std::count(delays.begin(), delays.end(), 800u), c.autodrives)
          << c.script.value_or("(unset)");
      std::vector<zun_core::NativeEvent> taps;
      // Set before the delayed tasks run and removed right after them, because it refers to the
      // local list of taps.
      tree::set_event_observer([&](std::uint64_t, const zun_core::NativeEvent& e) {
        if (std::holds_alternative<zun_core::Tap>(e)) taps.push_back(e);
      });
      zun_core::testing::run_delayed();
      tree::set_event_observer(std::nullopt);
      ASSERT_EQ(taps.size(), c.taps);
      if (c.taps) {
        // The tap lands in the middle of the editor, which fills the 800 by 600 window: 800 / 2 =
        // 400 and 600 / 2 = 300.
        EXPECT_EQ(taps[0], zun_core::NativeEvent(zun_core::Tap{400, 300}));
      }
    });
  }
}

}  // namespace
}  // namespace zun_editor
