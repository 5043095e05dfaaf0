// The start-up autodrive: commands, verbs and their arguments, snapshots, missing elements.

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scratch_dir.hpp>
#include <zun/testing.hpp>
#include <zun_core/autodrive.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;
using zun::log::Level;

using Posted = std::pair<std::uint64_t, NativeEvent>;

// A window with two identified nodes, "save.button" (100 by 40) and "list" (200 by 300), and a
// record of every posted event.
struct Drive {
  TreeHarness h;
  NodeId button;
  NodeId list;
  std::vector<Posted> posted;

  // The observer captures this object's address, so a Drive must stay where it was built until its
  // destructor removes the observer.
  Drive() {
    button = h.add(h.root(), "zun.button", "button");
    list = h.add(h.root(), "zun.text_field", "list");
    // The two nodes are named through different fields, element_id here and accessibility_id for
    // the list, so scripts cover both ways of finding an element.
    h.node(button).element_id = "save.button";
    h.node(button).frame = tree::Rect{10, 10, 100, 40};
    h.node(list).accessibility_id = "list";
    // Events use coordinates local to the element. The centre of this frame is 200 / 2, 300 / 2 =
    // 100, 150, and its top of 60 is not added.
    h.node(list).frame = tree::Rect{0, 60, 200, 300};
    h.install();
    tree::set_event_observer(
        [this](std::uint64_t target, const NativeEvent& e) { posted.emplace_back(target, e); });
  }
  // Without this the observer would go on writing to the list of a destroyed object.
  ~Drive() { tree::set_event_observer(std::nullopt); }
};

// A command is an id, a verb and an argument, separated by ':'. A drag starts at the centre and
// moves by its deltas: 0 and -120 take 100, 150 to 100, 30. A delta that is missing or is no
// number counts as 0. Bad numbers give 0 for value and -1 for select, overflow included, and only
// the exact word "true" toggles on. The text argument keeps its own colons. An unknown verb, or
// none, posts nothing.
TEST(Autodrive, EachVerbPostsItsEventToTheNamedElement) {
  struct Case {
    const char* script;
    std::vector<NativeEvent> events;  // to "list"
  } cases[] = {
      {"list:tap", {Tap{100, 150}}},
      {"list:press", {Activated{}}},
      {"list:drag:0:-120",
       {Drag{100, 150, 0, 0, kPhaseBegan}, Drag{100, 30, 0, -120, kPhaseChanged},
        Drag{100, 30, 0, -120, kPhaseEnded}}},
      {"list:drag:x:5",
       {Drag{100, 150, 0, 0, kPhaseBegan}, Drag{100, 150, 0, 0, kPhaseChanged},
        Drag{100, 150, 0, 0, kPhaseEnded}}},
      {"list:drag",
       {Drag{100, 150, 0, 0, kPhaseBegan}, Drag{100, 150, 0, 0, kPhaseChanged},
        Drag{100, 150, 0, 0, kPhaseEnded}}},
      {"list:value:2.5", {ValueChanged{2.5}}},
      {"list:value:+1e2", {ValueChanged{100}}},
      {"list:value:many", {ValueChanged{0}}},
      {"list:toggle:true", {Toggled{true}}},
      {"list:toggle:TRUE", {Toggled{false}}},
      {"list:select:+7", {Selected{7}}},
      {"list:select:-3", {Selected{-3}}},
      {"list:select:", {Selected{-1}}},
      {"list:select:-", {Selected{-1}}},
      {"list:select:4x", {Selected{-1}}},
      {"list:select:99999999999999999999", {Selected{-1}}},
      {"list:text:a:b", {TextChanged{"a:b"}}},
      {"list:text", {}},   // without its argument
      {"list:value", {}},  // without its argument
      {"list:wave:1", {}},
      {"list", {}},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Drive d;
      autodrive(c.script);
      std::vector<Posted> expected;
      for (const NativeEvent& e : c.events)
        expected.emplace_back(d.list.to_u64(), e);
      // The whole record is compared, so an event sent to another node or posted twice fails the
      // case as well.
      EXPECT_EQ(d.posted, expected) << c.script;
    });
  }
}

TEST(Autodrive, TextIsSetOnTheNodeBeforeItsEventIsPosted) {
  on_fresh_thread([] {
    Drive d;
    autodrive("list:text:hello");
    EXPECT_EQ(d.h.node(d.list).text, "hello");
    EXPECT_EQ(d.posted, (std::vector<Posted>{{d.list.to_u64(), TextChanged{"hello"}}}));
  });
}

TEST(Autodrive, CommandsRunInOrderAndAMissingElementDoesNotStopTheScript) {
  on_fresh_thread([] {
    zun::testing::ScratchDir dir;
    const std::string shot = (dir / "a:b.png").string();
    zun::log::Capture capture;
    Drive d;
    // Empty commands between semicolons are skipped. The unknown id costs one warning, after which
    // the snapshot and the press still run. The button is 100 by 40, so its tap lands at 50, 20.
    autodrive(";save.button:tap;;missing.id:tap;shot:" + shot + ";list:press;");
    EXPECT_EQ(d.posted, (std::vector<Posted>{{d.button.to_u64(), Tap{50, 20}},
                                             {d.list.to_u64(), Activated{}}}));
    EXPECT_EQ(capture.messages(Level::Warn, "zun_core"),
              std::vector<std::string>{"zun autodrive: id missing.id not found"});
    // The file is opened in binary mode so that its bytes are compared unchanged.
    std::ifstream in(shot, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, "\x89PNG") << "the snapshot is written to the path after the first ':'";
  });
}

TEST(Autodrive, AnElementWithoutAFrameIsNotTappedOrDragged) {
  on_fresh_thread([] {
    Drive d;
    // Tap and drag work out their point from the frame and are dropped without one. Toggle needs
    // no position, so its event still arrives and shows that the script went on.
    d.h.node(d.list).frame.reset();
    autodrive("list:tap;list:drag:1:1;list:toggle:true");
    EXPECT_EQ(d.posted, (std::vector<Posted>{{d.list.to_u64(), Toggled{true}}}));
  });
}

TEST(Autodrive, NeedsAnInstalledTreeOnlyForItsCommands) {
  on_fresh_thread([] {
    // Neither script holds a command, so the tree is not looked for. The first real command panics
    // when none is installed.
    autodrive("");
    autodrive(";;");
    EXPECT_PANIC(autodrive("list:tap"), tree::kNoTree);
  });
}

}  // namespace
}  // namespace zun_core
