/*
 * Checks how the layout pass measures nodes, turns frames into widget placements, and reacts to
 * new sizes with events, piece updates and re-measured rows. Some tests run the whole pass through
 * layout_if_needed; others call measure_node, layout_node or a LayoutContext directly to isolate
 * one step. Behaviours supplied by the tests return chosen sizes and rects, so expected frames can
 * be worked out by hand. Results are read from the node records and the backend's log, which is
 * cleared between steps. The layout registries belong to a thread and are gone after its teardown,
 * so tests that use a tree run on a fresh thread.
 */
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/layout.hpp>
#include <zun_core/list.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_driver.hpp>

namespace zun_core::tree {
namespace {

using testing::fixed_size;
using testing::FnBehavior;
using testing::on_fresh_thread;
using testing::places_at;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TreeLayout, SizeKeysAreTenthsRoundedHalfAwayFromZero) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::optional<double> dimension;
    std::uint64_t key;
  };
  // A key is the dimension times ten, rounded: 100.04 gives 1000.4 and so 1000, 99.96 gives 999.6
  // and also 1000, and 0.05 gives 0.5, which rounds up to 1. Negative and NaN dimensions become 0.
  // Values too large for the key stop at the maximum, which is also the key of an absent
  // dimension, so an infinite proposal and an open one share a key.
  for (Case c : {Case{100.04, 1000}, Case{99.96, 1000}, Case{100.06, 1001}, Case{0.05, 1},
                 Case{0.0, 0}, Case{-3.0, 0}, Case{kNaN, 0}, Case{1e300, kMax},
                 Case{std::numeric_limits<double>::infinity(), kMax}, Case{std::nullopt, kMax}}) {
    EXPECT_EQ(size_key(c.dimension), c.key) << (c.dimension ? *c.dimension : -1);
  }
}

TEST(TreeLayout, MeasurementsAreCachedPerProposalWhileTheNodeIsClean) {
  on_fresh_thread([] {
    TreeHarness h;
    int calls = 0;
    auto counting = std::make_shared<FnBehavior>();
    counting->measure_fn = [&](LayoutContext&, const std::vector<NodeId>&, const SizeProposal& p) {
      ++calls;
      // Half the proposed width is returned, so each result reveals which proposal was really
      // measured.
      return Size{p.width.value_or(0) / 2, 7};
    };
    NodeId n = h.add(h.root(), "zun.layout", std::nullopt, counting);

    struct Step {
      double width;
      int calls;
      std::size_t cache;
      double measured;
    };
    // The second step proposes 99.96 but gets 50.02, the answer stored for 100.04, since both have
    // key 1000. Four results fit in the cache. The one for 400 finds it full, empties it and is
    // stored alone, so the last step has to measure 100.04 again as call 6 and leaves two entries.
    for (Step s : {Step{100.04, 1, 1, 50.02}, Step{99.96, 1, 1, 50.02},  // same key 1000
                   Step{100.06, 2, 2, 50.03}, Step{200, 3, 3, 100}, Step{300, 4, 4, 150},
                   Step{400, 5, 1, 200},  // a fifth result empties the cache first
                   Step{100.04, 6, 2, 50.02}}) {
      Size m = measure_node(h.tree, n, SizeProposal{s.width, std::nullopt});
      EXPECT_EQ(calls, s.calls) << s.width;
      EXPECT_EQ(h.node(n).measure_cache.size(), s.cache) << s.width;
      EXPECT_DOUBLE_EQ(m.width, s.measured) << s.width;
      // Measuring is what clears the dirty mark, and cached results are only served while the node
      // stays clean.
      EXPECT_FALSE(h.node(n).dirty);
    }
    // The cache still had a result for this width, so the seventh call shows that a dirty node is
    // measured again and not answered from old entries.
    mark_chain_dirty(h.tree, n);
    measure_node(h.tree, n, SizeProposal{100.04, std::nullopt});
    EXPECT_EQ(calls, 7);

    NodeId gone = h.make("zun.layout", std::nullopt, counting);
    remove_subtree(h.tree, gone);
    // A stale key measures as zero without running the behaviour, so the call count stays at 7.
    EXPECT_EQ(measure_node(h.tree, gone, SizeProposal{}), (Size{0, 0}));
    EXPECT_EQ(calls, 7);
  });
}

TEST(TreeLayout, PlaceChildMirrorsInARightToLeftContext) {
  struct Case {
    bool mirrored;
    std::uint8_t direction;
    const char* placed;
  };
  // Mirroring needs both a right-to-left context and the mirroring call. The child then moves to
  // 300 - 10 - 50 = 240, which keeps its gap of 10 but on the other side.
  for (Case c : {Case{true, kRightToLeft, "place_widget(c, (240, 0, 50, 20), none)"},
                 Case{false, kRightToLeft, "place_widget(c, (10, 0, 50, 20), none)"},
                 Case{true, kLeftToRight, "place_widget(c, (10, 0, 50, 20), none)"}}) {
    on_fresh_thread([&] {
      TreeHarness h;
      NodeId p = h.add(h.root(), "zun.layout");
      NodeId child = h.add(p, "zun.label", "c");
      h.backend->clear();
      // The context covers 300 by 100 from the origin; the 300 is the width that the child is
      // mirrored within.
      LayoutContext cx{h.tree, p, 0, 0, 300, 100, c.direction};
      if (c.mirrored)
        cx.place_child(child, Rect{10, 0, 50, 20});
      else
        cx.place_child_unmirrored(child, Rect{10, 0, 50, 20});
      EXPECT_EQ(h.backend->texts(), (Texts{c.placed}));
    });
  }
}

TEST(TreeLayout, SmallMovesAreNotPassedOnButAddUp) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId n = h.add(h.root(), "zun.label", "n");
    h.backend->clear();
    auto place = [&](Rect r) {
      // The trailing 5 and 0 are the offset added to the rect, so x = 10 is placed at 15 and x =
      // 10.2 gives a frame at 15.2.
      layout_node(h.tree, n, r, false, 5, 0);
      return h.backend->texts("place_widget");
    };
    // This placement becomes the reference for the next ones. Moves are compared with the rect
    // last sent to the widget, not with the last frame: 15.2 is 0.2 away and is held back, but
    // 15.4 is 0.4 away and is sent, although it is only 0.2 from the previous frame. Without that
    // rule a slow drift would never reach the widget.
    EXPECT_EQ(place(Rect{10, 0, 50, 20}), (Texts{"place_widget(n, (15, 0, 50, 20), none)"}));
    h.backend->clear();
    // Within 0.25 of where the widget is: the frame follows, the widget stays.
    EXPECT_TRUE(place(Rect{10.2, 0, 50, 20}).empty());
    EXPECT_DOUBLE_EQ(h.node(n).frame->x, 15.2);
    // The node counts as laid out even though nothing was sent to the backend.
    EXPECT_FALSE(h.node(n).subtree_dirty);
    // Two small moves are one large one.
    EXPECT_EQ(place(Rect{10.4, 0, 50, 20}), (Texts{"place_widget(n, (15.4, 0, 50, 20), none)"}));
    h.backend->clear();
    // Each component is compared on its own. Here y, width and height are off by 0.1, 0.2 and 0.1,
    // which would exceed 0.25 if they were added together.
    EXPECT_TRUE(place(Rect{10.4, 0.1, 50.2, 19.9}).empty());
    // A cleared frame or a new widget is placed again.
    h.node(n).clear_frame();
    // The rect equals the one last sent, so a call here means that clearing the frame also forgets
    // the previous placement.
    EXPECT_EQ(place(Rect{10.4, 0, 50, 20}).size(), 1u);
    h.backend->clear();
    // A replacement widget has not been positioned yet, so the unchanged rect must be sent to it
    // once.
    h.node(n).replace_widget(h.backend->make_widget("m"));
    EXPECT_EQ(place(Rect{10.4, 0, 50, 20}), (Texts{"place_widget(m, (15.4, 0, 50, 20), none)"}));
  });
}

TEST(TreeLayout, ThePassPlacesChildWidgetsButNotTheRootOrCovers) {
  on_fresh_thread([] {
    TreeHarness h(300, 200);
    // places_at gives the node a fixed size and its children the listed rects in order, so the
    // group lands at (10, 20) inside the cover.
    NodeId cover =
        h.add(h.root(), "zun.cover", "cover", places_at(Size{300, 200}, {Rect{10, 20, 30, 40}}));
    NodeId group =
        h.add(cover, "zun.layout", std::nullopt, places_at(Size{30, 40}, {Rect{1, 2, 3, 4}}));
    NodeId inner = h.add(group, "zun.label", "inner");
    h.backend->clear();

    h.tree.layout_if_needed();
    // The group has no widget, so its offset is passed down to the label: 10 + 1 = 11 and 20 + 2 =
    // 22. The root and the cover have widgets and get frames, yet no placement is sent for them.
    EXPECT_EQ(h.backend->texts("place_widget"),
              (Texts{"place_widget(inner, (11, 22, 3, 4), none)"}));
    EXPECT_EQ(h.node(h.root()).frame, (Rect{0, 0, 300, 200}));
    EXPECT_EQ(h.node(cover).frame, (Rect{0, 0, 300, 200}));
    EXPECT_EQ(h.node(group).frame, (Rect{10, 20, 30, 40}));  // relative to the cover's widget
    EXPECT_EQ(h.node(inner).frame, (Rect{11, 22, 3, 4}));    // the group has no widget
    EXPECT_FALSE(h.tree.needs_layout);
    EXPECT_FALSE(h.node(inner).subtree_dirty);

    h.backend->clear();
    h.tree.layout_if_needed();  // nothing asked for layout since
    EXPECT_TRUE(h.backend->texts().empty());
  });
}

TEST(TreeLayout, RightToLeftLayoutMirrorsThroughTheWholePass) {
  on_fresh_thread([] {
    // Set before the harness is built, so the tree lives under the right-to-left direction from
    // the start. It is not reset, because the thread ends with the test.
    set_rtl_cached(true);
    TreeHarness h(300, 100);
    NodeId row = h.add(h.root(), "zun.layout", std::nullopt,
                       places_at(Size{300, 100}, {Rect{10, 0, 50, 20}}));
    h.add(row, "zun.label", "c");
    h.backend->clear();
    h.tree.layout_if_needed();
    // The root hands the direction down to the row, which mirrors its child within its own width
    // of 300.
    EXPECT_EQ(h.backend->texts("place_widget"), (Texts{"place_widget(c, (240, 0, 50, 20), none)"}));
  });
}

TEST(TreeLayout, DirectionOverridesReachWidgetsAndArrangement) {
  on_fresh_thread([] {
    TreeHarness h(300, 100);
    NodeId box =
        h.add(h.root(), "zun.container", "box", places_at(Size{300, 100}, {Rect{10, 0, 50, 20}}));
    h.add(box, "zun.label", "c");
    // Only the box has an entry in the map. The label below it must pick the direction up by
    // inheritance.
    h.tree.direction_overrides[box] = kRightToLeft;
    h.backend->clear();
    h.tree.layout_if_needed();
    // Both widgets are told direction 1, right to left, and the box hears before its child.
    EXPECT_EQ(h.backend->texts("set_text_direction"),
              (Texts{"set_text_direction(box, zun.container, 1)",
                     "set_text_direction(c, zun.label, 1)"}));
    // The box fills the root's width, so its own position does not change. The effect shows in the
    // label, which moves from 10 to 240.
    EXPECT_EQ(h.backend->texts("place_widget"), (Texts{"place_widget(box, (0, 0, 300, 100), none)",
                                                       "place_widget(c, (240, 0, 50, 20), none)"}));
  });
}

TEST(TreeLayout, CanvasesAndWatchedNodesHearOfNewSizes) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId canvas = h.add(h.root(), "zun.canvas", "canvas");
    NodeId watched = h.add(h.root(), "zun.label", "watched");
    NodeId plain = h.add(h.root(), "zun.label", "plain");
    h.install();  // posted events are pumped and delivered through the installed tree
    // The canvas hears of its size without being registered, the label only because of this call,
    // and the plain label not at all.
    layout::set_watches_resize(watched, true);
    std::vector<std::pair<std::uint64_t, SizeChanged>> events;
    set_event_observer([&](std::uint64_t target, const NativeEvent& e) {
      events.emplace_back(target, std::get<SizeChanged>(e));
    });

    for (NodeId k : {canvas, watched, plain})
      layout_node(h.tree, k, Rect{0, 0, 100, 50}, false, 0, 0);
    // An event is sent only when the size differs from the previous one, so the repeated rect
    // leaves no entry in the list below.
    layout_node(h.tree, canvas, Rect{0, 0, 100, 50}, false, 0, 0);  // unchanged: no event
    layout_node(h.tree, canvas, Rect{0, 0, 120, 50}, false, 0, 0);
    using Event = std::pair<std::uint64_t, SizeChanged>;
    EXPECT_EQ(events, (std::vector<Event>{{canvas.to_u64(), {100, 50}},
                                          {watched.to_u64(), {100, 50}},
                                          {canvas.to_u64(), {120, 50}}}));
    // The observer holds a reference to the local events vector, so it is removed before that
    // vector goes out of scope.
    set_event_observer(std::nullopt);
    layout::set_watches_resize(watched, false);
    EXPECT_FALSE(layout::watches_resize(watched));
  });
}

TEST(TreeLayout, SizeHooksTurnNewSizesIntoWidgetUpdates) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId piece = h.add(h.root(), "zun.piece.chart", "chart");
    NodeId silent = h.add(h.root(), "zun.piece.chart", "silent");
    // The hook receives the node's new width and height. What it returns is sent to the widget as
    // an update, and returning nothing sends nothing.
    layout::set_size_hook(
        piece, std::make_shared<std::function<std::optional<PieceUpdate>(double, double)>>(
                   [](double w, double height) {
                     return PieceUpdate{std::to_string(static_cast<int>(w)) + "x" +
                                        std::to_string(static_cast<int>(height))};
                   }));
    layout::set_size_hook(
        silent, std::make_shared<std::function<std::optional<PieceUpdate>(double, double)>>(
                    [](double, double) { return std::nullopt; }));
    h.node(piece).transition = Transition{.duration_ms = 250};
    // The transition was written straight into the node, so the tree's count has to be raised by
    // hand; with a count of zero the transition would not be found.
    h.tree.transition_count = 1;
    h.backend->clear();

    layout_node(h.tree, piece, Rect{0, 0, 64, 32}, false, 0, 0);
    layout_node(h.tree, silent, Rect{0, 0, 64, 32}, false, 0, 0);
    // The placement comes before the update, and both carry the 250 ms transition. The second node
    // has no transition of its own or above it, and its hook yields nothing, so it is only placed.
    EXPECT_EQ(h.backend->texts(), (Texts{"place_widget(chart, (0, 0, 64, 32), 250ms)",
                                         "update_piece(chart, zun.piece.chart, \"64x32\", 250ms)",
                                         "place_widget(silent, (0, 0, 64, 32), none)"}));
    // Passing null removes the hook, so the lookup afterwards finds none.
    layout::set_size_hook(piece, nullptr);
    EXPECT_FALSE(layout::size_hook(piece));
  });
}

TEST(TreeLayout, PlacementsCarryTheNearestTransition) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId inner = h.add(outer, "zun.layout");
    NodeId leaf = h.add(inner, "zun.label", "leaf");
    h.node(outer).transition = Transition{.duration_ms = 300};
    h.node(inner).transition = Transition{.duration_ms = 120};

    // The search is skipped while the tree's count is zero, even though two ancestors hold a
    // transition. Whoever sets a transition must therefore keep the count in step.
    EXPECT_FALSE(transition_in_force(h.tree, leaf));  // no node is counted as carrying one
    h.tree.transition_count = 2;
    // The search goes upward and stops at the first transition, so the inner 120 ms hides the
    // outer 300 ms.
    EXPECT_EQ(transition_in_force(h.tree, leaf)->duration_ms, 120u);
    // The node itself is looked at first, so its own transition applies to its own placement.
    EXPECT_EQ(transition_in_force(h.tree, outer)->duration_ms, 300u);
    EXPECT_FALSE(transition_in_force(h.tree, h.root()));
    h.backend->clear();
    layout_node(h.tree, leaf, Rect{0, 0, 1, 1}, false, 0, 0);
    EXPECT_EQ(h.backend->texts(), (Texts{"place_widget(leaf, (0, 0, 1, 1), 120ms)"}));
  });
}

// Reduced motion comes from the environment once per process; the child process of the death
// test reads it fresh.
TEST(TreeLayoutDeathTest, ReducedMotionPlacesWithoutTransition) {
  // The threadsafe style starts the test program again for the child instead of only forking it,
  // so a setting already cached in the parent is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ZUN_REDUCE_MOTION", "1", 1);
        bool ok = false;
        on_fresh_thread([&] {
          TreeHarness h;
          NodeId leaf = h.add(h.root(), "zun.label", "leaf");
          h.node(leaf).transition = Transition{.duration_ms = 120};
          h.tree.transition_count = 1;
          // The leaf carries a transition and the count is 1, so finding none can only be due to
          // reduced motion.
          ok = reduced_motion() && !transition_in_force(h.tree, leaf);
        });
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TreeLayout, PopoversAreSizedFromTheirAnchorsWindow) {
  struct Case {
    double window_w, window_h;
    Size content;
    Size expected;
  };
  // The content is held within the window less 24 on each axis, with the width also capped at 320.
  // A 400 by 300 window allows 320 by 276, and a 200 by 100 window allows 176 by 76. Nothing goes
  // below 1, so empty content gives 1 by 1, and so does a 10 by 10 window, where 10 - 24 is
  // negative.
  for (Case c :
       {Case{400, 300, Size{1000, 1000}, Size{320, 276}},
        Case{200, 100, Size{1000, 1000}, Size{176, 76}}, Case{400, 300, Size{0, 0}, Size{1, 1}},
        Case{400, 300, Size{90, 40}, Size{90, 40}}, Case{10, 10, Size{50, 50}, Size{1, 1}}}) {
    on_fresh_thread([&] {
      TreeHarness h(c.window_w, c.window_h);
      // The anchor sits inside a wrapper, so the window has to be found by climbing more than one
      // level.
      NodeId anchor = h.add(h.add(h.root(), "zun.layout"), "zun.button", "anchor");
      std::optional<double> proposed_width;
      auto content = std::make_shared<FnBehavior>();
      content->measure_fn = [&](LayoutContext&, const std::vector<NodeId>&, const SizeProposal& p) {
        // Keeps only the first proposal, because the content may be measured again later in the
        // pass with its final size.
        if (!proposed_width) proposed_width = p.width;
        return c.content;
      };
      NodeId pop = h.make("zun.container", "popover", content);
      h.tree.popovers[anchor] = pop;
      // The entry starts at 0 by 0, so the first pass sees a change and requests a size.
      h.tree.roots.push_back(RootEntry{pop, anchor, 0, 0});
      h.backend->clear();

      h.tree.layout_if_needed();
      EXPECT_EQ(h.tree.roots[1].width, c.expected.width);
      EXPECT_EQ(h.tree.roots[1].height, c.expected.height);
      EXPECT_EQ(*proposed_width, std::min(320.0, std::max(1.0, c.window_w - 24)));
      Texts requests = h.backend->texts("set_widget_size_request");
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0], "set_widget_size_request(popover, " +
                                 fmt::format("{}, {}", c.expected.width, c.expected.height) + ")");
      EXPECT_EQ(h.node(pop).frame, (Rect{0, 0, c.expected.width, c.expected.height}));

      // An unchanged size is not requested again.
      h.backend->clear();
      // The pass is asked for by hand. Otherwise it would do nothing at all, and the missing
      // request would prove nothing about the size comparison.
      h.tree.needs_layout = true;
      h.tree.layout_if_needed();
      EXPECT_TRUE(h.backend->texts("set_widget_size_request").empty());
    });
  }
}

TEST(TreeLayout, NestedPopoversAndRowsFindTheirWindow) {
  on_fresh_thread([] {
    TreeHarness h(400, 300);
    NodeId anchor = h.add(h.root(), "zun.button", "anchor");
    NodeId first = h.make("zun.container", "first", fixed_size(100, 100));
    NodeId inner_anchor = h.add(first, "zun.button", "inner");
    NodeId second = h.make("zun.container", "second", fixed_size(1000, 1000));
    // A root entry links a popover to its anchor. Climbing from inner_anchor reaches first, jumps
    // to that popover's anchor, and goes on to the main window.
    h.tree.roots.push_back(RootEntry{first, anchor, 0, 0});
    h.tree.roots.push_back(RootEntry{second, inner_anchor, 0, 0});
    // A second window that is not the first root entry.
    NodeId window = h.make("zun.container", "window");
    h.tree.roots.push_back(RootEntry{window, std::nullopt, 200, 100});
    NodeId list = h.add(window, "zun.list", "list");
    NodeId cell = h.make("zun.list_cell", "cell");
    NodeId row_anchor = h.add(cell, "zun.button", "row-anchor");
    auto driver = std::make_shared<ListDriverState>();
    // The cell has no parent; its only tie to the list is this row record, so the search has to
    // look through the list drivers to get from a cell to its list.
    driver->rows[1].cell = cell;
    h.tree.list_drivers[list] = driver;
    NodeId third = h.make("zun.container", "third", fixed_size(1000, 1000));

    // The path ends at the main window of 400 by 300, not at the popover of 100 by 100 that holds
    // the anchor.
    EXPECT_EQ(anchored_root_size(h.tree, inner_anchor, second), (Size{320, 276}));
    // The path runs from the cell to its list and then to the second window, so the limits are 200
    // - 24 = 176 and 100 - 24 = 76.
    EXPECT_EQ(anchored_root_size(h.tree, row_anchor, third), (Size{176, 76}));
    // A stale anchor falls back to the first root.
    NodeId gone = h.make("zun.layout");
    remove_subtree(h.tree, gone);
    EXPECT_EQ(anchored_root_size(h.tree, gone, third), (Size{320, 276}));
    // A popover anchored inside itself ends at the first root too.
    h.tree.roots[3].node = cell;
    // The cell is now a root whose anchor lies inside it, so climbing would circle for ever. The
    // answer comes from the first root's 400 by 300 instead.
    h.tree.roots[3].anchor = row_anchor;
    EXPECT_EQ(anchored_root_size(h.tree, row_anchor, third), (Size{320, 276}));
  });
}

TEST(TreeLayout, PopoverSizingFailures) {
  on_fresh_thread([] {
    TreeHarness h(kNaN, 300);
    NodeId anchor = h.add(h.root(), "zun.button", "anchor");
    NodeId pop = h.make("zun.container", "pop");
    // A NaN width cannot be clamped to a usable size, so it causes a panic and does not reach a
    // widget as a size.
    EXPECT_PANIC(anchored_root_size(h.tree, anchor, pop),
                 "zun_core::tree: popover window size is NaN");
    // Without any root there is no window to fall back on, so this panics too.
    h.tree.roots.clear();
    EXPECT_PANIC(anchored_root_size(h.tree, anchor, pop),
                 "zun_core::tree: the element tree has no roots");
  });
  on_fresh_thread([] {
    TreeHarness h;
    NodeId anchor = h.add(h.root(), "zun.button", "anchor");
    NodeId pop = h.make("zun.container", "pop");
    h.tree.roots.push_back(RootEntry{pop, anchor, 0, 0});
    remove_subtree(h.tree, pop);  // the root entry is left behind
    // A root entry that outlives its node is a broken invariant: the pass panics on the stale key
    // and does not skip the entry. Removing a popover's nodes therefore has to go with removing
    // its entry.
    EXPECT_PANIC(h.tree.layout_if_needed(), zun::kInvalidSlotKey);
  });
}

TEST(TreeLayout, ContentSizeRevealsTheEndOnceInRightToLeftScrollViews) {
  struct Case {
    std::uint8_t direction;
    std::optional<Rect> frame;
    Texts first;
  };
  // In the first case the content grows to 250 in a view of 200. A rect of 1 by 1 at x = 250 - 1 =
  // 249 is revealed, which brings the right end into view, where right-to-left reading starts.
  // Left-to-right content already starts at the visible edge, and without a frame there is no view
  // width to compare with.
  for (Case c :
       {Case{kRightToLeft, Rect{0, 0, 200, 100},
             Texts{"set_size_request(scroll, 250, 100)",
                   "scroll_reveal(scroll, (249, 0, 1, 1), instant)"}},
        Case{kLeftToRight, Rect{0, 0, 200, 100}, Texts{"set_size_request(scroll, 250, 100)"}},
        Case{kRightToLeft, std::nullopt, Texts{"set_size_request(scroll, 250, 100)"}}}) {
    on_fresh_thread([&] {
      TreeHarness h;
      NodeId scroll = h.add(h.root(), "zun.scroll", "scroll");
      h.node(scroll).frame = c.frame;
      h.backend->clear();
      LayoutContext cx{h.tree, scroll, 0, 0, 200, 100, c.direction};
      cx.set_content_size(250, 100);
      EXPECT_EQ(h.backend->texts(), c.first);
      // The context switches from the view's width of 200 to the content's 250.
      EXPECT_EQ(cx.width, 250);
      EXPECT_EQ(h.node(scroll).content_size, (Size{250, 100}));
      h.backend->clear();
      // The stored content size of 250 already exceeds the view's 200, so only the request is
      // sent. Another reveal would throw away the position the user had scrolled to.
      cx.set_content_size(300, 100);  // already wider than the view: no second reveal
      EXPECT_EQ(h.backend->texts(), (Texts{"set_size_request(scroll, 300, 100)"}));
    });
  }
}

TEST(TreeLayout, BaselinesAreCachedForOneSize) {
  on_fresh_thread([] {
    TreeHarness h;
    int behaviour_calls = 0;
    auto wrapper = std::make_shared<FnBehavior>();
    wrapper->baseline_fn = [&](LayoutContext& cx, const std::vector<NodeId>& children, double w,
                               double height) {
      ++behaviour_calls;
      // The wrapper has no baseline of its own and asks its child through the same context, so
      // both nodes get a cache entry from one query.
      return cx.baseline_of(children.front(), w, height);
    };
    NodeId box = h.add(h.root(), "zun.layout", std::nullopt, wrapper);
    NodeId leaf = h.add(box, "zun.label", "leaf");
    // Depends on the width alone, so each expected baseline is simply a tenth of the width asked
    // for.
    h.backend->baseline = [](const Widget&, std::string_view, double w, double) {
      return std::optional<double>(w / 10);
    };
    measure_node(h.tree, box, SizeProposal{});
    measure_node(h.tree, leaf, SizeProposal{});  // clean: baselines can be cached
    h.backend->clear();

    LayoutContext cx{h.tree, h.root(), 0, 0, 0, 0, kLeftToRight};
    EXPECT_EQ(cx.baseline_of(box, 100, 20), 10.0);
    // 100.01 rounds to key 1000 just as 100 does, so the cached answer is used and the behaviour
    // is not called.
    EXPECT_EQ(cx.baseline_of(box, 100.01, 20), 10.0);  // same keys
    EXPECT_EQ(behaviour_calls, 1);
    // The leaf had stored its answer for width 100 when the box asked. Width 50 has a different
    // key, so the backend is asked a second time.
    EXPECT_EQ(cx.baseline_of(leaf, 50, 20), 5.0);  // another size for the leaf
    EXPECT_EQ(h.backend->texts("has_baseline_at_width"),
              (Texts{"has_baseline_at_width(leaf, zun.label, 100, 20)",
                     "has_baseline_at_width(leaf, zun.label, 50, 20)"}));
    mark_subtree_dirty(h.tree, box);
    // The answer is the same 10 as before, so only the call count below reveals that the dirty
    // mark made the cache unusable.
    EXPECT_EQ(cx.baseline_of(box, 100, 20), 10.0);
    EXPECT_EQ(behaviour_calls, 2);
  });
}

TEST(TreeLayout, LabelMetricsComeFromLabelsThroughPassingWrappers) {
  on_fresh_thread([] {
    TreeHarness h;
    auto passing = std::make_shared<FnBehavior>();
    // Lets the metrics lookup go through this wrapper to its child. The default behaviour used for
    // closed does not pass it on.
    passing->passes = true;
    NodeId wrap = h.add(h.root(), "zun.layout", std::nullopt, passing);
    NodeId label = h.add(wrap, "zun.label", "label");
    NodeId closed = h.add(h.root(), "zun.layout");
    h.add(closed, "zun.label", "other");
    LayoutContext cx{h.tree, h.root(), 0, 0, 0, 0, kLeftToRight};

    EXPECT_FALSE(cx.label_metrics(wrap));
    // The slot separates a label that was looked at and has no metrics from one not looked at yet,
    // so an empty result is remembered as well.
    EXPECT_EQ(h.node(label).label_metrics.tag, MetricsTag::kNone);  // looked at: there are none
    h.node(label).label_metrics = LabelMetricsSlot{MetricsTag::kSome, LabelMetrics{12, 30}};
    EXPECT_EQ(cx.label_metrics(wrap), (LabelMetrics{12, 30}));
    EXPECT_FALSE(cx.label_metrics(closed));
    // Metrics were stored a moment ago, but a label without a widget must still answer with none.
    h.node(label).widget.reset();
    EXPECT_FALSE(cx.label_metrics(label));
  });
}

TEST(TreeLayout, ContextOperationsInSlotOrder) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId label = h.add(h.root(), "zun.label", "label");
    NodeId bare = h.add(h.root(), "zun.layout");
    LayoutProps props;
    // A value unlike the default, so the props read back cannot be mistaken for the empty ones
    // that a stale key gets.
    props.behavior_data = 9;
    h.node(label).layout_props = props;
    NodeId gone = h.make("zun.layout");
    remove_subtree(h.tree, gone);
    h.backend->label_size = [](const Widget&, std::string_view, const SizeProposal& p) {
      // Returns the proposed width, or -1 if there is none, so a proposal lost on the way would be
      // visible in the result.
      return Size{p.width.value_or(-1), 17};
    };
    h.backend->clear();

    LayoutContext cx{h.tree, label, 0, 0, 0, 0, kLeftToRight};
    EXPECT_EQ(cx.zero_metric(), 0.0);
    EXPECT_EQ(cx.default_insets(), (CellInsets{6, 16, 6, 16, 44}));
    cx.touch_widget();
    // The count is back at 1 after the call, so touching the widget leaves no extra reference
    // behind.
    EXPECT_EQ(h.backend->refs("label"), 1);
    EXPECT_EQ(cx.layout_props_of(label), props);
    EXPECT_EQ(cx.layout_props_of(gone), LayoutProps{});
    EXPECT_EQ(cx.children_of(h.root()), (std::vector<NodeId>{label, bare}));
    EXPECT_TRUE(cx.children_of(gone).empty());
    EXPECT_EQ(cx.measure_own_label(SizeProposal{80, std::nullopt}), (Size{80, 17}));
    EXPECT_EQ(cx.native_metric(), 0.0);
    cx.noop();
    EXPECT_FALSE(cx.optional_metric());
    LayoutContext bare_cx{h.tree, bare, 0, 0, 0, 0, kLeftToRight};
    // A node without a widget measures as zero and the backend is not asked, which is why the log
    // below has a single entry.
    EXPECT_EQ(bare_cx.measure_own_label(SizeProposal{80, std::nullopt}), (Size{0, 0}));
    // Comparing the whole log also shows that none of the other operations above made a recorded
    // call.
    EXPECT_EQ(h.backend->texts(), (Texts{"measure_label(label, zun.label, (80, none))"}));
  });
}

// Destroyed at thread exit after the registries, which were first used after it was built.
struct LateUser {
  // Points to a string in the test's own frame, which outlives the thread because the test joins
  // it before reading.
  std::string* seen = nullptr;
  ~LateUser() {
    // The panic has to be caught here: an exception that leaves a destructor ends the process.
    try {
      layout::watches_resize(NodeId{1, 1});
      *seen = "no panic";
    } catch (const zun::Panic& p) {
      *seen = p.what();
    }
    // The event queue and the node tables answer neutrally instead.
    post_event(1, SizeChanged{1, 1});
  }
};

TEST(TreeLayout, LayoutRegistriesAreGoneAfterThreadTeardown) {
  std::string seen;
  std::thread([&] {
    // Thread-local objects are destroyed in reverse order of construction. This one must come to
    // life before the calls below first use the registries, so that its destructor runs after
    // theirs.
    thread_local LateUser user;
    user.seen = &seen;
    set_event_observer(std::nullopt);
    layout::set_watches_resize(NodeId{1, 1}, true);
    EXPECT_TRUE(layout::watches_resize(NodeId{1, 1}));
  }).join();
  // Read only after the join, when the thread's destructors have run and the string has its final
  // value.
  EXPECT_EQ(seen, layout::kRegistriesGone);
}

// A list node with one bound and one unbound row.
struct ListRows {
  // Declared first, so the harness exists before the constructor adds nodes to it and is destroyed
  // after the other members.
  TreeHarness h{800, 600};
  NodeId list, bound_cell, unbound_cell;
  std::shared_ptr<ListDriverState> driver = std::make_shared<ListDriverState>();
  std::shared_ptr<list::ListDriver> list_driver = std::make_shared<list::ListDriver>();
  ListRows() {
    driver->driver = list_driver;
    list = h.add(h.root(), "zun.list", "list", fixed_size(800, 600));
    // Cells are made without a parent. The pass reaches them only through the driver's rows, not
    // by walking the list's children.
    bound_cell = h.make("zun.list_cell", "bound", fixed_size(10, 44));
    h.add(bound_cell, "zun.label", "bound-label");
    unbound_cell = h.make("zun.list_cell", "unbound", fixed_size(10, 44));
    driver->rows[1].cell = bound_cell;
    driver->rows[1].bound = true;
    // This row has a cell but is not marked as bound, so the pass is expected to leave that cell
    // alone.
    driver->rows[2].cell = unbound_cell;
    h.tree.list_drivers[list] = driver;
  }
};

TEST(TreeLayout, ThePassMeasuresRowsWhoseCellsNeedPlacing) {
  on_fresh_thread([] {
    ListRows f;
    f.h.tree.layout_if_needed();
    // The list's frame width, given earlier in the pass, serves the row without a width.
    const ListRowRecord& row = f.driver->rows.at(1);
    EXPECT_EQ(f.h.node(f.list).frame, (Rect{0, 0, 800, 600}));
    // The row began without a width. It takes the list's 800 and remembers it, so the cell is 800
    // wide although it measures itself as 10; the height of 44 does come from the cell.
    EXPECT_TRUE(row.width_known);
    EXPECT_EQ(row.width, 800);
    EXPECT_EQ(row.height, 44);
    EXPECT_EQ(f.h.node(f.bound_cell).frame, (Rect{0, 0, 800, 44}));
    EXPECT_FALSE(f.h.node(f.bound_cell).dirty);
    EXPECT_FALSE(f.h.node(f.unbound_cell).frame);

    // Outline rows are measured too, at their view height when they have one; this outline
    // was never placed (the root places only its first child): the window's width serves.
    NodeId outline = f.h.add(f.h.root(), "zun.tree", "outline");
    auto odriver = std::make_shared<TreeDriverState>();
    odriver->driver = std::make_shared<tree_driver::TreeDriver>();
    NodeId ocell = f.h.make("zun.list_cell", "ocell", fixed_size(10, 30));
    NodeId vcell = f.h.make("zun.list_cell", "vcell", fixed_size(10, 30));
    // A row that knows its width keeps it, so this cell becomes 250 wide whatever the outline or
    // the window measures.
    odriver->rows[1].width_known = true;
    odriver->rows[1].width = 250;
    odriver->rows[1].cell = ocell;
    odriver->rows[2].view_height_known = true;
    // A known view height wins over the measured one: the cell asks for 30 but gets 12, and 12 is
    // also what the row record stores.
    odriver->rows[2].view_height = 12;
    odriver->rows[2].cell = vcell;
    f.h.tree.tree_drivers[outline] = odriver;
    // The driver was put into the map directly, so the layout is requested by hand.
    f.h.tree.needs_layout = true;
    f.h.tree.layout_if_needed();
    EXPECT_EQ(f.h.node(ocell).frame, (Rect{0, 0, 250, 30}));
    EXPECT_EQ(f.h.node(vcell).frame, (Rect{0, 0, 800, 12}));
    EXPECT_EQ(odriver->rows.at(2).height, 12);
  });
}

TEST(TreeLayout, ListResizesRemeasureTheBoundRows) {
  struct Case {
    Rect first, second;
    bool remeasure_on_height;
    bool remeasured;
  };
  // A change of 0.2 is too small to count, in width or in height. A width change of 10 re-measures
  // the rows in any case, while a height change of 100 does so only if the driver asks for it.
  for (Case c : {Case{Rect{0, 0, 300, 500}, Rect{0, 0, 300.2, 500}, false, false},
                 Case{Rect{0, 0, 300, 500}, Rect{0, 0, 310, 500}, false, true},
                 Case{Rect{0, 0, 300, 500}, Rect{0, 0, 300, 600}, false, false},
                 Case{Rect{0, 0, 300, 500}, Rect{0, 0, 300, 600}, true, true},
                 Case{Rect{0, 0, 300, 500}, Rect{0, 0, 300, 500.2}, true, false}}) {
    on_fresh_thread([&] {
      ListRows f;
      f.list_driver->remeasure_on_height_change = c.remeasure_on_height;
      layout_node(f.h.tree, f.list, c.first, false, 0, 0);
      f.driver->rows.at(1).width = 1;  // known, so a re-measure shows as a frame of that width
      f.driver->rows.at(1).width_known = true;
      // The first layout may already have given the cell a frame. Dropping it means that a frame
      // found afterwards must come from the second layout.
      f.h.node(f.bound_cell).frame.reset();
      layout_node(f.h.tree, f.list, c.second, false, 0, 0);
      EXPECT_EQ(f.h.node(f.bound_cell).frame.has_value(), c.remeasured)
          << c.second.width << "x" << c.second.height;
      // The unbound row's cell stays without a frame even when the resize re-measures the bound
      // one.
      EXPECT_FALSE(f.h.node(f.unbound_cell).frame);
    });
  }
}

}  // namespace
}  // namespace zun_core::tree
