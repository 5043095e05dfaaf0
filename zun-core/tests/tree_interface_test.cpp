/*
 * Runs the element tree's operations against a harness that pairs a tree with a recording backend.
 * A typical test builds nodes, clears the recorded calls, invokes an operation, then compares the
 * backend's logged texts, the tree's own records, or both. The clear after set-up matters because
 * whole call lists are compared, so a call left over from building nodes would fail the
 * comparison. Tests that need a tree run their body through on_fresh_thread, since state such as
 * the focused node sits in thread_state() and not in the tree, and must not carry over between
 * tests.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>

namespace zun_core::tree {
namespace {

using gesture::GestureKind;
using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

TEST(TreeInterface, ConstantsOfThisToolkit) {
  on_fresh_thread([] {
    TreeHarness h;
    ElementTreeOps& t = h.ops;
    EXPECT_EQ(t.image_formats(), (std::vector<std::uint8_t>{0, 1, 5, 4}));
    const PlatformMetrics& metrics = t.platform_metrics();
    // Copying into a vector makes the comparison cover the number of metrics and their order as
    // well as the values.
    EXPECT_EQ(std::vector<double>(metrics.begin(), metrics.end()),
              (std::vector<double>{16, 16, 16, 16, 4, 12, 4, 12, 24, 40, 56, 4}));
    // Walks every value a byte can hold: 4, 5 and 6 are refused, and values beyond them, up to
    // 255, are accepted like the low ones.
    for (int state = 0; state < 256; ++state) {
      bool expected = state != 4 && state != 5 && state != 6;
      EXPECT_EQ(t.lifecycle_state_check(static_cast<std::uint8_t>(state)), expected) << state;
    }
    EXPECT_FALSE(t.op3());
    EXPECT_TRUE(t.op4());
    EXPECT_FALSE(t.op32());
    EXPECT_EQ(t.op86(), 0u);
    EXPECT_EQ(t.op134(), 2u);
    EXPECT_EQ(t.op156(), 0u);
    EXPECT_TRUE(t.op158());
    EXPECT_FALSE(t.op136());
    // Starts as nullopt, which differs from an empty vector. The comparison therefore fails if the
    // callback is not run before op137 returns, and not only if it delivers entries.
    std::optional<std::vector<std::string>> completed;
    t.op137(7, [&](std::vector<std::string> result) { completed = std::move(result); });
    EXPECT_EQ(completed, std::vector<std::string>{});
  });
}

TEST(TreeInterface, TextScaleFactorFallsBackToOneForUnusableAnswers) {
  on_fresh_thread([] {
    TreeHarness h;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
      double reported;
      double expected;
    };
    // Zero, negative, NaN and infinite answers become 1. The 1e-9 case shows that there is no
    // lower clamp: a finite answer above zero is passed on however small it is.
    for (Case c : {Case{0.0, 1.0}, Case{-1.0, 1.0}, Case{std::nan(""), 1.0}, Case{inf, 1.0},
                   Case{-inf, 1.0}, Case{1e-9, 1e-9}, Case{1.25, 1.25}}) {
      // The same harness serves all the cases, so a scale remembered from an earlier call would
      // show up as a wrong answer here.
      h.backend->text_scale = c.reported;
      EXPECT_EQ(h.ops.text_scale_factor(), c.expected) << c.reported;
    }
  });
}

TEST(TreeInterface, StaleKeysGetTheAbsentForms) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId gone = h.add(h.root(), "zun.label", "gone");
    // The key stays in hand after its slot is freed, so the queries below receive a well-formed
    // key that no longer names a live node.
    h.ops.remove_node(gone);
    h.backend->clear();
    ElementTreeOps& t = h.ops;
    EXPECT_FALSE(t.is_live(gone));
    EXPECT_EQ(t.child_count(gone), 0u);
    EXPECT_FALSE(t.first_child(gone));
    EXPECT_FALSE(t.parent(gone));
    EXPECT_FALSE(t.kind(gone));
    EXPECT_FALSE(t.accessibility_id(gone));
    EXPECT_FALSE(t.native_handle(gone));
    EXPECT_FALSE(t.frame(gone));
    EXPECT_FALSE(t.node_info(gone));
    EXPECT_FALSE(t.accessibility(gone));
    EXPECT_FALSE(t.native_state(gone));
    EXPECT_FALSE(t.native_view_id(gone));
    EXPECT_FALSE(t.frame_and_content_size(gone));
    EXPECT_FALSE(t.toggle_sidebar(gone));
    EXPECT_FALSE(t.toolbar_action(gone, zun_spec::ToolbarUpdate{"find", {}}));
    EXPECT_FALSE(t.disabled_ancestor(gone));
    EXPECT_FALSE(t.gesture_target(gone, GestureKind::kTap));
    EXPECT_FALSE(t.offset_in(gone, h.root()));
    EXPECT_TRUE(t.handlers(gone).empty());
    EXPECT_TRUE(t.wrapper_ancestors(gone).empty());
    // A stale key resolves to itself, so the caller gets a key back here and must still check
    // whether it is live.
    EXPECT_EQ(t.resolve_link(gone), gone);
    EXPECT_EQ(t.list_driver(gone), nullptr);
    EXPECT_EQ(t.tree_driver(gone), nullptr);
    // Row heights are plain numbers with no empty form, so zero stands for the missing row.
    EXPECT_EQ(t.list_row_height(gone, 1), 0.0);
    EXPECT_EQ(t.tree_row_height(gone, 1), 0.0);

    // Writes to a stale key change nothing, here or in the backend.
    t.add_handler(
        gone, std::make_shared<std::function<void(const NativeEvent&)>>([](const NativeEvent&) {}));
    t.set_focused(gone, true);
    t.set_enabled(gone, false);
    t.enable_gesture(gone, GestureKind::kTap);
    t.set_element_id(gone, "x");
    t.set_accessibility_id(gone, "y");
    t.close_window(gone);
    t.set_window_title(gone, "t");
    t.update_props(gone, PieceUpdate{}, true);
    t.set_direction(gone, kRightToLeft);
    // The other node is live, so this shows that one stale end is enough to keep the link from
    // being recorded in back_links.
    t.link(gone, h.root());
    EXPECT_TRUE(h.backend->calls().empty());
    // Focus is recorded per thread and not in the tree, so it needs its own check beside the maps
    // of h.tree.
    EXPECT_FALSE(thread_state().focused_node);
    EXPECT_TRUE(h.tree.handlers.empty());
    EXPECT_TRUE(h.tree.disabled.empty());
    EXPECT_TRUE(h.tree.gesture_kinds.empty());
    EXPECT_TRUE(h.tree.element_id_bases.empty());
    EXPECT_TRUE(h.tree.back_links.empty());
  });
}

TEST(TreeInterface, NodeForwardsReachTheBackendWithTheNodesWidget) {
  on_fresh_thread([] {
    TreeHarness h;
    // Made without a parent, so this window is not part of the main window's subtree.
    NodeId window = h.make("zun.container", "dialog");
    NodeId wrapper = h.add(h.root(), "zun.layout");
    h.add(wrapper, "zun.label", "toast-host");
    NodeId gone = h.add(h.root(), "zun.label", "gone");
    h.ops.remove_node(gone);
    h.backend->clear();

    h.ops.close_window(window);
    h.ops.present_window(window);
    h.ops.set_window_title(window, "Notes");
    h.ops.show_toast(wrapper, "Saved");  // on the native view of a widgetless node
    h.ops.open_uri("https://example.org");
    EXPECT_EQ(
        h.backend->texts(),
        (Texts{"close_window(dialog)", "present_window(dialog)", "set_window_title(dialog, Notes)",
               "show_toast(toast-host, Saved)", "open_uri(https://example.org)"}));

    // Images of windows: the main window, a dialog, or a window that is gone.
    EXPECT_TRUE(h.ops.snapshot_window(h.root()).ok());
    EXPECT_EQ(h.ops.snapshot_window(window).error(), "dialog not presented");
    // A stale key is answered with an error value and no panic. The text differs from that of a
    // live dialog which was not presented, so the two cases can be told apart.
    EXPECT_EQ(h.ops.snapshot_window(gone).error(), "window is gone");
    EXPECT_EQ(h.ops.capture_after_paint(gone, nullptr),
              (CaptureAnswer{CaptureError{"window is gone"}}));
    h.backend->clear();
    // No node and the root node both mean the main window, which is why the log shows "main" twice
    // before the dialog.
    EXPECT_EQ(h.ops.capture_after_paint(std::nullopt, nullptr), (CaptureAnswer{CapturePainted{}}));
    EXPECT_EQ(h.ops.capture_after_paint(h.root(), nullptr), (CaptureAnswer{CapturePainted{}}));
    EXPECT_EQ(h.ops.capture_after_paint(window, nullptr), (CaptureAnswer{CapturePainted{}}));
    EXPECT_EQ(h.backend->texts(), (Texts{"capture_after_paint(main)", "capture_after_paint(main)",
                                         "capture_after_paint(dialog)"}));

    // The revision reaches the backend, and its answer comes back unchanged.
    h.backend->clear();
    // Answers Idle for revision 5 and Pending for anything else, so the two calls below can only
    // both match if the revision arrives intact.
    h.backend->capture = [](const std::optional<Widget>&, std::uint32_t revision) {
      return revision == 5 ? CaptureAnswer{CaptureIdle{}} : CaptureAnswer{CapturePending{}};
    };
    EXPECT_EQ(h.ops.capture_after_paint(std::nullopt, std::make_shared<CaptureArgument>(5u)),
              (CaptureAnswer{CaptureIdle{}}));
    EXPECT_EQ(h.ops.capture_after_paint(window, std::make_shared<CaptureArgument>(6u)),
              (CaptureAnswer{CapturePending{}}));
    // The insets of the first window's picture are the backend's, for the root's widget.
    EXPECT_EQ(h.ops.window_insets(), std::nullopt);
    // Insets are asked for afresh each time: the earlier nullopt is not remembered, and the log
    // below holds two window_insets entries.
    h.backend->insets = WindowInsets{4, 30};
    EXPECT_EQ(h.ops.window_insets(), (WindowInsets{4, 30}));
    EXPECT_EQ(h.backend->texts(),
              (Texts{"capture_after_paint(main, 5)", "capture_after_paint(dialog, 6)",
                     "window_insets(root)", "window_insets(root)"}));
  });
}

TEST(TreeInterface, ParentIsNoneForRootsAndSelfParents) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId child = h.add(h.root(), "zun.layout");
    EXPECT_EQ(h.ops.parent(child), h.root());
    EXPECT_FALSE(h.ops.parent(h.root()));
    // Code that climbs by calling parent() until it gets nothing would never stop on such a
    // record, so the query has to answer none.
    h.node(child).parent = child;  // a broken record: its own parent
    EXPECT_FALSE(h.ops.parent(child));
  });
}

TEST(TreeInterface, FocusFollowsGainsAndOnlyTheRecordedNodesLoss) {
  on_fresh_thread([] {
    TreeHarness h;
    // wrapper (no widget, one child) -> field (widget)
    NodeId wrapper = h.add(h.root(), "zun.layout");
    NodeId field = h.add(wrapper, "zun.text_field", "field");
    NodeId other = h.add(h.root(), "zun.button", "button");

    h.ops.set_focused(field, true);
    EXPECT_EQ(focused_node(), field);
    EXPECT_TRUE(h.node(field).focused);
    // The wrapper has no widget and only this child, so it shares the field's focus flag, both on
    // gain and on loss.
    EXPECT_TRUE(h.node(wrapper).focused);

    // If any loss cleared the record, a loss reported late for the previous node would wipe out
    // the focus that a newer node has already gained.
    h.ops.set_focused(other, false);  // another node's loss leaves the record
    EXPECT_EQ(focused_node(), field);
    h.ops.set_focused(field, false);
    EXPECT_FALSE(focused_node());
    EXPECT_FALSE(h.node(wrapper).focused);
  });
}

TEST(TreeInterface, WrapperAncestorsStopAtSixteen) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId parent = h.root();
    std::vector<NodeId> chain;
    // Twenty wrappers exceed the limit of sixteen. The leaf's parent is chain[19], so the walk
    // collects chain[19] down to chain[4] and leaves out the four outermost ones.
    for (int i = 0; i < 20; ++i) {
      parent = h.add(parent, "zun.layout");
      chain.push_back(parent);
    }
    NodeId leaf = h.add(parent, "zun.label", "leaf");
    std::vector<NodeId> wrappers = h.ops.wrapper_ancestors(leaf);
    ASSERT_EQ(wrappers.size(), 16u);
    EXPECT_EQ(wrappers.front(), chain.back());  // nearest first
    EXPECT_EQ(wrappers.back(), chain[4]);

    // A parent with a second child, or with a widget, ends the walk.
    h.add(chain[17], "zun.label", "sibling");
    // chain[19] and chain[18] still have one child each. chain[17] now has two, so it is not
    // counted and nothing above it is reached.
    EXPECT_EQ(h.ops.wrapper_ancestors(leaf).size(), 2u);
  });
}

TEST(TreeInterface, GestureRoutingQueries) {
  on_fresh_thread([] {
    TreeHarness h;
    zun::log::Capture quiet;  // the widgetless nodes warn
    // outer(LongPress) [ middle(Tap) [ inner ] ], pinch(Pinch) [ target ]
    NodeId outer = h.add(h.root(), "zun.layout");
    NodeId middle = h.add(outer, "zun.layout");
    NodeId inner = h.add(middle, "zun.layout");
    // The outer node gets a long press and the middle one a tap, so the checks below can tell an
    // exact match from a match by family.
    h.ops.enable_gesture(outer, GestureKind::kLongPress);
    h.ops.enable_gesture(middle, GestureKind::kTap);
    h.ops.enable_gesture(middle, GestureKind::kTap);  // kept once
    // Kinds are stored as bytes, a tap as 0. Enabling the same kind again must not add a second
    // byte.
    EXPECT_EQ(h.tree.gesture_kinds.at(middle), (std::vector<std::uint8_t>{0}));

    // The handling node: the node itself, else its wrappers (exact kind).
    EXPECT_EQ(h.ops.gesture_target(middle, GestureKind::kTap), middle);
    EXPECT_EQ(h.ops.gesture_target(inner, GestureKind::kTap), middle);
    // The long press on outer does not count here, because this query wants the exact kind.
    // gesture_ancestor below accepts the same node for a drag.
    EXPECT_FALSE(h.ops.gesture_target(inner, GestureKind::kDrag));

    // The enclosing recogniser: strict ancestors, family matching.
    EXPECT_EQ(h.ops.gesture_ancestor(inner, GestureKind::kTap), middle);
    // The search starts above the given node, so middle's own tap is passed over and the long
    // press on outer is found.
    EXPECT_EQ(h.ops.gesture_ancestor(middle, GestureKind::kTap), outer);  // LongPress takes taps
    EXPECT_EQ(h.ops.gesture_ancestor(inner, GestureKind::kDrag), outer);  // and drags
    EXPECT_FALSE(h.ops.gesture_ancestor(inner, GestureKind::kPinch));
    // Nothing above outer carries a gesture, and its own long press is not considered.
    EXPECT_FALSE(h.ops.gesture_ancestor(outer, GestureKind::kTap));
  });
}

TEST(TreeInterface, EnableGestureWithoutNativeViewWarnsAndKeepsTheRecord) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.layout");
    h.add(box, "zun.label", "a");
    h.add(box, "zun.label", "b");  // two children: no native view
    NodeId button = h.add(h.root(), "zun.button", "button");
    h.backend->clear();
    // Capturing starts after the set-up, so the two records belong to the two enable_gesture
    // calls.
    zun::log::Capture capture;
    h.ops.enable_gesture(box, GestureKind::kDrag);
    h.ops.enable_gesture(button, GestureKind::kTap);
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0].message,
              "enable_gesture(Drag) found no native view under the target node — the gesture "
              "will not fire natively (attach it to a piece with a native handle)");
    EXPECT_TRUE(
        capture.records()[1].message.starts_with("tap gesture attached to native button NodeId("));
    // Only the button reaches the backend. The box has no single native view to attach to, so its
    // call ends with the warning.
    EXPECT_EQ(h.backend->texts(),
              (Texts{"add_scroll_controllers(button, " + to_string(button) + ", Tap)"}));
    // The gesture state exists for the box although nothing native was attached, so the failed
    // attachment does not undo the record.
    EXPECT_TRUE(gesture::has_state(box.to_u64()));
  });
}

TEST(TreeInterface, SetEnabledTwiceDoesNothingTheSecondTime) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.layout");
    NodeId button = h.add(box, "zun.button", "button");
    h.backend->clear();
    h.ops.set_enabled(box, false);
    // The box has no widget, so the button's widget is the one made insensitive, while the key
    // passed along is the box's. The button piece is also told through its own update, without a
    // transition.
    EXPECT_EQ(h.backend->texts(),
              (Texts{"set_sensitive(button, " + to_string(box) + ", 0)",
                     "update_piece(button, zun.button, ButtonUpdate.enabled(0), none)"}));
    EXPECT_TRUE(h.ops.disabled_ancestor(button));
    h.backend->clear();
    h.ops.set_enabled(box, false);
    // The box is already recorded as disabled, so the repeated call stops before it reaches the
    // backend.
    EXPECT_TRUE(h.backend->calls().empty());
    h.ops.set_enabled(box, true);
    EXPECT_FALSE(h.ops.disabled_ancestor(button));
  });
}

TEST(TreeInterface, WindowSizeChangesMarkTheRootOnlyWhenTheyChange) {
  on_fresh_thread([] {
    TreeHarness h(400, 300);
    // Runs the pending pass so that the flag is down, and the later checks see only what
    // set_window_size does to it.
    h.tree.layout_if_needed();
    EXPECT_FALSE(h.tree.needs_layout);
    EXPECT_EQ(h.ops.set_window_size(400, 300), (Size{400, 300}));
    EXPECT_FALSE(h.tree.needs_layout);
    h.ops.set_window_size(500, 300);
    EXPECT_TRUE(h.tree.needs_layout);
    // The new width is in the root entry at once, before the next pass runs.
    EXPECT_EQ(h.tree.roots.front().width, 500);
    h.tree.layout_if_needed();
    // NaN is unequal to every number and to itself, so a comparison with the stored width cannot
    // report it as unchanged.
    h.ops.set_window_size(std::nan(""), 300);  // NaN always counts as a change
    EXPECT_TRUE(h.tree.needs_layout);
  });
}

TEST(TreeInterface, MenuBarRegistersElementIdBases) {
  on_fresh_thread([] {
    TreeHarness h;
    using E = menu::MenuEntry;
    auto item = [](std::string title, std::optional<std::string> id) {
      E::Item i;
      i.title = std::move(title);
      i.id = std::move(id);
      return E{i};
    };
    // The identifiers sit one level down, which shows that registration descends into submenus.
    // Separators and items without an identifier add nothing.
    E sub{E::Submenu{
        "File", {item("Open", "app.open:recent"), E{E::Separator{}}, item("Close", "app::close")}}};
    h.ops.set_menu_bar({sub, item("Quit", std::nullopt)});
    EXPECT_EQ(h.ops.element_id_bases(), (Texts{"app.open", "app::close"}));
    // The backend's text counts top-level entries: the submenu and Quit make two, whatever the
    // submenu contains.
    EXPECT_EQ(h.backend->texts("set_menu_bar"), (Texts{"set_menu_bar(2 entries)"}));
  });
}

TEST(TreeInterface, ElementIdBase) {
  struct Case {
    const char* id;
    const char* base;
  };
  // A single colon ends the base, while a double colon belongs to the name: "a::b:key" gives
  // "a::b", and "a::b" stays whole. With nothing before the colon, as in ":x", the base is empty.
  for (Case c : {Case{"plain", "plain"}, Case{"row:7", "row"}, Case{"a::b:key", "a::b"},
                 Case{"a::b", "a::b"}, Case{":x", ""}, Case{"", ""}}) {
    EXPECT_EQ(element_id_base(c.id), c.base) << c.id;
  }
}

TEST(TreeInterface, FindByTextPrefersTheWindowRoot) {
  on_fresh_thread([] {
    TreeHarness h;
    // An earlier slot holds a match that hangs under no root of this window.
    NodeId loose = h.make("zun.label", "loose");
    h.ops.set_accessibility_id(loose, "save");
    // This node matches by element id and the loose one by accessibility id, so one search text
    // covers both kinds of identifier.
    NodeId in_window = h.add(h.root(), "zun.button", "save-button");
    h.ops.set_element_id(in_window, "save");
    EXPECT_EQ(h.ops.find_by_text("save"), in_window);
    // A prefix of an identifier is not a match; the whole text has to agree.
    EXPECT_FALSE(h.ops.find_by_text("sav"));
  });
}

}  // namespace
}  // namespace zun_core::tree
