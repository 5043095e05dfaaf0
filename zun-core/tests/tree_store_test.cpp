#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::tree {
namespace {

using testing::FakeBackend;
using testing::on_fresh_thread;
using testing::TreeHarness;

TEST(TreeStore, NewTreeHoldsTheWindowRoot) {
  on_fresh_thread([] {
    TreeHarness h(640, 480);
    NodeId root = h.root();
    EXPECT_EQ(root.index, 1u);
    EXPECT_EQ(root.version, 1u);
    const Node& n = h.node(root);
    EXPECT_EQ(n.kind, "zun.container");
    EXPECT_TRUE(n.invalidation_barrier);
    EXPECT_TRUE(n.dirty);
    EXPECT_TRUE(n.subtree_dirty);
    EXPECT_EQ(n.parent, kNullNode);
    EXPECT_EQ(n.owner, zun_reactive::root_owner());
    EXPECT_EQ(FakeBackend::name_of(n.widget), "root");
    EXPECT_EQ(n.baseline_cache.tag, MetricsTag::kNotComputed);
    EXPECT_EQ(n.label_metrics.tag, MetricsTag::kNotComputed);
    EXPECT_EQ(n.layout_props, LayoutProps{});
    EXPECT_EQ(n.layout_props.first_option, LayoutProps::kUnset);
    ASSERT_EQ(h.tree.roots.size(), 1u);
    EXPECT_EQ(h.tree.roots[0].node, root);
    EXPECT_FALSE(h.tree.roots[0].anchor);
    EXPECT_EQ(h.tree.roots[0].width, 640);
    EXPECT_EQ(h.tree.roots[0].height, 480);
    EXPECT_TRUE(h.tree.needs_layout);
    EXPECT_EQ(h.tree.transition_count, 0u);
  });
}

TEST(TreeStore, KeysWireFormAndSlotReuse) {
  EXPECT_EQ((NodeId{3, 5}).to_u64(), 0x0000000300000005u);
  EXPECT_EQ(to_string(NodeId{3, 5}), "NodeId(5v3)");
  EXPECT_EQ(kNullNode.index, 0xFFFFFFFFu);
  EXPECT_EQ(kNullNode.version, 1u);

  on_fresh_thread([] {
    TreeHarness h;
    NodeId root = h.root();
    remove_subtree(h.tree, root);
    EXPECT_FALSE(h.tree.nodes.contains(root));
    // The vacated slot has version 2: a key one version off is stale too.
    EXPECT_FALSE(h.tree.nodes.contains(NodeId{root.version + 1, root.index}));
    NodeId again = h.make("zun.container");
    EXPECT_EQ(again.index, 1u);
    EXPECT_EQ(again.version, 3u);
    EXPECT_FALSE(h.tree.nodes.contains(root));
  });
}

TEST(TreeStore, FirstRootOfATreeWithoutRootsPanics) {
  on_fresh_thread([] {
    TreeHarness h;
    h.tree.roots.clear();
    EXPECT_PANIC(h.tree.first_root(), "zun_core::tree: the element tree has no roots");
  });
}

TEST(TreeStore, NativeViewLooksThroughAtMostSixteenNodes) {
  struct Case {
    int chain;
    bool found;
  };
  for (Case c : {Case{1, true}, Case{16, true}, Case{17, false}}) {
    on_fresh_thread([&] {
      TreeHarness h;
      NodeId top = h.add(h.root(), "zun.layout");
      NodeId at = top;
      for (int i = 1; i < c.chain; ++i)
        at = h.add(at, "zun.layout");
      h.node(at).widget = h.backend->make_widget("leaf");
      std::optional<NativeView> view = native_view(h.tree, top);
      ASSERT_EQ(view.has_value(), c.found) << c.chain;
      if (view) {
        EXPECT_EQ(view->node, at);
        EXPECT_EQ(FakeBackend::name_of(view->widget), "leaf");
        EXPECT_EQ(h.backend->refs("leaf"), 2);  // a new reference of its own
      }
    });
  }
}

TEST(TreeStore, NativeViewStopsAtSeveralChildrenOrAStaleKey) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId fork = h.add(h.root(), "zun.layout");
    h.add(fork, "zun.label", "a");
    h.add(fork, "zun.label", "b");
    EXPECT_FALSE(native_view(h.tree, fork));
    NodeId gone = h.make("zun.label", "c");
    remove_subtree(h.tree, gone);
    EXPECT_FALSE(native_view(h.tree, gone));
  });
}

TEST(TreeStore, NativeDescendantsAndContainment) {
  on_fresh_thread([] {
    TreeHarness h;
    // root [ A [ B(w) [ C(w) ], D [ E(w) ] ], F(w) ]
    NodeId a = h.add(h.root(), "zun.layout");
    NodeId b = h.add(a, "zun.label", "b");
    NodeId c = h.add(b, "zun.label", "c");
    NodeId d = h.add(a, "zun.layout");
    NodeId e = h.add(d, "zun.label", "e");
    NodeId f = h.add(h.root(), "zun.label", "f");
    NodeId stale = h.make("zun.layout");
    h.node(a).children.insert(h.node(a).children.begin(), stale);
    remove_subtree(h.tree, stale);

    std::vector<NodeId> out{c};  // appended to
    native_descendants(h.tree, h.root(), out);
    EXPECT_EQ(out, (std::vector<NodeId>{c, b, e, f}));

    EXPECT_TRUE(contains(h.tree, a, a));
    EXPECT_TRUE(contains(h.tree, a, c));
    EXPECT_TRUE(contains(h.tree, h.root(), e));
    EXPECT_FALSE(contains(h.tree, a, f));
    EXPECT_FALSE(contains(h.tree, stale, stale));
  });
}

// A list node hosting one row whose cell has a child.
struct ListFixture {
  TreeHarness h;
  NodeId list, cell, inside;
  ListFixture() {
    list = h.add(h.root(), "zun.list", "list");
    cell = h.make("zun.list_cell", "cell");
    inside = h.add(cell, "zun.label", "row-label");
    auto driver = std::make_shared<ListDriverState>();
    ListRowRecord row;
    row.cell = cell;
    row.bound = true;
    driver->rows[42] = row;
    h.tree.list_drivers[list] = driver;
  }
};

TEST(TreeStore, AncestorWalkGoesUpFromTheNodeAndEndsAtRootsStaleKeysAndLoops) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId a = h.add(h.root(), "zun.container");
    NodeId b = h.add(a, "zun.container");
    NodeId c = h.add(b, "zun.container");
    auto walk = [&](NodeId from, NodeId stop_at) {
      std::vector<NodeId> seen;
      std::optional<NodeId> stopped = for_each_ancestor(h.tree, from, [&](NodeId key, const Node&) {
        seen.push_back(key);
        return key == stop_at;
      });
      return std::pair{seen, stopped};
    };
    EXPECT_EQ(walk(c, kNullNode),
              (std::pair{std::vector<NodeId>{c, b, a, h.root()}, std::optional<NodeId>{}}));
    EXPECT_EQ(walk(c, a), (std::pair{std::vector<NodeId>{c, b, a}, std::optional<NodeId>{a}}));
    EXPECT_TRUE(walk(NodeId{7, 99}, kNullNode).first.empty());

    // A parent chain that loops (only a corrupted store has one) ends after at most one step
    // per node instead of hanging.
    h.node(a).parent = c;
    EXPECT_LE(walk(c, kNullNode).first.size(), h.tree.nodes.size() + 1);
  });
}

TEST(TreeStore, RowRootsFindTheirHostAndInheritItsDirection) {
  on_fresh_thread([] {
    ListFixture f;
    EXPECT_EQ(host_of(f.h.tree, f.cell), f.list);
    EXPECT_FALSE(host_of(f.h.tree, f.inside));
    EXPECT_EQ(effective_direction(f.h.tree, f.inside), kLeftToRight);

    f.h.tree.direction_overrides[f.list] = kRightToLeft;
    EXPECT_EQ(effective_direction(f.h.tree, f.inside), kRightToLeft);
    f.h.tree.direction_overrides[f.cell] = kLeftToRight;
    EXPECT_EQ(effective_direction(f.h.tree, f.inside), kLeftToRight);

    // Outline rows are hosts too.
    NodeId outline = f.h.add(f.h.root(), "zun.tree", "outline");
    NodeId orow = f.h.make("zun.list_cell", "ocell");
    auto driver = std::make_shared<TreeDriverState>();
    driver->rows[1].cell = orow;
    f.h.tree.tree_drivers[outline] = driver;
    EXPECT_EQ(host_of(f.h.tree, orow), outline);

    // Without an override on the way, and for stale keys, the global direction answers.
    NodeId gone = f.h.make("zun.layout");
    remove_subtree(f.h.tree, gone);
    set_rtl_cached(true);
    EXPECT_EQ(effective_direction(f.h.tree, orow), kRightToLeft);
    EXPECT_EQ(effective_direction(f.h.tree, gone), kRightToLeft);
  });
}

TEST(TreeStore, RowHostsFollowRowsThatComeGoAndMove) {
  on_fresh_thread([] {
    ListFixture f;
    EXPECT_EQ(host_of(f.h.tree, f.cell), f.list);
    NodeId other = f.h.add(f.h.root(), "zun.list", "other");
    auto other_driver = std::make_shared<ListDriverState>();
    f.h.tree.list_drivers[other] = other_driver;

    // The row moves to the other list under another handle.
    other_driver->rows[7] = f.h.tree.list_drivers[f.list]->rows[42];
    f.h.tree.list_drivers[f.list]->rows.erase(42);
    EXPECT_EQ(host_of(f.h.tree, f.cell), other);

    // A row record that names another cell, and a cell that no row names any more.
    NodeId fresh = f.h.make("zun.list_cell", "fresh");
    EXPECT_FALSE(host_of(f.h.tree, fresh));
    other_driver->rows[7].cell = fresh;
    EXPECT_EQ(host_of(f.h.tree, fresh), other);
    EXPECT_FALSE(host_of(f.h.tree, f.cell));

    // A list that goes takes its rows' hosting with it; an outline can host the cell instead.
    f.h.tree.list_drivers.erase(other);
    EXPECT_FALSE(host_of(f.h.tree, fresh));
    NodeId outline = f.h.add(f.h.root(), "zun.tree", "outline");
    auto outline_driver = std::make_shared<TreeDriverState>();
    outline_driver->rows[3].cell = fresh;
    f.h.tree.tree_drivers[outline] = outline_driver;
    EXPECT_EQ(host_of(f.h.tree, fresh), outline);
    EXPECT_FALSE(host_of(f.h.tree, f.h.root())) << "a window root is no row";
  });
}

TEST(TreeStore, ADirectionReachesEveryRowOfALongListInLinearTime) {
  // Each node below a row finds its host while the direction spreads and when it is asked for
  // its direction: a scan of every row per lookup made this quadratic (seconds for this list,
  // milliseconds with the rows indexed).
  on_fresh_thread([] {
    TreeHarness h;
    NodeId list = h.add(h.root(), "zun.list", "list");
    auto driver = std::make_shared<ListDriverState>();
    h.tree.list_drivers[list] = driver;
    constexpr std::uint64_t kRows = 30000;
    std::vector<NodeId> labels;
    for (std::uint64_t i = 0; i < kRows; ++i) {
      NodeId cell = h.make("zun.list_cell");
      labels.push_back(h.add(cell, "zun.label"));
      driver->rows[i].cell = cell;
    }
    const auto start = std::chrono::steady_clock::now();
    h.ops.set_direction(list, kRightToLeft);
    for (NodeId label : labels)
      ASSERT_EQ(effective_direction(h.tree, label), kRightToLeft);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(2));
  });
}

TEST(TreeStore, ApplyDirectionPushesOnlyChanges) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId n = h.add(h.root(), "zun.label", "label");
    NodeId bare = h.add(h.root(), "zun.layout");
    h.backend->clear();

    apply_direction(h.tree, n, kLeftToRight);  // the global direction already
    EXPECT_TRUE(h.backend->texts().empty());
    apply_direction(h.tree, n, kRightToLeft);
    apply_direction(h.tree, n, kRightToLeft);
    EXPECT_EQ(h.tree.applied_directions.at(n), kRightToLeft);
    apply_direction(h.tree, n, kLeftToRight);
    EXPECT_FALSE(h.tree.applied_directions.contains(n));  // back to the global direction
    apply_direction(h.tree, bare, kRightToLeft);          // recorded, but no widget to tell
    EXPECT_EQ(h.tree.applied_directions.at(bare), kRightToLeft);
    EXPECT_EQ(h.backend->texts(), (std::vector<std::string>{
                                      "set_text_direction(label, zun.label, 1)",
                                      "set_text_direction(label, zun.label, 0)",
                                  }));
  });
}

// Marks every node of the tree clean with filled caches.
void settle(TreeHarness& h) {
  h.tree.nodes.for_each([](NodeId, Node& n) {
    n.dirty = false;
    n.subtree_dirty = false;
    n.measure_cache = {MeasureEntry{1, 1, 5, 5}};
    n.baseline_cache.tag = MetricsTag::kNone;
    n.label_metrics.tag = MetricsTag::kNone;
  });
}

TEST(TreeStore, ChainInvalidationStopsClearingAboveAnUncachedBarrier) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId barrier = h.add(h.root(), "zun.layout");
    NodeId leaf = h.add(barrier, "zun.label", "leaf");
    h.node(barrier).invalidation_barrier = true;

    settle(h);
    h.node(barrier).baseline_cache.tag = MetricsTag::kNotComputed;
    mark_chain_dirty(h.tree, leaf);
    for (NodeId k : {leaf, barrier}) {
      EXPECT_TRUE(h.node(k).dirty);
      EXPECT_TRUE(h.node(k).measure_cache.empty());
      EXPECT_EQ(h.node(k).baseline_cache.tag, MetricsTag::kNotComputed);
      EXPECT_EQ(h.node(k).label_metrics.tag, MetricsTag::kNotComputed);
    }
    const Node& root = h.node(h.root());
    EXPECT_FALSE(root.dirty);
    EXPECT_EQ(root.measure_cache.size(), 1u);
    EXPECT_TRUE(root.subtree_dirty);  // placing still reaches the root

    // A barrier whose baseline was cached lets the clearing through.
    settle(h);
    mark_chain_dirty(h.tree, leaf);
    EXPECT_TRUE(h.node(h.root()).dirty);
    EXPECT_TRUE(h.node(h.root()).measure_cache.empty());
  });
}

TEST(TreeStore, SubtreeInvalidationClearsCachesOnly) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId top = h.add(h.root(), "zun.layout");
    NodeId a = h.add(top, "zun.label", "a");
    NodeId b = h.add(top, "zun.layout");
    NodeId c = h.add(b, "zun.label", "c");
    settle(h);
    h.tree.needs_layout = false;
    mark_subtree_dirty(h.tree, top);
    for (NodeId k : {top, a, b, c}) {
      EXPECT_TRUE(h.node(k).dirty);
      EXPECT_TRUE(h.node(k).measure_cache.empty());
      EXPECT_EQ(h.node(k).baseline_cache.tag, MetricsTag::kNotComputed);
      EXPECT_FALSE(h.node(k).subtree_dirty);
    }
    EXPECT_FALSE(h.node(h.root()).dirty);
    EXPECT_FALSE(h.tree.needs_layout);
  });
}

TEST(TreeStore, AccessibilityIdsWithTheirOffsets) {
  on_fresh_thread([] {
    TreeHarness h;
    auto frame_y = [&](NodeId k, double y) { h.node(k).frame = Rect{0, y, 10, 10}; };
    auto id = [&](NodeId k, std::string text) { h.node(k).accessibility_id = std::move(text); };

    NodeId boxed = h.add(h.root(), "zun.container", "box");  // a widget: children relative to it
    frame_y(boxed, 10);
    NodeId a = h.add(boxed, "zun.label", "a");
    frame_y(a, 5);
    id(a, "a");
    NodeId group = h.add(h.root(), "zun.layout");  // no widget: the offset passes through
    frame_y(group, 100);
    NodeId b = h.add(group, "zun.label", "b");
    frame_y(b, 3);
    id(b, "b");
    NodeId named = h.add(h.root(), "zun.layout");  // identified: not entered
    frame_y(named, 50);
    id(named, "named");
    NodeId hidden = h.add(named, "zun.label", "hidden");
    frame_y(hidden, 1);
    id(hidden, "hidden");
    for (const char* kind : {"zun.scroll", "zun.list"}) {
      NodeId skip = h.add(h.root(), kind);
      frame_y(skip, 0);
      NodeId inner = h.add(skip, "zun.label", "inner");
      frame_y(inner, 0);
      id(inner, "inner");
    }
    NodeId unplaced = h.add(h.root(), "zun.label", "unplaced");
    id(unplaced, "unplaced");

    std::vector<std::pair<std::string, double>> out;
    collect_accessibility_ids(h.tree, h.root(), 1000, out);
    EXPECT_EQ(out, (std::vector<std::pair<std::string, double>>{
                       {"a", 1015}, {"b", 1003}, {"named", 1050}}));
  });
}

TEST(TreeStore, ParkingHidesAndRestoresIdentifiers) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId top = h.add(h.root(), "zun.layout");
    NodeId a = h.add(top, "zun.label", "a");
    NodeId b = h.add(top, "zun.label", "b");
    h.node(top).accessibility_id = "top";
    h.node(a).accessibility_id = "a";

    park_ids(h.tree, top);
    park_ids(h.tree, top);  // parking twice keeps what was parked
    EXPECT_FALSE(h.node(top).accessibility_id);
    EXPECT_EQ(h.node(a).parked_id, "a");
    EXPECT_FALSE(h.node(b).parked_id);

    h.node(a).accessibility_id = "newer";  // set while parked: it wins
    unpark_ids(h.tree, top);
    EXPECT_EQ(h.node(top).accessibility_id, "top");
    EXPECT_EQ(h.node(a).accessibility_id, "newer");
    EXPECT_FALSE(h.node(a).parked_id);
    EXPECT_FALSE(h.node(b).accessibility_id);
  });
}

}  // namespace
}  // namespace zun_core::tree
