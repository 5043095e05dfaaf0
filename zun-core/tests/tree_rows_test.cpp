/*
 * Checks how list and outline rows get their height and width, which insets their cells get, and
 * when the backend maps a row's widget to its cell node. RowsFixture sets up a list with a driver;
 * its bind makes a cell, binds the row to it and adds content of adjustable height, and its
 * measure runs the row operation and reads the stored record. After changing a height, the tests
 * mark the content and its cell dirty before measuring again. Expectations read the node tree, the
 * row records or the texts the backend recorded.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/list.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::tree {
namespace {

using testing::FnBehavior;
using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

// A behaviour whose measured height a test sets.
std::shared_ptr<FnBehavior> height_of(std::shared_ptr<double> height) {
  // The lambda keeps its own share of the pointer and reads it on each call, so a test can write a
  // new height after the row is bound. It ignores the proposal and returns a fixed width of 10.
  auto b = std::make_shared<FnBehavior>();
  b->measure_fn = [height](LayoutContext&, const std::vector<NodeId>&, const SizeProposal&) {
    return Size{10.0, *height};
  };
  return b;
}

// A list 600 high with a widget and rows bound directly through the row operations; each row's
// cell holds one node measuring the height the test sets for it.
struct RowsFixture {
  TreeHarness h{800, 600};
  NodeId list;
  std::shared_ptr<list::ListDriver> driver = std::make_shared<list::ListDriver>();

  // adjust runs before set_list_driver, so insets, header and other settings are in place when the
  // list first gets the driver. With list_widget false the list node has no widget.
  explicit RowsFixture(std::function<void(list::ListDriver&)> adjust = nullptr,
                       bool list_widget = true) {
    list = list_widget ? h.add(h.root(), "zun.list", "list") : h.add(h.root(), "zun.list");
    h.node(list).frame = Rect{0, 0, 800, 600};
    driver->count = [] { return 3; };
    if (adjust) adjust(*driver);
    h.ops.set_list_driver(list, driver);
  }
  // Binds a row of the kind whose content measures *height.
  std::shared_ptr<double> bind(std::uint64_t handle, RowKind kind, double height) {
    // The caller gets the very double that the content measures, so writing 50 to it changes what
    // the next run of the measure function returns. The handle doubles as the row's item key.
    auto measured = std::make_shared<double>(height);
    RowCell cell = h.ops.list_cell(list, handle, h.backend->make_widget("row"), kind, handle);
    h.ops.bind_list_row(list, handle, cell.cell,
                        list::RowContent{zun_reactive::new_child_owner(), nullptr}, kind, handle);
    h.add(cell.cell, "zun.layout", std::nullopt, height_of(measured));
    return measured;
  }
  const ListRowRecord& row(std::uint64_t handle) {
    return h.tree.list_drivers.at(list)->rows.at(handle);
  }
  double measure(std::uint64_t handle) {
    h.ops.measure_list_row(list, handle);
    return row(handle).height;
  }
};

TEST(ListRowHeights, EachKindHasItsRule) {
  struct Case {
    const char* name;
    RowKind kind;
    bool measure_items;
    double expected;
  };
  // Contents measure 30; the cell insets of a list with a widget add 16 to items.
  const Case cases[] = {
      {"top space", RowKind::kTopSpace, true, 8},
      {"bottom space", RowKind::kBottomSpace, true, 12},
      {"header", RowKind::kHeader, true, 30},
      {"footer", RowKind::kFooter, true, 30},
      {"section header (its minimum height is 0)", RowKind::kSectionHeader, true, 30},
      {"measured item (at least the 44 minimum)", RowKind::kItem, true, 46},
      {"item of fixed height", RowKind::kItem, false, 52},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      RowsFixture f([&](list::ListDriver& d) {
        d.top_inset = 8;
        d.bottom_inset = 12;
        d.header = [] { return list::RowContent{}; };
        d.measure_items = c.measure_items;
        d.item_height = 52;
      });
      // The content is 30 high for every kind, so the result shows which rule applied: the spaces
      // take the driver's insets 8 and 12, a measured item gives 30 + 16 = 46, and with
      // measure_items off the item takes item_height, 52.
      f.bind(1, c.kind, 30);
      EXPECT_EQ(f.measure(1), c.expected) << c.name;
      EXPECT_EQ(f.row(1).width, 800) << c.name;
      EXPECT_EQ(f.h.node(f.row(1).cell).frame, (Rect{0, 0, 800, c.expected})) << c.name;
    });
  }
}

// The fill row gets the larger of its content height and what the insets and the other measured
// rows leave of the list. Content of 700 exceeds the 544 left, so 700 stands; a list 50 high
// leaves 50 - 8 - 8 - 40 = -6, so the content's 100 wins. A list height that is not a number also
// falls back to the content.
TEST(ListRowHeights, TheFillRowTakesTheRoomTheListHasLeft) {
  struct Case {
    double content;
    bool footer;
    double list_height;
    double expected;
  };
  const Case cases[] = {
      {100, false, 600, 544},  // 600 - 8 - 8 - the 40 header
      {700, false, 600, 700},
      {100, true, 600, 514},  // and the 30 footer
      {100, false, 50, 100},  // no room left: the content's height
      {100, false, std::numeric_limits<double>::quiet_NaN(), 100},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      RowsFixture f([&](list::ListDriver& d) {
        d.top_inset = 8;
        d.bottom_inset = 8;
        d.header = [] { return list::RowContent{}; };
        d.empty = [] { return list::RowContent{}; };
        if (c.footer) d.footer = [] { return list::RowContent{}; };
      });
      f.h.node(f.list).frame = Rect{0, 0, 800, c.list_height};
      f.bind(1, RowKind::kHeader, 40);
      // Header and footer are measured before the fill row because only a known height is
      // subtracted. A header that was merely bound would count for nothing, giving 600 - 16 = 584
      // in the first case.
      f.measure(1);
      if (c.footer) {
        f.bind(3, RowKind::kFooter, 30);
        f.measure(3);
      }
      f.bind(2, RowKind::kFill, c.content);
      EXPECT_EQ(f.measure(2), c.expected) << c.content << " in " << c.list_height;
    });
  }
}

TEST(ListRowHeights, AHeaderThatChangesMeasuresTheFillRowAgain) {
  on_fresh_thread([] {
    RowsFixture f([](list::ListDriver& d) {
      d.header = [] { return list::RowContent{}; };
      d.empty = [] { return list::RowContent{}; };
    });
    auto header = f.bind(1, RowKind::kHeader, 40);
    f.bind(2, RowKind::kFill, 100);
    // Setting a width measures the row at once, here at 500 instead of the list's 800. When the
    // header's height later triggers another measurement, this width has to be kept.
    f.h.ops.set_list_row_width(f.list, 2, 500);
    EXPECT_EQ(f.row(2).height, 600);  // the header had no height yet
    f.measure(1);
    EXPECT_EQ(f.row(2).height, 560);
    EXPECT_EQ(f.row(2).width, 500) << "measured again at its own width";
    *header = 40.2;
    f.h.tree.nodes.at(f.row(1).cell).dirty = true;
    f.h.node(f.h.node(f.row(1).cell).children[0]).dirty = true;
    // The fill row stays at 560 instead of moving to 559.8, because a header change of 0.2 does
    // not measure it again. At 50 the change is large enough, and the row becomes 600 - 50 = 550.
    f.measure(1);
    EXPECT_EQ(f.row(2).height, 560) << "a change within the tolerance leaves the fill row alone";
    *header = 50;
    f.h.node(f.h.node(f.row(1).cell).children[0]).dirty = true;
    f.h.node(f.row(1).cell).dirty = true;
    f.measure(1);
    EXPECT_EQ(f.row(2).height, 550);
  });
}

TEST(ListRowHeights, HeightChangesBeyondTheToleranceAreReported) {
  on_fresh_thread([] {
    RowsFixture f([](list::ListDriver& d) { d.measure_items = true; });
    auto height = f.bind(7, RowKind::kHeader, 44.0);
    NodeId content = f.h.node(f.row(7).cell).children[0];
    auto remeasure = [&](double h) {
      *height = h;
      f.h.node(content).dirty = true;
      f.h.node(f.row(7).cell).dirty = true;
      f.measure(7);
    };
    f.h.backend->clear();
    f.measure(7);  // the first measurement reports nothing
    // Going from 44 to 44.2 and back makes two steps of 0.2, which stay unreported. The return to
    // 44 matters: the next height, 44.3, is then 0.3 away and gets reported.
    remeasure(44.2);
    remeasure(44.0);
    EXPECT_TRUE(f.h.backend->texts("update_piece").empty());
    remeasure(44.3);
    EXPECT_EQ(f.h.backend->texts("update_piece"),
              (Texts{"update_piece(list, zun.list, ListUpdate.row_height(7, 44.3), none)"}));

    // A list without a widget hears nothing.
    RowsFixture bare(nullptr, false);
    auto other = bare.bind(1, RowKind::kHeader, 10);
    bare.measure(1);
    *other = 90;
    bare.h.node(bare.h.node(bare.row(1).cell).children[0]).dirty = true;
    bare.h.node(bare.row(1).cell).dirty = true;
    bare.h.backend->clear();
    EXPECT_EQ(bare.measure(1), 90);
    EXPECT_TRUE(bare.h.backend->texts("update_piece").empty());
  });
}

TEST(ListRowHeights, OnlyANewWidthInvalidatesTheRowsSubtree) {
  on_fresh_thread([] {
    RowsFixture f;
    f.bind(1, RowKind::kItem, 30);
    NodeId content = f.h.node(f.row(1).cell).children[0];
    f.h.ops.set_list_row_width(f.list, 1, 300);
    EXPECT_FALSE(f.h.node(content).dirty);
    // The extra entry is a marker. The first measurement left one entry, so two remain as long as
    // the cache is kept; the change to 310 clears both, and measuring again adds one.
    f.h.node(content).measure_cache.push_back(MeasureEntry{1, 1, 1, 1});
    f.h.ops.set_list_row_width(f.list, 1, 300);
    EXPECT_EQ(f.h.node(content).measure_cache.size(), 2u) << "kept at the same width";
    f.h.ops.set_list_row_width(f.list, 1, 310);
    EXPECT_EQ(f.h.node(content).measure_cache.size(), 1u) << "cleared, then measured again";
    EXPECT_FALSE(f.h.node(f.row(1).cell).dirty);

    // Unbound rows and unknown rows are not measured.
    f.h.ops.unbind_list_row(f.list, 1);
    // The record outlives the unbinding, so row(1) still finds it, but the new width does not give
    // it a known height.
    f.h.ops.set_list_row_width(f.list, 1, 200);
    EXPECT_FALSE(f.row(1).height_known);
    f.h.ops.measure_list_row(f.list, 99);
    f.h.ops.measure_list_row(f.h.root(), 1);
  });
}

TEST(ListRowHeights, ATargetRecordedForACellIsForgottenWithItsWidget) {
  on_fresh_thread([] {
    RowsFixture f;
    f.bind(1, RowKind::kItem, 30);
    NodeId cell = f.row(1).cell;
    NodeId button = f.h.add(f.h.node(cell).children[0], "zun.button", "button");
    f.h.ops.record_cell_target(button);
    f.measure(1);
    EXPECT_EQ(f.h.tree.cell_targets.at(cell), button);
    f.h.node(button).widget.reset();
    // The new width measures the row again, and the entry goes because the button has lost its
    // widget. The earlier measurement, made while the widget was there, kept it.
    f.h.ops.set_list_row_width(f.list, 1, 500);
    EXPECT_FALSE(f.h.tree.cell_targets.contains(cell));
  });
}

// With a widget, items and section headers add 12 to the driver's side insets: 4 + 12 = 16 and 6 +
// 12 = 18. Items also get 8 above and below and a minimum height of 44. Decorations, and items in
// a list without a widget, get just the driver's 4 and 6; without a driver the sides are 12.
TEST(CellInsets, FollowTheRowKindAndTheDriversInsets) {
  struct Case {
    const char* name;
    bool widget, entry;
    RowKind kind;
    CellInsets expected;
  };
  const Case cases[] = {
      {"section header", true, true, RowKind::kSectionHeader, {0, 16, 0, 18, 0}},
      {"item", true, true, RowKind::kItem, {8, 16, 8, 18, 44}},
      {"decoration", true, true, RowKind::kFooter, {0, 4, 0, 6, 0}},
      {"item without a widget", false, true, RowKind::kItem, {0, 4, 0, 6, 0}},
      {"item without a driver", true, false, RowKind::kItem, {8, 12, 8, 12, 44}},
  };
  for (const Case& c : cases) {
    on_fresh_thread([&] {
      TreeHarness h;
      NodeId node = c.widget ? h.add(h.root(), "zun.list", "list") : h.add(h.root(), "zun.list");
      if (c.entry) {
        auto d = std::make_shared<list::ListDriver>();
        d->leading_inset = 4;
        d->trailing_inset = 6;
        h.ops.set_list_driver(node, d);
      }
      EXPECT_EQ(cell_insets(h.tree, node, c.kind), c.expected) << c.name;
    });
  }
}

TEST(OutlineRowHeights, TheViewsHeightThenTheDriversRule) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId outline = h.add(h.root(), "zun.tree", "outline");
    auto d = std::make_shared<tree_driver::TreeDriver>();
    d->measure_rows = false;
    d->row_height = 24;
    h.ops.set_tree_driver(outline, d);
    RowCell cell = h.ops.tree_cell(outline, 1, h.backend->make_widget("row"));
    h.ops.bind_tree_row(outline, 1, cell.cell, list::RowContent{});
    h.add(cell.cell, "zun.layout", std::nullopt, testing::fixed_size(10, 30));
    h.ops.measure_tree_row(outline, 1);
    EXPECT_EQ(h.ops.tree_row_height(outline, 1), 24);
    EXPECT_EQ(h.node(cell.cell).frame, (Rect{0, 0, 800, 24}));  // the window's width
    // A size given by the view replaces the driver's rule, so 18 stands although row_height is 24.
    // The cell is laid out at once: its frame already has the new size and it is not left dirty.
    h.ops.set_tree_row_size(outline, 1, 300, 18);
    EXPECT_EQ(h.ops.tree_row_height(outline, 1), 18);
    EXPECT_EQ(h.node(cell.cell).frame, (Rect{0, 0, 300, 18}));
    EXPECT_FALSE(h.node(cell.cell).dirty);
    EXPECT_EQ(h.ops.tree_row_height(outline, 2), 0);
  });
}

// The backend learns which node each row cell shows while its row is bound, and forgets it when
// the row is unbound or sized only, or when its cell node goes; a cell node that goes after its
// widget shows another one leaves that one alone.
TEST(RowCellNodes, TheBackendKnowsACellsNodeWhileItsRowIsBound) {
  on_fresh_thread([] {
    RowsFixture f;
    // This refers to the backend's live map, keyed by widget name, so each lookup sees the effect
    // of the operation just before it.
    const std::map<std::string, NodeId>& nodes = f.h.backend->row_cell_nodes;
    auto bind = [&](std::uint64_t handle, const std::string& name, RowKind kind) {
      RowCell cell = f.h.ops.list_cell(f.list, handle, f.h.backend->make_widget(name), kind, 1);
      f.h.ops.bind_list_row(f.list, handle, cell.cell,
                            list::RowContent{zun_reactive::new_child_owner(), nullptr}, kind, 1);
      return cell.cell;
    };
    const NodeId first = bind(1, "cell1", RowKind::kItem);
    EXPECT_EQ(nodes.at("cell1"), first);
    f.h.ops.unbind_list_row(f.list, 1);
    EXPECT_FALSE(nodes.contains("cell1")) << "unbound";
    EXPECT_EQ(bind(1, "cell1", RowKind::kItem), first) << "the cell node is reused";
    EXPECT_EQ(nodes.at("cell1"), first) << "bound again";
    f.h.ops.park_list_row(f.list, 1);
    EXPECT_FALSE(nodes.contains("cell1")) << "bound only to be sized";

    const NodeId item = bind(2, "cell2", RowKind::kItem);
    // The kind changes while the handle and widget name stay the same, so a new cell node replaces
    // the item's. Both share the single cell2 entry, which must end up naming the newer node.
    const NodeId header = bind(2, "cell2", RowKind::kSectionHeader);
    EXPECT_NE(header, item);
    EXPECT_EQ(nodes.at("cell2"), header) << "the item's cell went before the header's came";
    f.h.ops.remove_list_row(f.list, 2);
    EXPECT_FALSE(nodes.contains("cell2")) << "removed";

    bind(3, "cell3", RowKind::kItem);
    f.h.ops.remove_node(f.list);
    EXPECT_FALSE(nodes.contains("cell3")) << "the list went";

    NodeId outline = f.h.add(f.h.root(), "zun.tree", "outline");
    f.h.ops.set_tree_driver(outline, std::make_shared<tree_driver::TreeDriver>());
    RowCell row = f.h.ops.tree_cell(outline, 1, f.h.backend->make_widget("tree1"));
    f.h.ops.bind_tree_row(outline, 1, row.cell, list::RowContent{});
    EXPECT_EQ(nodes.at("tree1"), row.cell);
    f.h.ops.park_tree_row(outline, 1);
    EXPECT_FALSE(nodes.contains("tree1")) << "a tree row unbound";
    // No bind_tree_row follows here: tree_cell alone returns the parked row's cell node and puts
    // its entry back in the map.
    EXPECT_EQ(f.h.ops.tree_cell(outline, 1, f.h.backend->make_widget("tree1")).cell, row.cell);
    EXPECT_EQ(nodes.at("tree1"), row.cell);
  });
}

}  // namespace
}  // namespace zun_core::tree
