/*
 * Drives the row actions of a list (delete, reorder, swipe) and the moving of tree rows, then
 * checks the answer, the calls made to the driver and whether the backend was told to reload.
 * Catalog builds drivers whose callbacks write to one shared log, so a test can compare the exact
 * order of guards and deeds. Actions installs a tree with a list and a tree element, attaches the
 * list driver and clears the backend's record, which leaves only what the tested action caused.
 * The refusal cases show that checks come before side effects. The tests run on fresh threads
 * because the tree is installed per thread.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/list.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_driver.hpp>

namespace zun_core::list {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;
using Texts = std::vector<std::string>;

// A data source whose driver logs what it is asked and does.
struct Catalog {
  // With three items, 3 is the first index out of bounds, which the refusal cases rely on.
  std::vector<std::string> items{"a", "b", "c"};
  std::vector<std::uint64_t> section_keys;  // with sections: one per item
  Texts log;
  bool may_delete = true;
  std::optional<std::int64_t> target;  // the reorder target's answer; none: the proposal
  bool refuse_move = false;

  // A flag set to false leaves that capability out of the driver altogether, which is different
  // from a guard that says no. The callbacks hold a plain pointer to this catalog, so it must
  // neither move nor be destroyed while the driver is in use.
  std::shared_ptr<ListDriver> driver(bool deletion = true, bool reorder = true, bool swipe = true) {
    auto d = std::make_shared<ListDriver>();
    // Read from the items at the time of the call, so the driver sees additions and deletions made
    // after it was built.
    d->count = [this] { return items.size(); };
    d->item_key = [](std::uint64_t i) { return i; };
    if (deletion) {
      d->deletion = ListDriver::Deletion{[this](std::uint64_t i) {
                                           // The question is logged before it is answered, so a
                                           // refused deletion still leaves its "guard" entry.
                                           log.push_back(fmt::format("guard {}", i));
                                           return may_delete;
                                         },
                                         [this](std::uint64_t i) {
                                           log.push_back(fmt::format("delete {}", i));
                                           items.erase(items.begin() + static_cast<long>(i));
                                         }};
    }
    if (reorder) {
      d->reorder = ListDriver::Reorder{[this](std::uint64_t from, std::uint64_t to) {
                                         log.push_back(fmt::format("target {} {}", from, to));
                                         // Without a set target the proposal is echoed. The result
                                         // is signed because a negative number means refusal.
                                         return target.value_or(static_cast<std::int64_t>(to));
                                       },
                                       [this](std::uint64_t from, std::uint64_t to) {
                                         // Logs without moving anything, so the reorder tests
                                         // judge by the log and the answer, not by the order of
                                         // the items.
                                         log.push_back(fmt::format("commit {} {}", from, to));
                                       }};
    }
    if (swipe) {
      d->swipe =
          ListDriver::Swipe{[this](std::uint64_t i, std::uint8_t edge) {
                              log.push_back(fmt::format("offer {} {}", i, edge));
                              // The same two actions are offered for any row and edge: 0 is
                              // "archive", 1 is "delete", and 2 is the first index outside the
                              // offer.
                              return std::vector<SwipeAction>{{"archive"}, {"delete"}};
                            },
                            [this](std::uint64_t i, std::uint8_t edge, std::uint64_t action) {
                              log.push_back(fmt::format("perform {} {} {}", i, edge, action));
                            }};
    }
    // Sections are attached only when keys were filled in before this call, so a test has to set
    // them first.
    if (!section_keys.empty()) {
      d->sections =
          ListDriver::Sections{[this](std::uint64_t i) { return section_keys[i]; }, nullptr};
    }
    return d;
  }

  std::shared_ptr<tree_driver::TreeDriver> tree(bool moving = true) {
    auto d = std::make_shared<tree_driver::TreeDriver>();
    if (moving) {
      d->moving = tree_driver::TreeDriver::Moving{
          [this](std::uint64_t row, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
            // Here true means refusal, the opposite of may_delete, where true allows the action.
            log.push_back(fmt::format("refuse? {}", row));
            return refuse_move;
          },
          [this](std::uint64_t row, std::optional<std::uint64_t> parent,
                 std::optional<std::uint64_t> position) {
            // A missing parent is logged as "top" and a missing position as "end", which keeps
            // them apart from the number 0.
            log.push_back(fmt::format("move {} under {} at {}", row,
                                      parent ? std::to_string(*parent) : "top",
                                      position ? std::to_string(*position) : "end"));
          }};
    }
    return d;
  }
};

// An installed tree with a list and a tree element.
struct Actions {
  TreeHarness h;
  NodeId list, outline;
  Catalog catalog;
  // The builder receives the catalog stored in this object, so the pointer captured by the driver
  // refers to a member that lives as long as the harness. It may fill the catalog before it asks
  // for the driver.
  explicit Actions(std::function<std::shared_ptr<ListDriver>(Catalog&)> make = nullptr) {
    h.install();
    list = h.add(h.root(), "zun.list", "list");
    outline = h.add(h.root(), "zun.tree", "outline");
    h.ops.set_list_driver(list, make ? make(catalog) : catalog.driver());
    // Setting up the tree and the driver may itself reach the backend. Clearing afterwards means
    // that later entries belong to the action under test.
    h.backend->clear();
  }
  // Picks the piece updates out of the backend's record. A list reload arrives as one of these.
  Texts reloads() { return h.backend->texts("update_piece"); }
};

// A single entry, so comparing with it also rules out a second reload.
const Texts kReloaded{"update_piece(list, zun.list, ListUpdate.reload, none)"};

TEST(ListActions, RefusalsAnswerTheirTextsAndChangeNothing) {
  struct Case {
    std::function<std::shared_ptr<ListDriver>(Catalog&)> driver;  // none: the full driver
    std::function<std::optional<std::string>(Actions&)> act;      // the error, none on success
    std::string expected;
    Texts asked;  // what the driver was asked before the refusal
  };
  auto without = [](bool deletion, bool reorder, bool swipe) {
    return [=](Catalog& c) { return c.driver(deletion, reorder, swipe); };
  };
  // Reduces the different result types to one form. Success becomes an empty optional, which
  // cannot equal an expected text, so an action that wrongly succeeds fails its case.
  auto error = [](const auto& result) -> std::optional<std::string> {
    if (result.ok()) return std::nullopt;
    return result.error();
  };
  // The last column shows how far an action got. It is empty where the node, the capability or a
  // row index is refused, so those checks come before the driver is consulted. Both indices of a
  // reorder are checked. For a swipe, the offer is fetched first and then compared with the
  // action's index and, when one is given, its expected name.
  const Case cases[] = {
      {nullptr,
       [&](Actions& a) { return error(delete_row(a.h.root(), 0)); },
       "no list at this node",
       {}},
      {without(false, true, true),
       [&](Actions& a) { return error(delete_row(a.list, 0)); },
       "list is not deletable",
       {}},
      {nullptr,
       [&](Actions& a) { return error(delete_row(a.list, 3)); },
       "row index out of bounds",
       {}},
      {nullptr,
       [&](Actions& a) {
         // The guard is asked about row 1 and declines. A "delete 1" entry in the log would mean
         // that the answer was ignored.
         a.catalog.may_delete = false;
         return error(delete_row(a.list, 1));
       },
       "delete denied by the guard",
       {"guard 1"}},
      {nullptr,
       [&](Actions& a) { return error(reorder_row(a.outline, 0, 1)); },
       "no list at this node",
       {}},
      {without(true, false, true),
       [&](Actions& a) { return error(reorder_row(a.list, 0, 1)); },
       "list is not reorderable",
       {}},
      {nullptr,
       [&](Actions& a) { return error(reorder_row(a.list, 0, 3)); },
       "row index out of bounds",
       {}},
      {nullptr,
       [&](Actions& a) { return error(reorder_row(a.list, 3, 0)); },
       "row index out of bounds",
       {}},
      {nullptr,
       [&](Actions& a) {
         // A negative target is the guard's way of declining, so no "commit" entry may follow.
         a.catalog.target = -1;
         return error(reorder_row(a.list, 0, 2));
       },
       "reorder denied by the guard",
       {"target 0 2"}},
      {[](Catalog& c) {
         c.items.push_back("d");
         // Items 0 and 1 form one section, 2 and 3 the other. The proposal to move 0 to 3 is first
         // cut back to 1, the end of the row's own section, and so the guard is asked "target 0
         // 1". Its answer is then checked against the section once more.
         c.section_keys = {1, 1, 2, 2};
         return c.driver();
       },
       [&](Actions& a) {
         a.catalog.target = 3;  // back into the other section
         return error(reorder_row(a.list, 0, 3));
       },
       "reorder would leave the row's section",
       {"target 0 1"}},
      {nullptr,
       [&](Actions& a) { return error(press_swipe_action(a.h.root(), 0, 0, 0, std::nullopt)); },
       "no list at this node",
       {}},
      {without(true, true, false),
       [&](Actions& a) { return error(press_swipe_action(a.list, 0, 0, 0, std::nullopt)); },
       "list has no swipe actions",
       {}},
      {nullptr,
       [&](Actions& a) { return error(press_swipe_action(a.list, 3, 0, 0, std::nullopt)); },
       "row index out of bounds",
       {}},
      {nullptr,
       [&](Actions& a) { return error(press_swipe_action(a.list, 1, 1, 2, std::nullopt)); },
       "no such action in this row's offer",
       {"offer 1 1"}},
      {nullptr,
       [&](Actions& a) { return error(press_swipe_action(a.list, 1, 0, 0, "delete")); },
       "the offer holds archive, expected delete — not pressed",
       {"offer 1 0"}},
      {nullptr,
       [&](Actions& a) { return error(move_tree_node(a.list, 1, std::nullopt, std::nullopt)); },
       "no tree at this node",
       {}},
      {nullptr,
       [&](Actions& a) {
         // The setup gives the outline no tree driver, so it is attached here. This one has no
         // moving part, which is reported differently from a node that is not a tree.
         a.h.ops.set_tree_driver(a.outline, a.catalog.tree(false));
         return error(move_tree_node(a.outline, 1, std::nullopt, std::nullopt));
       },
       "tree is not movable",
       {}},
      {nullptr,
       [&](Actions& a) {
         a.h.ops.set_tree_driver(a.outline, a.catalog.tree());
         // Set after the driver was attached, which works because the callback reads the field
         // when it is asked.
         a.catalog.refuse_move = true;
         return error(move_tree_node(a.outline, 1, 2, 0));
       },
       "move denied by the guard",
       {"refuse? 1"}},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      // A new tree and catalog per case, so that switches flipped by one case do not reach the
      // next.
      Actions a(c.driver);
      // Copied after the driver builder has run, because the section case adds an item there.
      const std::vector<std::string> before = a.catalog.items;
      EXPECT_EQ(c.act(a), c.expected);
      EXPECT_EQ(a.catalog.log, c.asked) << c.expected;
      EXPECT_EQ(a.catalog.items, before) << c.expected;
      EXPECT_TRUE(a.reloads().empty()) << c.expected << ": a refusal does not reload";
    });
  }
}

TEST(ListActions, DeletingRunsTheGuardThenDeletesAndReloads) {
  on_fresh_thread([] {
    Actions a;
    // Row 2 is the last of three, the highest index that passes the bounds check.
    EXPECT_TRUE(delete_row(a.list, 2).ok());
    EXPECT_EQ(a.catalog.items, (std::vector<std::string>{"a", "b"}));
    // The order matters as much as the content: the guard must be asked before the item is erased.
    EXPECT_EQ(a.catalog.log, (Texts{"guard 2", "delete 2"}));
    EXPECT_EQ(a.reloads(), kReloaded);
  });
}

TEST(ListActions, ReorderingAnswersTheFinalIndex) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> section_keys;
    std::uint64_t from, to;
    std::optional<std::int64_t> target;
    std::uint64_t answer;
    Texts asked;
  };
  // With four items, a target of 40 is cut to index 3, and that index is both committed and
  // answered. In the case from 1 to 3 the guard answers 1, the row's own index, so nothing is
  // committed although the list still reloads. In the section case item 3 is drawn towards 0 but
  // stops at 2, the first item of its section, before the guard is asked.
  const Case cases[] = {
      {"as proposed", {}, 0, 2, std::nullopt, 2, {"target 0 2", "commit 0 2"}},
      {"the guard moves it", {}, 2, 0, 1, 1, {"target 2 0", "commit 2 1"}},
      {"clamped to the last row", {}, 0, 1, 40, 3, {"target 0 1", "commit 0 3"}},
      {"accepted at its own place: reloaded, not moved", {}, 1, 3, 1, 1, {"target 1 3"}},
      // Rows: 0 header, 1-2 items 0-1, 3 header, 4-5 items 2-3.
      {"towards another section: the own section's nearest end",
       {1, 1, 2, 2},
       3,
       0,
       std::nullopt,
       2,
       {"target 3 2", "commit 3 2"}},
      {"within the section", {1, 1, 2, 2}, 0, 1, std::nullopt, 1, {"target 0 1", "commit 0 1"}},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      // Four items instead of the default three, so that two sections of two fit. The keys are set
      // before driver() is called, because it decides then whether to attach sections.
      Actions a([&](Catalog& catalog) {
        catalog.items = {"a", "b", "c", "d"};
        catalog.section_keys = c.section_keys;
        return catalog.driver();
      });
      a.catalog.target = c.target;
      ReorderResult result = reorder_row(a.list, c.from, c.to);
      // Asserted so that value() below is not read from a failed result.
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      EXPECT_EQ(result.value(), c.answer) << c.name;
      EXPECT_EQ(a.catalog.log, c.asked) << c.name;
      // A reload is expected in every case here, including the one without a commit.
      EXPECT_EQ(a.reloads(), kReloaded) << c.name;
    });
  }
}

TEST(ListActions, AMoveIsSkippedOnlyWhenTheTargetIsTheRowsOwnIndex) {
  // Indices are compared with indices: the list node's own id does not take part, even where its
  // number coincides with a position.
  on_fresh_thread([] {
    // Five items, so that index 4 and the index after the list node's own both name existing rows.
    Actions a([](Catalog& catalog) {
      catalog.items = {"a", "b", "c", "d", "e"};
      return catalog.driver();
    });
    const std::uint64_t node_index = a.list.index;
    // Keeps node_index + 1 within the five rows and makes the proposal of 4 differ from the row
    // being moved.
    ASSERT_LT(node_index, 4u);
    a.catalog.target = static_cast<std::int64_t>(node_index);
    // The target equals the node's own number but not the row's index, so a commit must follow. In
    // the next call it equals the row's index and the commit is left out. With a node index of 1,
    // the log reads "target 2 0", "commit 2 1", "target 1 4".
    EXPECT_EQ(reorder_row(a.list, node_index + 1, 0).value(), node_index);
    EXPECT_EQ(reorder_row(a.list, node_index, 4).value(), node_index);
    EXPECT_EQ(a.catalog.log, (Texts{fmt::format("target {} 0", node_index + 1),
                                    fmt::format("commit {} {}", node_index + 1, node_index),
                                    fmt::format("target {} 4", node_index)}));
  });
}

TEST(ListActions, AReorderHandlerTakesOverTheNodesReorders) {
  on_fresh_thread([] {
    Actions a;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> handled;
    // The handler is registered under the node's id as a plain integer and applies to that node's
    // reorders.
    set_reorder_handler(
        a.list.to_u64(),
        std::make_shared<std::function<ReorderResult(std::uint64_t, std::uint64_t)>>(
            [&](std::uint64_t from, std::uint64_t to) -> ReorderResult {
              handled.emplace_back(from, to);
              if (to > 10) return zun::Err(std::string("handled elsewhere"));
              // Answers one more than it was given, so the 10 returned for 9 can only have come
              // from this handler.
              return zun::Ok(to + 1);
            }));
    EXPECT_EQ(reorder_row(a.list, 0, 9).value(), 10u);  // out of bounds for the list itself
    EXPECT_EQ(reorder_row(a.list, 0, 11).error(), "handled elsewhere");
    EXPECT_EQ(handled, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 9}, {0, 11}}));
    // With a handler in place, the driver is neither asked nor told, and reloading is left to the
    // handler as well.
    EXPECT_TRUE(a.catalog.log.empty());
    EXPECT_TRUE(a.reloads().empty());
  });
}

TEST(ListActions, PressingASwipeAction) {
  on_fresh_thread([] {
    Actions a;
    // The expected name agrees with action 1 of the offer, so it is performed, and the answer is
    // the action's name.
    EXPECT_EQ(press_swipe_action(a.list, 2, 1, 1, "delete").value(), "delete");
    // Without an expected name the index alone decides.
    EXPECT_EQ(press_swipe_action(a.list, 0, 0, 0, std::nullopt).value(), "archive");
    // The whole name has to match. A mere prefix of "archive" is refused.
    EXPECT_EQ(press_swipe_action(a.list, 0, 0, 0, "archiv").error(),
              "the offer holds archive, expected archiv — not pressed");
    // Three presses leave five entries. The refused one fetched the offer but performed nothing.
    EXPECT_EQ(a.catalog.log,
              (Texts{"offer 2 1", "perform 2 1 1", "offer 0 0", "perform 0 0 0", "offer 0 0"}));
    EXPECT_TRUE(a.reloads().empty()) << "a swipe press does not reload";
  });
}

TEST(ListActions, MovingATreeRow) {
  on_fresh_thread([] {
    Actions a;
    // Kept in a variable so that the lookup below can be compared with this very object.
    std::shared_ptr<tree_driver::TreeDriver> driver = a.catalog.tree();
    a.h.ops.set_tree_driver(a.outline, driver);
    EXPECT_EQ(tree_driver_of(a.outline), driver);  // how the host resolves row ids first
    // The list has a list driver but no tree driver, and the lookup answers null instead of
    // failing.
    EXPECT_EQ(tree_driver_of(a.list), nullptr);
    EXPECT_TRUE(move_tree_node(a.outline, 4, 2, 0).ok());
    // Without a parent and a position, the row goes to the end of the top level.
    EXPECT_TRUE(move_tree_node(a.outline, 5, std::nullopt, std::nullopt).ok());
    // The refusal question comes before the move in both cases, and the parent and position reach
    // the driver unchanged.
    EXPECT_EQ(a.catalog.log,
              (Texts{"refuse? 4", "move 4 under 2 at 0", "refuse? 5", "move 5 under top at end"}));
    EXPECT_TRUE(a.h.backend->texts("update_piece").empty()) << "the tree is not reloaded";
  });
}

}  // namespace
}  // namespace zun_core::list
