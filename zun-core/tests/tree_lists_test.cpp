/*
 * Checks how list and outline nodes keep their rows in step with a driver, and what reaches the
 * native widget when items change. A case attaches a driver, asks for a cell by row handle, binds
 * content to it, then parks, rebinds, reuses or removes the row. The row records live in the
 * driver's entry in the tree and tie a cell node to the reactive owner of its content, so
 * replacing one has to dispose of the other. Results are read from that entry, from the live nodes
 * and from the call texts the fake backend records.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/list.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::tree {
namespace {

using testing::fixed_size;
using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

// A driver of `count` items with what the case adds.
std::shared_ptr<list::ListDriver> items(std::shared_ptr<std::uint64_t> count) {
  // The count is read through the shared pointer at each call, so a case can change the number of
  // items after the driver is attached. Keys equal the item index.
  auto d = std::make_shared<list::ListDriver>();
  d->count = [count] { return *count; };
  d->item_key = [](std::uint64_t i) { return i; };
  return d;
}

// The builder is a new object on each call, so comparing builder pointers later shows whether a
// row kept its content or got another. The owner comes from the caller, who can then check whether
// it is still alive.
list::RowContent content_under(zun_reactive::OwnerKey owner) {
  return list::RowContent{owner, std::make_shared<list::RowBuilder>()};
}

// A list node with a widget and a driver.
struct Lists {
  TreeHarness h;
  NodeId list;
  // Shared with the driver's count callback: writing here changes what the attached driver
  // reports, but the list learns of it only through a reload or a splice.
  std::shared_ptr<std::uint64_t> count = std::make_shared<std::uint64_t>(3);
  // The adjustment has to run before the driver is attached, because attaching decides whether a
  // row model is needed from the callbacks that are set by then.
  explicit Lists(std::function<void(list::ListDriver&)> adjust = nullptr) {
    list = h.add(h.root(), "zun.list", "list");
    auto d = items(count);
    if (adjust) adjust(*d);
    h.ops.set_list_driver(list, d);
    // Drops the calls made during setup, so a case can compare the whole recorded sequence with
    // its own steps.
    h.backend->clear();
  }
  // Looks the entry up afresh each time, since attaching another driver replaces it.
  ListDriverState& state() { return *h.tree.list_drivers.at(list); }
  // A bound row under the handle, of that kind, with a child under its cell.
  NodeId bind(std::uint64_t handle, RowKind kind, std::string label = "") {
    // The handle doubles as the item key. A returned cell that already has content is a reused row
    // and is left as it is; binding again would replace that content and remove its child nodes.
    RowCell cell = h.ops.list_cell(list, handle, h.backend->make_widget("row"), kind, handle);
    if (!cell.content) {
      h.ops.bind_list_row(list, handle, cell.cell, content_under(zun_reactive::new_child_owner()),
                          kind, handle);
      NodeId child = h.add(cell.cell, "zun.label");
      // The label becomes the child's accessibility identifier, which is what find_by_text matches
      // in the cases below.
      if (!label.empty()) h.ops.set_accessibility_id(child, label);
    }
    return cell.cell;
  }
};

TEST(TreeLists, SettingADriverMakesTheModelItNeedsAndHandsTheBindingOver) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId list = h.add(h.root(), "zun.list", "list");
    NodeId bare = h.add(h.root(), "zun.list");
    auto count = std::make_shared<std::uint64_t>(2);

    h.ops.set_list_driver(list, items(count));
    // Only the list with a widget is handed a row source. Its plain driver has no header, footer,
    // sections or empty state, so there is no model and nothing to look up, and the binding's row
    // count is simply the item count, 2.
    EXPECT_EQ(h.backend->texts("set_list_row_source"), (Texts{"set_list_row_source(list)"}));
    EXPECT_FALSE(h.tree.list_drivers.at(list)->model);
    EXPECT_EQ(list::lookup_list_rows(list.to_u64()), nullptr);
    EXPECT_EQ(h.backend->list_bindings.back()->row_count(), 2u);

    auto with_footer = items(count);
    // A footer adds a row that is not an item, so this driver does get a model, and the lookup by
    // node id must return that same object.
    with_footer->footer = [] { return list::RowContent{}; };
    h.ops.set_list_driver(bare, with_footer);  // no widget: the binding is released
    EXPECT_EQ(h.backend->texts("set_list_row_source").size(), 1u);
    ASSERT_TRUE(h.tree.list_drivers.at(bare)->model);
    EXPECT_EQ(list::lookup_list_rows(bare.to_u64()), h.tree.list_drivers.at(bare)->model);
    EXPECT_EQ(h.ops.list_driver(bare), with_footer);
    EXPECT_EQ(h.ops.list_driver(h.root()), nullptr);

    // A new driver replaces the entry; the old rows go with their content.
    NodeId cell = h.ops.list_cell(bare, 1, h.backend->make_widget("row"), RowKind::kItem, 0).cell;
    // The owner is kept in a local so that its end can still be checked after the row record
    // holding it has gone.
    zun_reactive::OwnerKey owner = zun_reactive::new_child_owner();
    h.ops.bind_list_row(bare, 1, cell, content_under(owner), RowKind::kItem, 0);
    h.ops.set_list_driver(bare, items(count));
    EXPECT_FALSE(h.tree.nodes.contains(cell));
    EXPECT_FALSE(zun_reactive::owner_alive(owner));
    EXPECT_TRUE(h.tree.list_drivers.at(bare)->rows.empty());
    EXPECT_EQ(list::lookup_list_rows(bare.to_u64()), nullptr) << "the old model went";

    // A driver for a node that has already been removed must not leave an entry behind, as nothing
    // would remove it later.
    NodeId gone = h.make("zun.list");
    remove_subtree(h.tree, gone);
    h.ops.set_list_driver(gone, items(count));
    EXPECT_FALSE(h.tree.list_drivers.contains(gone));
  });
}

TEST(TreeLists, CellsAreReusedWithinTheirKindClass) {
  struct Case {
    RowKind first, second;
    bool reused;
  };
  // Equal kinds reuse the cell. The mixed pairs cover header against footer, item against section
  // header and fill against item, none of which may share one.
  const Case cases[] = {
      {RowKind::kItem, RowKind::kItem, true},
      {RowKind::kSectionHeader, RowKind::kSectionHeader, true},
      {RowKind::kFooter, RowKind::kFooter, true},
      {RowKind::kHeader, RowKind::kFooter, false},
      {RowKind::kItem, RowKind::kSectionHeader, false},
      {RowKind::kFill, RowKind::kItem, false},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Lists f;
      NodeId cell = f.bind(1, c.first);
      zun_reactive::OwnerKey owner = f.state().rows.at(1).owner;
      auto builder = f.state().rows.at(1).content;
      // Cleared by hand so that a true value afterwards can only come from the list_cell call.
      f.h.tree.needs_layout = false;
      // The same handle is asked for with a new widget and key 9 instead of 1. A reused row
      // ignores the widget but takes the new key; a discarded one is rebuilt around "row2".
      RowCell again = f.h.ops.list_cell(f.list, 1, f.h.backend->make_widget("row2"), c.second, 9);
      const std::string name = std::to_string(static_cast<int>(c.first)) + " then " +
                               std::to_string(static_cast<int>(c.second));
      if (c.reused) {
        EXPECT_EQ(again.cell, cell) << name;
        EXPECT_EQ(again.content, builder) << name;
        EXPECT_EQ(f.state().rows.at(1).item_key, 9u) << name;
        EXPECT_TRUE(zun_reactive::owner_alive(owner)) << name;
      } else {
        // Null content tells the caller to build and bind the row again. Until that happens the
        // handle has no record, although the new cell node already exists.
        EXPECT_FALSE(again.content) << name;
        EXPECT_NE(again.cell, cell) << name;
        EXPECT_FALSE(f.h.tree.nodes.contains(cell)) << name;
        EXPECT_FALSE(zun_reactive::owner_alive(owner)) << name;
        EXPECT_FALSE(f.state().rows.contains(1)) << name;
        EXPECT_TRUE(f.h.tree.needs_layout) << name;
        EXPECT_EQ(f.h.node(again.cell).kind, "zun.list_cell");
        EXPECT_EQ(testing::FakeBackend::name_of(f.h.node(again.cell).widget), "row2");
      }
    });
  }
}

TEST(TreeLists, UnboundRowsHideTheirIdentifiersUntilTheyAreReused) {
  on_fresh_thread([] {
    Lists f;
    NodeId cell = f.bind(1, RowKind::kItem, "first");
    EXPECT_TRUE(f.h.ops.find_by_text("first"));
    f.h.ops.unbind_list_row(f.list, 1);
    EXPECT_FALSE(f.h.ops.find_by_text("first"));
    EXPECT_FALSE(f.state().rows.at(1).bound);
    EXPECT_TRUE(f.h.ops.bound_row_handles(f.list).empty());
    // An empty widget is enough here, because the row is reused and keeps the one it has. Asking
    // for the cell is also what marks it bound again and brings its identifiers back.
    EXPECT_EQ(f.h.ops.list_cell(f.list, 1, Widget{}, RowKind::kItem, 1).cell, cell);
    EXPECT_TRUE(f.h.ops.find_by_text("first"));
    EXPECT_TRUE(f.state().rows.at(1).bound);

    // A row bound only to be sized keeps them parked when it is reused.
    f.h.ops.park_list_row(f.list, 1);
    EXPECT_FALSE(f.h.ops.find_by_text("first"));
    f.h.ops.list_cell(f.list, 1, Widget{}, RowKind::kItem, 1);
    EXPECT_FALSE(f.h.ops.find_by_text("first"));

    // The parked row 1 still counts as bound, so adding this one gives two.
    f.bind(2, RowKind::kFooter);
    std::vector<BoundRow> bound = f.h.ops.bound_rows(f.list);
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(f.h.ops.bound_row_handles(f.list).size(), 2u);
    f.h.ops.remove_list_row(f.list, 2);
    bound = f.h.ops.bound_rows(f.list);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].row_handle, 1u);
    EXPECT_EQ(bound[0].kind, RowKind::kItem);
    EXPECT_EQ(bound[0].content, f.state().rows.at(1).content);
  });
}

TEST(TreeLists, NewContentForARowReplacesTheOldContentsElements) {
  on_fresh_thread([] {
    Lists f;
    NodeId cell = f.bind(1, RowKind::kItem, "old");
    zun_reactive::OwnerKey old_owner = f.state().rows.at(1).owner;
    zun_reactive::OwnerKey fresh = zun_reactive::new_child_owner();
    // The cell node stays while its content is swapped: the old owner is disposed of, the old
    // label goes with it, and the record takes the new owner and key 5.
    f.h.ops.bind_list_row(f.list, 1, cell, content_under(fresh), RowKind::kItem, 5);
    EXPECT_FALSE(zun_reactive::owner_alive(old_owner));
    EXPECT_TRUE(f.h.node(cell).children.empty());
    EXPECT_FALSE(f.h.ops.find_by_text("old"));
    EXPECT_EQ(f.state().rows.at(1).owner, fresh);
    EXPECT_EQ(f.state().rows.at(1).item_key, 5u);

    // Without an entry the content is only released.
    f.h.ops.bind_list_row(f.h.root(), 1, cell, content_under(fresh), RowKind::kItem, 5);
    EXPECT_TRUE(zun_reactive::owner_alive(fresh));
    // The root has no list driver, so asking it for a cell gives a null node instead of creating
    // one.
    EXPECT_TRUE(is_null(f.h.ops.list_cell(f.h.root(), 1, Widget{}, RowKind::kItem, 0).cell));
  });
}

TEST(TreeLists, ReloadsReachTheWidgetAndTheEmptyStateIsScrolledToOnce) {
  on_fresh_thread([] {
    // An empty-state callback makes the driver need a model, which the staleness checks below rely
    // on.
    Lists f([](list::ListDriver& d) { d.empty = [] { return list::RowContent{}; }; });
    auto model = f.state().model;
    // Refreshing clears the stale mark first, so that the next check proves the reload set it.
    list::refresh_rows(*model);
    EXPECT_FALSE(model->stale);

    f.h.ops.reload_list(f.list);  // 3 items
    EXPECT_TRUE(model->stale);
    EXPECT_FALSE(f.state().empty);
    *f.count = 0;
    // The first reload with no items enters the empty state and scrolls to row 0. The second finds
    // the state already entered and sends only the update, which gives three updates and one glide
    // in total.
    f.h.ops.reload_list(f.list);
    f.h.ops.reload_list(f.list);
    EXPECT_EQ(f.h.backend->texts(),
              (Texts{"update_piece(list, zun.list, ListUpdate.reload, none)",
                     "update_piece(list, zun.list, ListUpdate.reload, none)",
                     "glide_list(list, row 0, position 0, instant)",
                     "update_piece(list, zun.list, ListUpdate.reload, none)"}));
    EXPECT_TRUE(f.state().empty);

    // A list view that cannot scroll to the row gets the list update instead.
    f.h.backend->list_scrolls = false;
    f.h.backend->clear();
    *f.count = 1;
    // Going back to one item leaves the empty state, so the next splice down to zero enters it
    // again. The glide is still tried and recorded before the scroll_to_row fallback is sent.
    f.h.ops.splice_list(f.list, {RowDelta{0, 0, 0}});
    *f.count = 0;
    f.h.ops.splice_list(f.list, {RowDelta{1, 0, 0}});
    EXPECT_EQ(f.h.backend->texts(),
              (Texts{"update_piece(list, zun.list, ListUpdate.splice[0:0:0], none)",
                     "update_piece(list, zun.list, ListUpdate.splice[1:0:0], none)",
                     "glide_list(list, row 0, position 0, instant)",
                     "update_piece(list, zun.list, ListUpdate.scroll_to_row(0), none)"}));
  });
}

TEST(TreeLists, ItemChangesAreShiftedPastTheRowsBeforeTheItems) {
  struct Case {
    const char* name;
    std::function<void(list::ListDriver&)> adjust;
    std::string sent;
  };
  auto content = [] { return list::RowContent{}; };
  // One leading row turns {0,1,0} into 0:2:0 and {2,0,2} into 2:1:3; two leading rows give 0:3:0
  // and 2:2:4. With a leading 0 only the second number is a position, while with a leading 2 the
  // third is one too. Sections and an empty state send a full reload instead of shifted changes.
  const Case cases[] = {
      {"no model", nullptr, "ListUpdate.splice[0:1:0 2:0:2]"},
      {"a header", [&](list::ListDriver& d) { d.header = content; },
       "ListUpdate.splice[0:2:0 2:1:3]"},
      {"a spacer and a header",
       [&](list::ListDriver& d) {
         d.top_inset = 4;
         d.header = content;
       },
       "ListUpdate.splice[0:3:0 2:2:4]"},
      {"sections",
       [](list::ListDriver& d) {
         d.sections = list::ListDriver::Sections{[](std::uint64_t) { return 1; }, nullptr};
       },
       "ListUpdate.reload"},
      {"an empty state", [&](list::ListDriver& d) { d.empty = content; }, "ListUpdate.reload"},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      Lists f(c.adjust);
      f.h.ops.update_list_items(f.list, {RowDelta{0, 1, 0}, RowDelta{2, 0, 2}});
      EXPECT_EQ(f.h.backend->texts("update_piece"),
                (Texts{"update_piece(list, zun.list, " + c.sent + ", none)"}))
          << c.name;
    });
  }
}

TEST(TreeLists, OutlineRowsAndUpdates) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId outline = h.add(h.root(), "zun.tree", "outline");
    NodeId bare = h.add(h.root(), "zun.tree");
    auto d = std::make_shared<tree_driver::TreeDriver>();
    // Both nodes share one driver object, yet only the node with a widget gets its callbacks
    // installed.
    h.ops.set_tree_driver(outline, d);
    h.ops.set_tree_driver(bare, d);
    EXPECT_EQ(h.ops.tree_driver(outline), d);
    EXPECT_EQ(h.backend->texts("set_tree_callbacks").size(), 1u);

    RowCell cell = h.ops.tree_cell(outline, 4, h.backend->make_widget("orow"));
    EXPECT_FALSE(cell.content);
    NodeId label = h.add(cell.cell, "zun.label");
    h.ops.set_accessibility_id(label, "node");
    auto builder = std::make_shared<list::RowBuilder>();
    h.ops.bind_tree_row(outline, 4, cell.cell,
                        list::RowContent{zun_reactive::new_child_owner(), builder});
    h.ops.park_tree_row(outline, 4);
    EXPECT_FALSE(h.ops.find_by_text("node"));
    // Outline rows differ from list rows here: a parked list row stays hidden when its cell is
    // asked for again, while this one shows its identifiers at once.
    RowCell again = h.ops.tree_cell(outline, 4, Widget{});
    EXPECT_EQ(again.cell, cell.cell);
    EXPECT_EQ(again.content, builder);
    EXPECT_TRUE(h.ops.find_by_text("node"));  // reuse always unparks
    EXPECT_TRUE(is_null(h.ops.tree_cell(h.root(), 4, Widget{}).cell));

    // From here the recorded texts must match in full, so the calls on the node without a widget
    // have to leave no trace.
    h.backend->clear();
    h.ops.reload_tree(outline);
    h.ops.set_tree_item_flag(outline, 7, 1);
    h.ops.update_tree_items(outline, std::make_shared<const TreeItems>(TreeItems{{3, 4}}));
    h.ops.send_tree_item(outline, 9);
    h.ops.reload_tree(bare);  // no widget: nothing
    EXPECT_EQ(h.backend->texts(),
              (Texts{"update_piece(outline, zun.tree, TreeUpdate.reload, none)",
                     "update_piece(outline, zun.tree, TreeUpdate.item_flag(7, 1), none)",
                     "update_piece(outline, zun.tree, TreeUpdate.items[3 4], none)",
                     "update_piece(outline, zun.tree, TreeUpdate.item(9), none)"}));

    // A new driver drops the old rows with their content.
    h.ops.set_tree_driver(outline, std::make_shared<tree_driver::TreeDriver>());
    EXPECT_FALSE(h.tree.nodes.contains(cell.cell));
    EXPECT_TRUE(h.tree.tree_drivers.at(outline)->rows.empty());
  });
}

}  // namespace
}  // namespace zun_core::tree
