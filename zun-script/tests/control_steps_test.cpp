// The control family's steps against a tree over the recording fake backend: the events each
// step posts, the list and tree services it reaches, the scrolls it asks for, and its failures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun_core/appearance.hpp>
#include <zun_core/edit_commands.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/list.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_script/executor.hpp>
#include <zun_script_protocol/messages.hpp>

#include "script_testing.hpp"

namespace {

using zun_core::NativeEvent;
using zun_core::testing::on_fresh_thread;
using zun_core::testing::TreeHarness;
using zun_core::tree::NodeId;
using zun_core::tree::Rect;
using zun_script::testing::expect_reply;
using zun_script::testing::failure;
using zun_script::testing::run;
using zun_script_protocol::Response;
using zun_script_protocol::Step;
namespace steps = zun_script_protocol::steps;
using Texts = std::vector<std::string>;

// A window of identified controls: a slider, a switch that is on, a picker of three options,
// a list of three rows that logs what its driver is asked, an empty list, a tree whose rows are
// known by name, a scroll container (300 by 200, content 300 by 900) holding a label, and a
// label outside any scroll. Every posted event is recorded.
struct Window {
  // Declared first, so it exists before the constructor body adds nodes to it and is destroyed
  // only after the destructor has taken the observer away.
  TreeHarness h;
  // Only inner hangs under scroller; the rest are children of the root, which is why a scroll_to
  // that names label finds no enclosing scroll.
  NodeId slider, toggle, picker, list, empty_list, outline, scroller, inner, label;
  // Pairs of raw node id and event, in posting order, for all nodes together. Tests clear it
  // between phases, so a later emptiness check speaks only for the steps that follow.
  std::vector<std::pair<std::uint64_t, NativeEvent>> posted;
  // The list driver reads this live through its count, so a delete_row step shrinks the range of
  // rows that later steps may name.
  std::vector<std::string> rows{"a", "b", "c"};
  // One line for each operation that a list or tree driver was told to carry out. Posted events do
  // not come here but go to posted.
  Texts log;
  // Returned as it is by the tree driver's guard, where true means that the move is denied.
  bool refuse_move = false;

  // Nodes and their properties come first, then the install, then the ids and drivers. The
  // backend's record is cleared and the observer set last, so what a test reads afterwards stems
  // from its own steps.
  Window() {
    slider = add("zun.slider", "slider");
    // The member is called toggle, but steps reach this element by the id "switch" given to it
    // below.
    toggle = add("zun.toggle", "switch");
    picker = add("zun.picker", "picker");
    list = add("zun.list", "list");
    empty_list = add("zun.list", "empty_list");
    outline = add("zun.tree", "outline");
    scroller = add("zun.scroll", "scroller");
    inner = h.add(scroller, "zun.label", "inner");
    label = add("zun.label", "label");
    // The viewport shows 200 of 900 units of content, and inner starts at y 600, well below the
    // first screenful. The scroll tests derive their expected rectangles from these numbers.
    h.node(scroller).frame = Rect{0, 0, 300, 200};
    h.node(scroller).content_size = zun_core::tree::Size{300, 900};
    h.node(inner).frame = Rect{0, 600, 100, 20};
    // Starts on, so a toggle step that gives no value is expected to post false first.
    h.node(toggle).checked = true;
    // Three options make 0 to 2 the valid indices for select.
    h.node(picker).options = {"one", "two", "three"};
    h.install();
    // Steps find their elements by these ids. "nobody" is deliberately not among them, and the
    // tests use it wherever they need an absent element.
    for (const auto& [node, id] :
         std::vector<std::pair<NodeId, const char*>>{{slider, "slider"},
                                                     {toggle, "switch"},
                                                     {picker, "picker"},
                                                     {list, "list"},
                                                     {empty_list, "empty_list"},
                                                     {outline, "outline"},
                                                     {scroller, "scroller"},
                                                     {inner, "inner"},
                                                     {label, "label"}})
      zun_core::tree::set_node_accessibility(node, id);
    h.ops.set_list_driver(list, list_driver());
    // Only count and item_key are filled in; deletion, reordering and swiping stay unset. With a
    // count of zero, a scroll to the top has no row to reveal and is expected to succeed without
    // asking for a scroll.
    auto empty = std::make_shared<zun_core::list::ListDriver>();
    empty->count = [] { return std::uint64_t{0}; };
    empty->item_key = [](std::uint64_t i) { return i; };
    h.ops.set_list_driver(empty_list, empty);
    h.ops.set_tree_driver(outline, tree_driver());
    // Drops whatever the setup made the backend record.
    h.backend->clear();
    // The callback holds a pointer to this Window, so the Window must stay where it is while the
    // observer is set.
    zun_core::tree::set_event_observer(
        zun_core::tree::EventObserver([this](std::uint64_t node, const NativeEvent& event) {
          posted.emplace_back(node, event);
        }));
  }
  // Without this the observer would keep pointing at a destroyed Window, and the next posted event
  // would write into it.
  ~Window() { zun_core::tree::set_event_observer(std::nullopt); }

  NodeId add(const char* kind, const char* widget) { return h.add(h.root(), kind, widget); }

  // The callbacks capture this Window, so the driver must not be called after the Window is gone.
  std::shared_ptr<zun_core::list::ListDriver> list_driver() {
    auto d = std::make_shared<zun_core::list::ListDriver>();
    // Evaluated at each call, not fixed when the driver is built, so bounds checks see the rows as
    // they are after a deletion.
    d->count = [this] { return rows.size(); };
    // The key is the index itself, so the rows behind a deleted one change their keys.
    d->item_key = [](std::uint64_t i) { return i; };
    // The first callback permits the deletion of whichever row is asked about; the second carries
    // it out. Deleting row 1 logs "delete 1" and leaves "a" and "c".
    d->deletion =
        zun_core::list::ListDriver::Deletion{[](std::uint64_t) { return true; },
                                             [this](std::uint64_t i) {
                                               log.push_back(fmt::format("delete {}", i));
                                               // Requires i to be below rows.size(), since erasing
                                               // at or past the end is undefined behaviour. The
                                               // callback relies on its caller having compared the
                                               // index with count.
                                               rows.erase(rows.begin() + static_cast<long>(i));
                                             }};
    // The first callback returns the proposed destination unchanged, so a move lands where the
    // step asks. The second only logs: rows keeps its order, and a test must read the move from
    // log.
    d->reorder = zun_core::list::ListDriver::Reorder{
        [](std::uint64_t, std::uint64_t to) { return static_cast<std::int64_t>(to); },
        [this](std::uint64_t from, std::uint64_t to) {
          log.push_back(fmt::format("move {} {}", from, to));
        }};
    d->swipe = zun_core::list::ListDriver::Swipe{
        [](std::uint64_t, std::uint8_t edge) {
          using zun_core::list::SwipeAction;
          // Trailing offers Archive at index 0 and Delete at index 1; the other edge offers Pin
          // alone. The label checks of swipe_row compare against these texts, which do not follow
          // the locale.
          return edge == zun_core::list::kSwipeTrailing
                     ? std::vector<SwipeAction>{{"Archive"}, {"Delete"}}
                     : std::vector<SwipeAction>{{"Pin"}};
        },
        [this](std::uint64_t row, std::uint8_t edge, std::uint64_t action) {
          // fmt prints the 8-bit edge as a number, so the log shows 1 for trailing and 0 for
          // leading: "swipe 0 1 1" is row 0, trailing edge, action 1.
          log.push_back(fmt::format("swipe {} {} {}", row, edge, action));
        }};
    return d;
  }

  // Rows "docs" (id 10) with child "notes" (id 11), and "trash" (id 20).
  std::shared_ptr<zun_core::tree_driver::TreeDriver> tree_driver() {
    // Only the row lookup and the move callbacks are set, which is what the expand and tree_move
    // steps are tested on.
    auto d = std::make_shared<zun_core::tree_driver::TreeDriver>();
    // Finds a nested row as readily as a top-level one, without regard to expansion. Any other
    // text gives no id, which the steps turn into a "no row" failure.
    d->find_row = [](std::string_view text) -> std::optional<std::uint64_t> {
      if (text == "docs") return 10;
      if (text == "notes") return 11;
      if (text == "trash") return 20;
      return std::nullopt;
    };
    // The first callback is the guard, asked whether to deny the move; the second carries the move
    // out. As the second one logs, an empty log after a refusal shows that the guard was heeded.
    d->moving = zun_core::tree_driver::TreeDriver::Moving{
        [this](std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
          return refuse_move;
        },
        [this](std::uint64_t row, std::optional<std::uint64_t> parent,
               std::optional<std::uint64_t> index) {
          // A missing parent is written as "top" and a missing index as "end", so moving "trash"
          // with neither logs "tree move 20 under top at end".
          log.push_back(fmt::format("tree move {} under {} at {}", row,
                                    parent ? std::to_string(*parent) : "top",
                                    index ? std::to_string(*index) : "end"));
        }};
    return d;
  }

  // Keeps the posting order but hides events sent to other nodes. A test that must show that
  // nothing at all was posted checks posted itself.
  std::vector<NativeEvent> events_to(NodeId node) const {
    std::vector<NativeEvent> out;
    for (const auto& [target, event] : posted)
      if (target == node.to_u64()) out.push_back(event);
    return out;
  }
};

// --- controls ---

TEST(ControlSteps, SetValuePostsTheChangedValueThenTheCommittedOne) {
  on_fresh_thread([] {
    Window w;
    // One step yields two events. The comparison below covers their order and number too, so a
    // second commit or a swapped pair would fail.
    expect_reply(run(steps::SetValue{"slider", 0.75}), Response::success(), "set_value");
    EXPECT_EQ(w.events_to(w.slider), (std::vector<NativeEvent>{zun_core::ValueChanged{0.75},
                                                               zun_core::ValueCommitted{0.75}}));
    w.posted.clear();
    // The second argument of failure says whether the step may be retried. An absent element may
    // still appear, so here it is true; errors that waiting cannot cure carry false.
    expect_reply(run(steps::SetValue{"nobody", 1}), failure("no element \"nobody\"", true),
                 "absent");
    EXPECT_TRUE(w.posted.empty());
  });
}

// The flag is written by the test itself between the steps. The expected events are false for the
// flag at true, true for the flag at false, and then the value the third step gives.
TEST(ControlSteps, ToggleWithoutAValueNegatesTheElementsFlag) {
  on_fresh_thread([] {
    Window w;
    expect_reply(run(steps::Toggle{"switch", std::nullopt}), Response::success(), "on switch");
    w.h.node(w.toggle).checked = false;
    expect_reply(run(steps::Toggle{"switch", std::nullopt}), Response::success(), "off switch");
    expect_reply(run(steps::Toggle{"switch", false}), Response::success(), "given value");
    EXPECT_EQ(w.events_to(w.toggle),
              (std::vector<NativeEvent>{zun_core::Toggled{false}, zun_core::Toggled{true},
                                        zun_core::Toggled{false}}));
    expect_reply(run(steps::Toggle{"nobody", std::nullopt}), failure("no element \"nobody\"", true),
                 "absent");
  });
}

TEST(ControlSteps, SelectChecksAPickersRangeOnly) {
  on_fresh_thread([] {
    Window w;
    struct Case {
      const char* id;
      std::int64_t index;
      Response reply;
    };
    // Indices 0 and 2 are the ends of the picker's range, 3 and -1 the nearest values outside it.
    // The index is signed, so -1 reaches the check as -1 and is named so in the reply.
    const std::vector<Case> cases{
        {"picker", 2, Response::success()},
        {"picker", 0, Response::success()},
        {"picker", 3, failure("select \"picker\": index 3 is out of range for 3 options", false)},
        {"picker", -1, failure("select \"picker\": index -1 is out of range for 3 options", false)},
        {"list", 7, Response::success()},  // a list checks its own rows
        {"nobody", 0, failure("no element \"nobody\"", true)},
    };
    for (const Case& c : cases)
      expect_reply(run(steps::Select{c.id, c.index, false}), c.reply,
                   fmt::format("{} {}", c.id, c.index));
    // The cases share one Window, so the events add up: two accepted picks and no trace of the two
    // refused ones.
    EXPECT_EQ(w.events_to(w.picker),
              (std::vector<NativeEvent>{zun_core::Selected{2}, zun_core::Selected{0}}));
    // Index 7 is posted although the list's driver counts three rows, because the step applies its
    // range check only to the picker.
    EXPECT_EQ(w.events_to(w.list), (std::vector<NativeEvent>{zun_core::Selected{7}}));
  });
}

TEST(ControlSteps, SelectIfPresentSkipsAnAbsentElementOnlyOnceTransitionsSettled) {
  on_fresh_thread([] {
    Window w;
    // While the backend is not idle the element may still be on its way in, so if_present must not
    // count it as absent yet. The step asks for a retry instead of succeeding.
    w.h.backend->idle = false;
    expect_reply(run(steps::Select{"nobody", 1, true}),
                 failure("ui transitions still settling", true), "settling");
    w.h.backend->idle = true;
    expect_reply(run(steps::Select{"nobody", 1, true}), Response::success(), "absent");
    EXPECT_TRUE(w.posted.empty());
    // if_present forgives only absence. The index is still checked, and the failure is final.
    expect_reply(run(steps::Select{"picker", 5, true}),
                 failure("select \"picker\": index 5 is out of range for 3 options", false),
                 "a present element is checked as without if_present");
  });
}

TEST(ControlSteps, UndoAndRedoReachTheHistoryReceiverOrFailForGood) {
  on_fresh_thread([] {
    Window w;
    // With no history signal installed there is nobody to receive the command, and the failure is
    // not retryable.
    expect_reply(run(steps::Undo{}), failure("no undo stack installed", false), "undo");
    expect_reply(run(steps::Redo{}), failure("no undo stack installed", false), "redo");

    std::vector<zun_core::HistoryCommand> received;
    // A signal needs an initial value, so this one starts at Undo before any step has run.
    auto history =
        zun_reactive::create_signal(zun_reactive::root_owner(), zun_core::HistoryCommand::Undo);
    zun_core::set_history_command_signal(history);
    // Creating the effect runs it once, which records the signal's initial Undo. The clear that
    // follows removes that entry, so received holds only what the steps send.
    zun_reactive::create_effect([&] { received.push_back(history.get()); });
    received.clear();
    expect_reply(run(steps::Redo{}), Response::success(), "redo");
    expect_reply(run(steps::Undo{}), Response::success(), "undo");
    // The step flushed the effects before replying.
    EXPECT_EQ(received, (std::vector<zun_core::HistoryCommand>{zun_core::HistoryCommand::Redo,
                                                               zun_core::HistoryCommand::Undo}));
    // Takes the receiver away again, so the signal is not left installed once the test is done.
    zun_core::set_history_command_signal(std::nullopt);
  });
}

// --- trees ---

TEST(ControlSteps, ExpandPostsTheRowIdOfTheDriver) {
  on_fresh_thread([] {
    Window w;
    // The step names a row by its text and the driver's find_row turns it into an id: "notes" is
    // posted as 11 and "docs" as 10. The flag is true for expanding and false for collapsing.
    expect_reply(run(steps::Expand{"outline", "notes", true}), Response::success(), "expand");
    expect_reply(run(steps::Expand{"outline", "docs", false}), Response::success(), "collapse");
    EXPECT_EQ(w.events_to(w.outline),
              (std::vector<NativeEvent>{zun_core::RowExpansion{11, true},
                                        zun_core::RowExpansion{10, false}}));
    w.posted.clear();
    // An unknown row may be retried, since it can still turn up. A node without a tree driver,
    // such as the list below, fails for good.
    expect_reply(run(steps::Expand{"outline", "r", true}),
                 failure("expand \"outline\": no row \"r\"", true), "unknown row");
    expect_reply(run(steps::Expand{"list", "docs", true}),
                 failure("expand \"list\": no tree at this node", false), "not a tree");
    expect_reply(run(steps::Expand{"nobody", "docs", true}), failure("no element \"nobody\"", true),
                 "absent");
    EXPECT_TRUE(w.posted.empty());
  });
}

TEST(ControlSteps, TreeMoveResolvesRowsAndWrapsTheGuardsRefusal) {
  on_fresh_thread([] {
    Window w;
    // Both names are resolved before the driver is told to move: "notes" becomes 11 and "trash"
    // becomes 20, with 0 as the index under the new parent.
    expect_reply(run(steps::TreeMove{"outline", "notes", "trash", 0}), Response::success(),
                 "under a parent");
    expect_reply(run(steps::TreeMove{"outline", "trash", std::nullopt, std::nullopt}),
                 Response::success(), "to the top level's end");
    EXPECT_EQ(w.log, (Texts{"tree move 11 under 20 at 0", "tree move 20 under top at end"}));
    // Emptied here so that the check at the end covers the failed lookups and the guard's refusal
    // together.
    w.log.clear();

    struct Case {
      const char* name;
      steps::TreeMove step;
      Response reply;
    };
    // The row and the parent have messages of their own, so a script's author can tell which name
    // did not resolve. Both may be retried; the missing tree may not.
    const std::vector<Case> cases{
        {"unknown row",
         {"outline", "gone", "docs", std::nullopt},
         failure("tree_move \"outline\": no row \"gone\"", true)},
        {"unknown parent",
         {"outline", "notes", "nowhere", std::nullopt},
         failure("tree_move \"outline\": no parent row \"nowhere\"", true)},
        {"not a tree",
         {"list", "notes", std::nullopt, std::nullopt},
         failure("tree_move \"list\": no tree at this node", false)},
    };
    for (const Case& c : cases)
      expect_reply(run(c.step), c.reply, c.name);
    // Set only now, because the moves above had to pass the guard. The names in the next step both
    // resolve, so the guard is the only thing left to refuse it.
    w.refuse_move = true;
    expect_reply(run(steps::TreeMove{"outline", "notes", "docs", std::nullopt}),
                 failure("tree_move \"outline\" \"notes\": move denied by the guard", false),
                 "refused");
    EXPECT_TRUE(w.log.empty());
  });
}

// --- lists ---

TEST(ControlSteps, ListServicesAreReachedAndTheirErrorsWrappedWhole) {
  on_fresh_thread([] {
    Window w;
    expect_reply(run(steps::Reorder{"list", 0, 2}), Response::success(), "reorder");
    // Removes "b", so the list has two rows from here on. That is why index 2 counts as out of
    // bounds in the cases below.
    expect_reply(run(steps::DeleteRow{"list", 1}), Response::success(), "delete");
    // With no edge given the step uses the trailing one. Action 1 there is Delete, which matches
    // the expected label, so the action is pressed.
    expect_reply(run(steps::SwipeRow{"list", 0, std::nullopt, 1, std::string("Delete"), {}}),
                 Response::success(), "swipe trailing");
    // No label and no key is given, so the action is pressed without a comparison.
    expect_reply(run(steps::SwipeRow{"list", 1, std::string("leading"), 0, {}, {}}),
                 Response::success(), "swipe leading");
    EXPECT_EQ(w.log, (Texts{"move 0 2", "delete 1", "swipe 0 1 1", "swipe 1 0 0"}));
    w.log.clear();

    struct Case {
      const char* name;
      Step step;
      Response reply;
    };
    // The services' own error text follows a prefix with the step, the element and the indices. In
    // the label case, action 0 of the trailing edge is Archive while the step expects Delete, so
    // the press is withheld. Apart from the absent element, none of these failures may be retried.
    const std::vector<Case> cases{
        {"reorder out of bounds", steps::Reorder{"list", 0, 5},
         failure("reorder \"list\" 0->5: row index out of bounds", false)},
        {"delete out of bounds", steps::DeleteRow{"list", 2},
         failure("delete_row \"list\" 2: row index out of bounds", false)},
        {"swipe out of bounds", steps::SwipeRow{"list", 2, std::nullopt, 0, {}, {}},
         failure("swipe_row \"list\" 2: row index out of bounds", false)},
        {"swipe label differs",
         steps::SwipeRow{"list", 0, std::nullopt, 0, std::string("Delete"), {}},
         failure(
             "swipe_row \"list\" 0: the offer holds Archive, expected Delete \u2014 not pressed",
             false)},
        {"swipe edge refused", steps::SwipeRow{"list", 0, std::string("left"), 0, {}, {}},
         failure("swipe_row \"list\": edge \"left\" (leading|trailing)", false)},
        {"not a list", steps::Reorder{"label", 0, 1},
         failure("reorder \"label\" 0->1: no list at this node", false)},
        {"absent", steps::DeleteRow{"nobody", 0}, failure("no element \"nobody\"", true)},
    };
    for (const Case& c : cases)
      expect_reply(run(c.step), c.reply, c.name);
    EXPECT_TRUE(w.log.empty()) << "a refused step changes nothing";
  });
}

TEST(ControlSteps, SwipeRowWithAKeyComparesTheLocalizedLabel) {
  on_fresh_thread([] {
    Window w;
    // Static storage keeps the array alive beyond the call that hands it over and beyond this test
    // body.
    static const zun_localization::Catalog kCatalogs[] = {
        {"en", "archive_action = Archive\n"},
        {"de", "archive_action = Archivieren\n"},
    };
    zun_localization::set_app_catalogs("en", kCatalogs);
    // The driver offers the fixed text "Archive". The key resolves to the same word in English and
    // to "Archivieren" in German, so only the locale decides whether the same step presses or
    // refuses.
    zun_localization::locale_signal().set("en");
    expect_reply(
        run(steps::SwipeRow{"list", 0, std::nullopt, 0, {}, std::string("archive_action")}),
        Response::success(), "en");
    zun_localization::locale_signal().set("de");
    expect_reply(
        run(steps::SwipeRow{"list", 0, std::nullopt, 0, {}, std::string("archive_action")}),
        failure("swipe_row \"list\" 0: the offer holds Archive, expected Archivieren \u2014 not "
                "pressed",
                false),
        "de");
    // Puts the locale back to the one the test began its steps with.
    zun_localization::locale_signal().set("en");
    // A single entry: the English step pressed the action and the German one stopped before it.
    EXPECT_EQ(w.log, (Texts{"swipe 0 1 0"}));
  });
}

// --- scrolling ---

TEST(ControlSteps, ScrollToAsksTheTreeForTheTargetTheStepNames) {
  on_fresh_thread([] {
    Window w;
    struct Case {
      const char* name;
      steps::ScrollTo step;
      Response reply;
      // The scroll requests the backend should have recorded for this step alone; an empty list
      // means that none was made.
      Texts scrolls;
    };
    // An edge becomes a 1 by 1 rectangle: bottom is y 899, the last unit of 900, and the x of 10
    // given with it is ignored. A point becomes a rectangle of the viewport's size, here 300 by
    // 200 at y 200, with the missing x taken as 0. Without a target, inner's own frame is revealed
    // in scroller. The last case has both an absent element and a bad edge word; the element is
    // reported, so it is looked up before the word is judged.
    const std::vector<Case> cases{
        {"bottom ignores x",
         {"scroller", std::string("bottom"), 10.0, std::nullopt},
         Response::success(),
         {"scroll_reveal(scroller, (0, 899, 1, 1), instant)"}},
        {"only y is a point",
         {"scroller", std::nullopt, std::nullopt, 200.0},
         Response::success(),
         {"scroll_reveal(scroller, (0, 200, 300, 200), instant)"}},
        {"top",
         {"scroller", std::string("top"), std::nullopt, std::nullopt},
         Response::success(),
         {"scroll_reveal(scroller, (0, 0, 1, 1), instant)"}},
        {"no target reveals the element in its scroll",
         {"inner", std::nullopt, std::nullopt, std::nullopt},
         Response::success(),
         {"scroll_reveal(scroller, (0, 600, 100, 20), instant)"}},
        {"edge words are case-sensitive",
         {"scroller", std::string("Top"), std::nullopt, std::nullopt},
         failure("scroll_to: unknown edge \"Top\" (top|bottom|leading|trailing)", false),
         {}},
        {"leading on a list",
         {"list", std::string("leading"), std::nullopt, std::nullopt},
         failure("scroll_to: \"list\" does not support this scroll target", true),
         {}},
        {"top on an empty list",
         {"empty_list", std::string("top"), std::nullopt, std::nullopt},
         Response::success(),
         {}},
        {"a label is no scroll container",
         {"label", std::string("top"), std::nullopt, std::nullopt},
         failure("scroll_to: \"label\" does not support this scroll target", true),
         {}},
        {"no enclosing scroll",
         {"label", std::nullopt, std::nullopt, std::nullopt},
         failure("scroll_to: \"label\" has no enclosing scroll", true),
         {}},
        {"absent",
         {"nobody", std::string("Top"), std::nullopt, std::nullopt},
         failure("no element \"nobody\"", true),
         {}},
    };
    for (const Case& c : cases) {
      // Needed for each case, since the backend's record would otherwise still hold the scrolls of
      // the cases before.
      w.h.backend->clear();
      expect_reply(run(c.step), c.reply, c.name);
      EXPECT_EQ(w.h.backend->texts("scroll_reveal"), c.scrolls) << c.name;
    }
  });
}

}  // namespace
