/*
 * Checks the callables a list or tree backend gets when a driver is set on a node, by calling them
 * directly. A Source supplies item names and logs requests for keys and content; a ListFixture
 * installs a tree with one list node, sets the driver and hands back the newest binding. A case
 * then compares the binding's answers with the log, the row records, the nodes and the posted
 * events. Rows can be bound only once the driver is set, since the binding comes from that step.
 * The last case does the same for an outline tree.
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
#include <zun_core/event_pump.hpp>
#include <zun_core/list.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::list {
namespace {

using testing::fixed_size;
using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;
using tree::RowKind;
using Texts = std::vector<std::string>;

// A data source of named items; what the driver's callables were asked is logged.
struct Source {
  explicit Source(std::vector<std::string> names, std::vector<std::uint64_t> section_keys = {})
      : names(std::move(names)), section_keys(std::move(section_keys)) {}

  // The driver's count reads the size at call time, so changing this vector changes the row count
  // of a driver already set.
  std::vector<std::string> names;
  std::vector<std::uint64_t> section_keys;  // with sections: one per item
  Texts log;
  // Read when content is made, not when it is bound again, so a case sets it before the first
  // bind.
  bool rebinds = false;

  // Content that builds one 40-high layout node named after the item under the cell.
  RowContent content(std::string name) {
    auto builder = std::make_shared<RowBuilder>();
    // The name is copied because the builder runs after content() has returned; the Source is held
    // by pointer and has to outlive the builder.
    builder->build = [this, name](NodeId cell) {
      log.push_back("build " + name);
      NodeId node = tree::append_layout_node(cell, fixed_size(100, 40), tree::LayoutProps{}, 0);
      // This is the one place where the name reaches the tree, so find_by_text can tell which
      // item's content is mounted.
      tree::set_node_accessibility(node, name);
      tree::flush_after_tree_call();
    };
    // Without the flag the builder's rebind stays empty, which is how a case gets content that
    // cannot be reused for another item.
    if (rebinds)
      builder->rebind = [this](std::uint64_t index) {
        log.push_back(fmt::format("rebind {}", index));
      };
    return RowContent{zun_reactive::new_child_owner(), builder};
  }

  // The callables hold a pointer to this Source, so it must outlive the driver. Count and section
  // key reads are not logged; an expected log therefore lists item keys, contents, section
  // headers, builds and rebinds.
  std::shared_ptr<ListDriver> driver() {
    auto d = std::make_shared<ListDriver>();
    d->count = [this] { return names.size(); };
    d->item_key = [this](std::uint64_t i) {
      log.push_back(fmt::format("key {}", i));
      // Item keys start at 1000, so a key is never mistaken for a row or item index: item 1 has
      // key 1001.
      return 1000 + i;
    };
    d->item_content = [this](std::uint64_t i) {
      log.push_back(fmt::format("content {}", i));
      return content(names[i]);
    };
    // With no section keys the driver keeps its sections unset and the list stays flat. Otherwise
    // the vector is indexed by item without a bounds check, so it needs one key per name.
    if (!section_keys.empty()) {
      d->sections = ListDriver::Sections{[this](std::uint64_t i) { return section_keys[i]; },
                                         [this](std::uint64_t i) {
                                           // The index is that of the section's first item, not
                                           // the section's number, and the header's content is
                                           // named after that item.
                                           log.push_back(fmt::format("section {}", i));
                                           return content("section-" + names[i]);
                                         }};
    }
    return d;
  }
};

// An installed tree with a 600-high list node.
struct ListFixture {
  TreeHarness h{800, 600};
  NodeId list;
  ListFixture() {
    h.install();
    list = h.add(h.root(), "zun.list", "list", fixed_size(800, 600));
    // The frame is written by hand, without a layout pass; its width of 800 is the one that bound
    // rows are measured at.
    h.node(list).frame = tree::Rect{0, 0, 800, 600};
  }
  // Sets the driver on the list and answers the binding the backend got.
  const ListBinding& set(std::shared_ptr<const ListDriver> driver) {
    h.ops.set_list_driver(list, std::move(driver));
    // Setting a driver again adds a new binding at the back, so a case that sets several drivers
    // takes a reference for each.
    return *h.backend->list_bindings.back();
  }
  Widget row(std::string name) { return h.backend->make_widget(std::move(name)); }
  const tree::ListRowRecord& record(const Widget& row) {
    // Both lookups use at(), so asking for a row that was never bound, or was removed, throws
    // instead of making an empty record.
    return h.tree.list_drivers.at(list)->rows.at(row_handle(row));
  }
  std::vector<NativeEvent> events;
  void watch() {
    // The observer captures the fixture, so a case that calls watch() clears it again before the
    // fixture goes out of scope. Events for other nodes are ignored.
    tree::set_event_observer([this](std::uint64_t target, const NativeEvent& event) {
      if (target == list.to_u64()) events.push_back(event);
    });
  }
};

// The header takes row 0 and moves the items to rows 1 to 3, so a row has to lose one before it is
// an item index.
TEST(ListBinding, RowsOfAListWithAHeaderAndDeletion) {
  on_fresh_thread([] {
    ListFixture f;
    Source source{{"a", "b", "c"}};
    std::vector<std::uint64_t> asked;
    auto d = source.driver();
    d->header = [&] { return source.content("header"); };
    // Questions are recorded as the plain index and deletions as 100 plus the index, so one vector
    // shows both and their order.
    d->deletion = ListDriver::Deletion{[&](std::uint64_t i) {
                                         asked.push_back(i);
                                         return true;
                                       },
                                       [&](std::uint64_t i) { asked.push_back(100 + i); }};
    const ListBinding& b = f.set(d);
    EXPECT_EQ(b.row_count(), 4u);
    // Decorations take their keys from a reserved range instead of asking the driver: the header
    // has the base plus 1, and a top spacer, in a later case, the base itself.
    EXPECT_EQ(b.row_key(0), 0x5DA75C0FF5E70001ULL + 1);
    EXPECT_EQ(b.row_key(2), 1001u);
    ASSERT_TRUE(b.can_delete_row && b.delete_item);
    EXPECT_FALSE(b.can_delete_row(0));
    EXPECT_TRUE(b.can_delete_row(1));
    b.delete_item(0);  // the header: nothing
    b.delete_item(3);
    // Row 1 was asked about as item 0, and row 3 was deleted as item 2, giving 102. The two calls
    // for the header never reached the driver.
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{0, 102}));
    ASSERT_TRUE(b.is_decoration_row);
    EXPECT_TRUE(b.is_decoration_row(0));
    EXPECT_FALSE(b.is_decoration_row(1));
    // Row 4 is one past the last row and counts as no decoration.
    EXPECT_FALSE(b.is_decoration_row(4));
    EXPECT_FALSE(b.is_section_header_row);
    // What the driver does not support is left as an empty callable, so a backend has to test
    // these before calling them.
    EXPECT_FALSE(b.reorder_target || b.swipe_offer || b.report_range || b.notify_scrolled);

    // With sections the backend is offered no deletion, even when the driver has it.
    Source sectioned{{"a", "b"}, {1, 2}};
    auto s = sectioned.driver();
    s->deletion = d->deletion;
    const ListBinding& sb = f.set(s);
    EXPECT_FALSE(sb.can_delete_row || sb.delete_item);
    ASSERT_TRUE(sb.is_section_header_row);
    // Keys 1 and 2 make two sections of one item each: header, item 0, header, item 1. Row 2 is
    // the second header.
    EXPECT_TRUE(sb.is_section_header_row(2));
    EXPECT_FALSE(sb.is_decoration_row);

    // Without a model display rows are the items.
    Source plain{{"a", "b"}};
    const ListBinding& pb = f.set(plain.driver());
    EXPECT_EQ(pb.row_count(), 2u);
    EXPECT_EQ(pb.row_key(1), 1001u);
    // With no decorations and no sections there is nothing to classify, so both callables stay
    // empty.
    EXPECT_FALSE(pb.is_decoration_row || pb.is_section_header_row);
  });
}

TEST(ListBinding, ReorderingStaysInTheRowsSection) {
  on_fresh_thread([] {
    ListFixture f;
    // Rows: 0 header, 1-2 items 0-1, 3 header, 4-6 items 2-4.
    Source source{{"a", "b", "c", "d", "e"}, {1, 1, 2, 2, 2}};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> asked, moved;
    // Captured by reference, so each step below can choose what the driver answers next. The
    // answer is an item index, while the binding returns a display row.
    std::int64_t answer = 0;
    auto d = source.driver();
    d->reorder = ListDriver::Reorder{
        [&](std::uint64_t from, std::uint64_t to) {
          asked.emplace_back(from, to);
          return answer;
        },
        [&](std::uint64_t from, std::uint64_t to) { moved.emplace_back(from, to); }};
    const ListBinding& b = f.set(d);
    // Taken from the tree so the case can watch the stale flag, which the binding itself does not
    // expose.
    auto model = f.h.tree.list_drivers.at(f.list)->model;

    // Towards a row of the first section the target is clamped to the own section's first item.
    answer = 2;
    // Row 6 is item 4, and row 1 is clamped up to row 4, which is item 2. The driver is asked (4,
    // 2), answers 2, and that item is row 4 again.
    EXPECT_EQ(b.reorder_target(6, 1), 4);
    answer = 3;
    // Row 9 is past the end and is clamped down to row 6, so the driver is asked (3, 4); its
    // answer, item 3, is row 5.
    EXPECT_EQ(b.reorder_target(5, 9), 5);
    // An answer outside the section, a refusal, and a header row all give -1.
    answer = 0;
    // Item 0 belongs to the first section, while row 5 lies in the second, whose items are 2 to 4.
    EXPECT_EQ(b.reorder_target(5, 6), -1);
    answer = -1;
    EXPECT_EQ(b.reorder_target(5, 6), -1);
    EXPECT_EQ(b.reorder_target(3, 6), -1);
    // There are four questions for five calls: the header row 3 is turned away before the driver
    // is asked.
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{
                         {4, 2}, {3, 4}, {3, 4}, {3, 4}}));

    b.reorder_commit(0, 1);  // a header: nothing
    EXPECT_FALSE(model->stale);
    // Row 1 is item 0, and row 6 is clamped to row 2, which is item 1.
    b.reorder_commit(1, 6);  // clamped to the first section's last item
    EXPECT_EQ(moved, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 1}}));
    // A committed move marks the model stale, so the next query rebuilds the rows even though the
    // count is the same.
    EXPECT_TRUE(model->stale);

    // Without a model the driver gets the rows as they are.
    Source plain{{"a", "b", "c"}};
    auto p = plain.driver();
    p->reorder = d->reorder;
    // The copied pair still writes to the same vector, so the earlier questions have to go first.
    asked.clear();
    answer = 7;
    // Neither the target 9 nor the answer 7 fits the three items, yet both pass through: clamping
    // and range checks need a model.
    EXPECT_EQ(f.set(p).reorder_target(0, 9), 7);
    EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 9}}));
  });
}

TEST(ListBinding, SwipeActionsAreOfferedForItemRows) {
  on_fresh_thread([] {
    ListFixture f;
    Source source{{"a", "b"}};
    Texts performed;
    auto d = source.driver();
    d->footer = [&] { return source.content("footer"); };
    d->swipe = ListDriver::Swipe{
        [](std::uint64_t i, std::uint8_t edge) {
          return std::vector<SwipeAction>{{fmt::format("delete {} at {}", i, edge)}};
        },
        [&](std::uint64_t i, std::uint8_t edge, std::uint64_t action) {
          performed.push_back(fmt::format("{} {} {}", i, edge, action));
        }};
    const ListBinding& b = f.set(d);
    // Nothing stands before the items here, so row 1 is item 1; the footer only adds row 2.
    EXPECT_EQ(b.swipe_offer(1, 1), (std::vector<SwipeAction>{{"delete 1 at 1"}}));
    EXPECT_TRUE(b.swipe_offer(2, 1).empty());  // the footer
    b.swipe_perform(0, 0, 3);
    b.swipe_perform(2, 0, 3);
    // The action offered to the footer row was swallowed, so just the call for row 0 is recorded.
    EXPECT_EQ(performed, (Texts{"0 0 3"}));
  });
}

TEST(ListBinding, VisibleRangesArePostedWhenTheyChange) {
  on_fresh_thread([] {
    ListFixture f;
    Source source{{"a", "b", "c", "d", "e"}};
    auto d = source.driver();
    d->report_visible_range = true;
    d->report_scrolling = true;
    const ListBinding& b = f.set(d);
    f.watch();
    // The end is exclusive: rows 1 to 2 are posted as 1 and 3. Mode 1 marks an event from
    // report_range and mode 0 one from report_position.
    auto range = [](std::uint64_t mode, double offset, std::uint64_t first, std::uint64_t end) {
      return NativeEvent{VisibleRange{mode, offset, first, end}};
    };

    b.report_range(VisibleRows{1, 2, 5.0});
    b.report_range(VisibleRows{1, 2, 5.0});   // unchanged: not posted
    b.report_position(1, 5.0);                // a position after a range with the same rows
    b.report_position(1, 9.0);                // positions do not compare offsets
    b.report_range(VisibleRows{3, 1, -4.0});  // last below first: one row; the offset 0
    // The scroll posts its own event and also makes the binding forget the last range, so the
    // identical report after it goes out again.
    b.notify_scrolled();
    b.report_range(VisibleRows{3, 1, -4.0});  // unchanged, but after a scroll
    b.report_range(VisibleRows{3, 99, 0.0});  // clamped to the items
    // Eight calls give six events, as the repeated range and the repeated position are held back.
    // The last range, 3 to 99, ends at 5, the item count.
    EXPECT_EQ(f.events, (std::vector<NativeEvent>{range(1, 5.0, 1, 3), range(0, 5.0, 1, 2),
                                                  range(1, 0.0, 3, 4), Scrolled{},
                                                  range(1, 0.0, 3, 4), range(1, 0.0, 3, 5)}));
    tree::set_event_observer(std::nullopt);
  });
}

TEST(ListBinding, VisibleRangesOfAModelCountItemRows) {
  on_fresh_thread([] {
    ListFixture f;
    // Rows: 0 header, 1 section header, 2-3 items 0-1, 4 section header, 5 item 2, 6 footer.
    Source source{{"a", "b", "c"}, {1, 1, 2}};
    auto d = source.driver();
    d->header = [&] { return source.content("header"); };
    d->footer = [&] { return source.content("footer"); };
    d->report_visible_range = true;
    const ListBinding& b = f.set(d);
    // This driver did not ask for scrolling reports, so the callable stays empty although ranges
    // are reported.
    EXPECT_FALSE(b.notify_scrolled);
    f.watch();
    b.report_range(VisibleRows{0, 1, 0.0});  // no item yet
    // Row 3 is item 1, and the footer at row 6 adds no item, so the range ends at 3.
    b.report_range(VisibleRows{3, 6, 0.0});
    // Row 4 is a section header; the position counts from the next item, which is item 2.
    b.report_position(4, 2.5);
    // Past the last row the range is empty and sits at the item count, 3 to 3.
    b.report_position(9, 2.5);
    EXPECT_EQ(f.events,
              (std::vector<NativeEvent>{VisibleRange{1, 0.0, 0, 0}, VisibleRange{1, 0.0, 1, 3},
                                        VisibleRange{0, 2.5, 2, 3}, VisibleRange{0, 2.5, 3, 3}}));
    tree::set_event_observer(std::nullopt);
  });
}

TEST(ListBinding, BindingBuildsMountsAndMeasuresARow) {
  on_fresh_thread([] {
    ListFixture f;
    Source source{{"a", "b"}};
    auto d = source.driver();
    // The inset adds a spacer as row 0, so item 0 is row 1 and item 1 is row 2.
    d->top_inset = 8;
    const ListBinding& b = f.set(d);
    Widget spacer = f.row("spacer-row");
    Widget first = f.row("first-row");

    b.bind_row(1, first);
    // The key comes first, then the content, and the builder runs last, once there is a cell to
    // build under.
    EXPECT_EQ(source.log, (Texts{"key 0", "content 0", "build a"}));
    const tree::ListRowRecord& record = f.record(first);
    EXPECT_TRUE(record.bound);
    EXPECT_EQ(record.kind, RowKind::kItem);
    EXPECT_EQ(record.item_key, 1000u);
    EXPECT_EQ(f.h.node(record.cell).kind, "zun.list_cell");
    EXPECT_EQ(f.h.node(record.cell).widget, first);
    EXPECT_EQ(f.h.node(record.cell).children.size(), 1u);
    EXPECT_EQ(f.h.ops.find_by_text("a"), f.h.node(record.cell).children[0]);
    // Measured at the list's width: the cell's content and its insets.
    EXPECT_TRUE(record.width_known);
    EXPECT_EQ(record.width, 800);
    // The content is 40 high, and the cell's insets add the other 16.
    EXPECT_EQ(record.height, 56);
    EXPECT_EQ(b.row_height(first), (RowHeight{first, 56}));

    // A spacer row mounts empty content.
    source.log.clear();
    b.bind_row(0, spacer);
    EXPECT_TRUE(source.log.empty());
    EXPECT_EQ(f.record(spacer).kind, RowKind::kTopSpace);
    EXPECT_TRUE(f.h.node(f.record(spacer).cell).children.empty());
    EXPECT_EQ(b.row_key(0), 0x5DA75C0FF5E70001ULL);

    // Bound only to be sized, a row keeps its identifiers parked.
    Widget sized = f.row("sized-row");
    b.bind_row_sized(2, sized);
    EXPECT_TRUE(f.record(sized).sizing_only);
    EXPECT_EQ(f.h.ops.find_by_text("b"), std::nullopt);

    // Unbinding forgets the height; removing goes after the tree call that asks for it.
    EXPECT_TRUE(b.unbind_row(first));
    EXPECT_EQ(b.row_height(first).second, 0.0);
    // The record and its cell outlive the unbind, so the row can be bound again; remove_row is
    // what drops them.
    EXPECT_FALSE(f.record(first).bound);
    NodeId cell = f.record(first).cell;
    // While with_tree holds the tree, the removal can only be queued, so the cell is still there
    // inside the callback and goes in run_deferred.
    tree::with_tree([&](tree::TreeInterface&) {
      b.remove_row(first);
      EXPECT_TRUE(f.h.tree.nodes.contains(cell));
    });
    tree::run_deferred();
    EXPECT_FALSE(f.h.tree.nodes.contains(cell));
    EXPECT_FALSE(f.h.tree.list_drivers.at(f.list)->rows.contains(row_handle(first)));
    EXPECT_TRUE(b.set_row_width(spacer, 300));
    EXPECT_EQ(f.record(spacer).width, 300);
  });
}

TEST(ListBinding, ARecycledRowIsReboundInsteadOfBuilt) {
  on_fresh_thread([] {
    ListFixture f;
    // Rows: 0 section header, 1-2 items 0-1, 3 section header, 4 item 2, 5 footer.
    Source source{{"a", "b", "c"}, {1, 1, 2}};
    source.rebinds = true;
    auto d = source.driver();
    d->footer = [&] { return source.content("footer"); };
    const ListBinding& b = f.set(d);
    Widget row = f.row("row");
    b.bind_row(1, row);  // item 0
    NodeId cell = f.record(row).cell;
    source.log.clear();
    b.bind_row(2, row);  // item 1, same cell
    b.bind_row(0, row);  // the section header: another cell class
    // Item 1 reuses the mounted content, so no "content 1" is logged. The header cannot reuse an
    // item's cell and is built anew, without asking for an item key.
    EXPECT_EQ(source.log, (Texts{"key 1", "rebind 1", "section 0", "build section-a"}));
    EXPECT_FALSE(f.h.tree.nodes.contains(cell));
    // The record keeps the section's id in place of an item key: section key 1, first occurrence.
    EXPECT_EQ(f.record(row).item_key, section_id(1, 0));
    source.log.clear();
    b.bind_row(3, row);  // the second section header rebinds with its first item's index
    EXPECT_EQ(source.log, (Texts{"rebind 2"}));

    // Decorations keep their content: nothing is rebound.
    Widget footer = f.row("footer-row");
    b.bind_row(5, footer);
    source.log.clear();
    b.bind_row(5, footer);
    EXPECT_TRUE(source.log.empty());
  });
}

TEST(ListBinding, RowsBeyondTheCountBindEmptyContentWithoutAskingTheDriver) {
  on_fresh_thread([] {
    ListFixture f;
    Source source{{"a", "b"}};
    // With rebinding on, a row wrongly treated as an item would show up as a "rebind" entry in the
    // log.
    source.rebinds = true;
    for (bool with_model : {false, true}) {
      auto d = source.driver();
      if (with_model) d->footer = [&] { return source.content("footer"); };
      const ListBinding& b = f.set(d);
      Widget row = f.row("row");
      // Item 1 is mounted first, so there is old content that the next bind has to clear away.
      b.bind_row(1, row);
      source.log.clear();
      // The footer adds one row, so the first row past the end is 3 with a model and 2 without.
      const std::uint64_t beyond = with_model ? 3 : 2;
      const std::uint64_t reserved = b.row_key(beyond);
      b.bind_row(beyond, row);  // the data source shrank under the widget
      EXPECT_TRUE(source.log.empty()) << with_model;
      EXPECT_EQ(f.record(row).item_key, reserved);
      // A row past the end gets a reserved key, not the one item_key would have made for that
      // index.
      EXPECT_NE(reserved, 1000u + beyond);
      EXPECT_TRUE(f.h.node(f.record(row).cell).children.empty()) << "the old content went";
      EXPECT_EQ(f.h.ops.find_by_text("b"), std::nullopt);
    }
  });
}

TEST(ListBinding, RowCellForwardersAnswerWhetherTheTreeWasThere) {
  on_fresh_thread([] {
    ListFixture f;
    Source source{{"a"}};
    const ListBinding& b = f.set(source.driver());
    Widget row = f.row("row");
    tree::with_tree([&](tree::TreeInterface&) {
      // The callables need the tree for themselves; while it is held they give up and answer false
      // or a height of 0 instead of waiting.
      b.bind_row(0, row);  // held: nothing at all happens
      EXPECT_FALSE(b.unbind_row(row));
      EXPECT_FALSE(b.set_row_width(row, 10));
      EXPECT_EQ(b.row_height(row), (RowHeight{row, 0.0}));
    });
    EXPECT_EQ(source.log, (Texts{"key 0"}));  // the row's key, asked before the tree
    EXPECT_TRUE(f.h.tree.list_drivers.at(f.list)->rows.empty());

    // A binding the backend still holds for a list that went does nothing either.
    tree::remove_node(f.list);
    source.log.clear();
    const std::size_t nodes = f.h.tree.nodes.size();
    b.bind_row(0, row);
    // The binding still has its driver, so the key is asked as before; the missing list is noticed
    // after that, and no node is added.
    EXPECT_EQ(source.log, (Texts{"key 0"}));
    EXPECT_EQ(f.h.tree.nodes.size(), nodes);
  });
}

TEST(TreeBinding, ForwardsTheDriverAndBindsRowsThroughCells) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    NodeId outline = h.add(h.root(), "zun.tree", "outline");
    Texts log;
    auto d = std::make_shared<tree_driver::TreeDriver>();
    // No parent means the root level, which has 3 rows; row 2 has 20 children.
    d->row_callables.child_count = [](std::optional<std::uint64_t> parent) {
      return parent ? *parent * 10 : 3;
    };
    d->row_callables.child_key = [](std::optional<std::uint64_t>, std::uint64_t i) {
      return i + 7;
    };
    d->row_callables.has_children = [](std::uint64_t row) { return row == 7; };
    d->row_callables.row_predicate = [](std::uint64_t) { return true; };
    d->row_callables.context_menu = [&](std::uint64_t row, double x, double y) {
      log.push_back(fmt::format("menu {} {} {}", row, x, y));
    };
    d->row_record = [](std::uint64_t row, std::any& out) { out = row; };
    d->row_content = [&](std::uint64_t row, NodeId cell) {
      log.push_back(fmt::format("content {}", row));
      auto builder = std::make_shared<RowBuilder>();
      // The cell and row are copied, since the builder is run after row_content has returned. The
      // height depends on the row id, so a measured height shows which row was built.
      builder->build = [cell, row](NodeId built_under) {
        EXPECT_EQ(built_under, cell);
        tree::append_layout_node(built_under, fixed_size(50, 30 + row), tree::LayoutProps{}, 0);
      };
      builder->rebind = [&](std::uint64_t again) {
        log.push_back(fmt::format("rebind {}", again));
      };
      return RowContent{zun_reactive::new_child_owner(), builder};
    };
    h.ops.set_tree_driver(outline, d);
    ASSERT_EQ(h.backend->texts("set_tree_callbacks"), (Texts{"set_tree_callbacks(outline)"}));
    const tree_driver::TreeBinding& b = *h.backend->tree_bindings.back();

    EXPECT_EQ(b.rows.child_count(std::nullopt), 3u);
    EXPECT_EQ(b.rows.child_count(2), 20u);
    EXPECT_EQ(b.rows.child_key(std::nullopt, 1), 8u);
    EXPECT_TRUE(b.rows.has_children(7));
    EXPECT_TRUE(b.rows.row_predicate(1));
    b.rows.context_menu(7, 1.5, 2);
    std::any record;
    b.row_record(9, record);
    EXPECT_EQ(std::any_cast<std::uint64_t>(record), 9u);
    EXPECT_FALSE(b.row_extra);
    EXPECT_FALSE(b.refuse_move || b.move_row);  // the driver cannot move rows

    Widget row = h.backend->make_widget("row");
    b.bind_row(7, row);
    const tree::OutlineRowRecord& bound = h.tree.tree_drivers.at(outline)->rows.at(row_handle(row));
    EXPECT_EQ(h.node(bound.cell).children.size(), 1u);
    // Row 7 is 30 + 7 high; unlike a list cell, the outline's cell adds no insets.
    EXPECT_EQ(bound.height, 37);  // measured at the window's width
    EXPECT_EQ(b.row_height(row), (RowHeight{row, 37}));
    b.bind_row(8, row);  // the cell already has content: rebound with the new row id
    // Row content is asked for once: binding row 8 to the same widget goes to the first builder's
    // rebind.
    EXPECT_EQ(log, (Texts{"menu 7 1.5 2", "content 7", "rebind 8"}));
    EXPECT_TRUE(b.set_row_size(row, 200, 12));
    // The size set from outside replaces the measured 37.
    EXPECT_EQ(b.row_height(row).second, 12);
    EXPECT_TRUE(b.park_row(row));

    // With a moving pair the refusal reaches the backend as it is.
    auto movable = std::make_shared<tree_driver::TreeDriver>(*d);
    // The first callable answers whether a move is refused, so true for row 1 means that it must
    // not move; the second carries a move out.
    movable->moving = tree_driver::TreeDriver::Moving{
        [](std::uint64_t row, std::optional<std::uint64_t>, std::optional<std::uint64_t>) {
          return row == 1;
        },
        [&](std::uint64_t row, std::optional<std::uint64_t> parent,
            std::optional<std::uint64_t> position) {
          log.push_back(
              fmt::format("move {} {} {}", row, parent.value_or(0), position.value_or(0)));
        }};
    movable->row_extra = [](std::uint64_t, std::any& out) { out = std::string("extra"); };
    h.ops.set_tree_driver(outline, movable);
    const tree_driver::TreeBinding& mb = *h.backend->tree_bindings.back();
    EXPECT_TRUE(mb.refuse_move(1, std::nullopt, std::nullopt));
    EXPECT_FALSE(mb.refuse_move(2, 5, 0));
    mb.move_row(2, 5, 1);
    EXPECT_EQ(log.back(), "move 2 5 1");
    ASSERT_TRUE(mb.row_extra);
    mb.row_extra(1, record);
    // The same std::any held a number before and is overwritten here; any_cast throws if the type
    // does not match.
    EXPECT_EQ(std::any_cast<std::string>(record), "extra");
  });
}

}  // namespace
}  // namespace zun_core::list
