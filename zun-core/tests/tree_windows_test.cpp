// Tree interface operations on windows, roots, popovers and structure.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/element_tree_ops.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/windows.hpp>

namespace zun_core::tree {
namespace {

using testing::FakeBackend;
using testing::fixed_size;
using testing::on_fresh_thread;
using testing::TreeHarness;
using Texts = std::vector<std::string>;

std::shared_ptr<const WindowDescriptor> descriptor(std::string title, double w, double h) {
  auto d = std::make_shared<WindowDescriptor>();
  d->title = std::move(title);
  d->default_size = zun_spec::WindowSize{w, h};
  return d;
}

TEST(TreeWindows, OpenWindowEndsInOneOfThreeOutcomes) {
  on_fresh_thread([] {
    TreeHarness h;
    const std::uint32_t nodes_before = h.tree.nodes.size();

    OpenWindowOutcome shown = h.ops.open_window(descriptor("Notes", 300, 200), true);
    ASSERT_EQ(shown.kind, OpenWindowOutcome::kShown);
    EXPECT_EQ(h.backend->texts("show_window"),
              (Texts{"show_window(" + to_string(shown.node) + ", Notes, 300x200, 1)"}));
    const Node& root = h.node(shown.node);
    EXPECT_EQ(root.kind, "zun.container");
    EXPECT_TRUE(is_null(root.parent));
    EXPECT_TRUE(root.dirty);
    EXPECT_EQ(FakeBackend::name_of(root.widget), "window1");
    ASSERT_EQ(h.tree.roots.size(), 2u);
    EXPECT_EQ(h.tree.roots[1].node, shown.node);
    EXPECT_FALSE(h.tree.roots[1].anchor);
    EXPECT_EQ(h.tree.roots[1].width, 300);
    EXPECT_EQ(h.tree.roots[1].height, 200);

    // The further root is laid out with its entry's size.
    NodeId content = h.add(shown.node, "zun.label", "content", fixed_size(50, 20));
    h.tree.layout_if_needed();
    EXPECT_EQ(h.node(shown.node).frame, (Rect{0, 0, 300, 200}));
    EXPECT_EQ(h.node(content).frame, (Rect{0, 0, 50, 20}));

    h.backend->show_window_kind = OpenWindowOutcome::kShownElsewhere;
    OpenWindowOutcome elsewhere = h.ops.open_window(descriptor("Other", 10, 10), false);
    EXPECT_EQ(elsewhere.kind, OpenWindowOutcome::kShownElsewhere);
    EXPECT_TRUE(h.tree.nodes.contains(elsewhere.node));
    EXPECT_FALSE(h.node(elsewhere.node).widget);
    EXPECT_EQ(h.tree.roots.size(), 2u);

    h.backend->show_window_kind = OpenWindowOutcome::kFailed;
    OpenWindowOutcome failed = h.ops.open_window(descriptor("None", 10, 10), false);
    EXPECT_EQ(failed.kind, OpenWindowOutcome::kFailed);
    EXPECT_EQ(h.tree.nodes.size(), nodes_before + 3);  // the failed window left no node
    EXPECT_EQ(h.tree.roots.size(), 2u);
  });
}

TEST(TreeWindows, AdoptedRootsAndRootEntries) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId view = h.make("zun.container");
    h.node(view).measure_cache.push_back(MeasureEntry{1, 1, 5, 5});
    h.node(view).dirty = false;
    Widget native = h.backend->make_widget("native");
    h.tree.needs_layout = false;
    EXPECT_TRUE(h.ops.adopt_root(view, native, 120, 80));
    EXPECT_EQ(FakeBackend::name_of(h.node(view).widget), "native");
    EXPECT_EQ(h.backend->refs("native"), 2);  // the caller's handle and the tree's own
    EXPECT_TRUE(h.node(view).dirty);
    EXPECT_TRUE(h.node(view).measure_cache.empty());
    EXPECT_TRUE(h.tree.needs_layout);
    // Every adoption appends an entry, also for a node that has one.
    EXPECT_TRUE(h.ops.adopt_root(view, native, 120, 80));
    EXPECT_EQ(h.tree.roots.size(), 3u);
    EXPECT_EQ(h.backend->refs("native"), 2);  // the earlier reference was released

    NodeId gone = h.make("zun.container");
    h.tree.nodes.remove(gone);
    EXPECT_FALSE(h.ops.adopt_root(gone, native, 1, 1));

    // add_root appends only once; remove_root_entry takes every entry of the node.
    NodeId other = h.make("zun.container", "other");
    h.ops.add_root(other, 10, 10);
    h.ops.add_root(other, 20, 20);
    EXPECT_EQ(h.tree.roots.size(), 4u);
    h.ops.remove_root_entry(view);
    EXPECT_EQ(h.tree.roots.size(), 2u);
    EXPECT_TRUE(h.tree.nodes.contains(view));
    h.ops.remove_root(other);
    EXPECT_EQ(h.tree.roots.size(), 1u);
    EXPECT_FALSE(h.tree.nodes.contains(other));
  });
}

TEST(TreeWindows, RootSizesChangeOnlyWhenTheyDiffer) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId window = h.make("zun.container", "window");
    h.ops.add_root(window, 300, 200);
    h.tree.layout_if_needed();
    h.backend->clear();

    h.ops.set_root_size(window, 300, 200);
    EXPECT_FALSE(h.tree.needs_layout);
    h.ops.set_root_size(window, std::nan(""), 200);  // NaN always counts as a change
    EXPECT_TRUE(h.tree.needs_layout);
    h.tree.layout_if_needed();

    h.ops.set_window_default_size(window, 640, 480);
    EXPECT_EQ(h.backend->texts("set_window_default_size"),
              (Texts{"set_window_default_size(window, 640, 480)"}));
    EXPECT_EQ(h.tree.roots[1].width, 640);
    EXPECT_TRUE(h.tree.needs_layout);

    // A node without a root entry or a widget: nothing.
    h.backend->clear();
    NodeId bare = h.make("zun.layout");
    h.ops.set_window_default_size(bare, 1, 1);
    EXPECT_TRUE(h.backend->texts().empty());
  });
}

TEST(TreeWindows, APopoverOpensOncePerAnchorAndIsLaidOutAtOnce) {
  on_fresh_thread([] {
    TreeHarness h(400, 300);
    NodeId anchor = h.add(h.root(), "zun.button", "anchor");
    NodeId content =
        h.make("zun.container", "popover", testing::places_at(Size{90, 40}, {Rect{4, 4, 80, 30}}));
    NodeId inside = h.add(content, "zun.label", "inside", fixed_size(80, 30));
    h.tree.layout_if_needed();
    h.backend->clear();

    EXPECT_TRUE(h.ops.popup_popover(anchor, content));
    EXPECT_EQ(h.backend->texts("popup_popover"), (Texts{"popup_popover(anchor, popover, 90, 40)"}));
    EXPECT_EQ(h.tree.popovers.at(anchor), content);
    ASSERT_EQ(h.tree.roots.size(), 2u);
    EXPECT_EQ(h.tree.roots[1].anchor, anchor);
    EXPECT_TRUE(h.tree.needs_layout);
    EXPECT_EQ(h.node(content).frame, (Rect{0, 0, 90, 40}));
    EXPECT_EQ(h.node(inside).frame, (Rect{4, 4, 80, 30}));

    // A second one on the same anchor is refused before the backend is asked.
    NodeId second = h.make("zun.container", "second");
    h.backend->clear();
    EXPECT_FALSE(h.ops.popup_popover(anchor, second));
    EXPECT_TRUE(h.backend->texts().empty());

    // Dismissing with another content still removes that content; the popover stays.
    h.ops.dismiss_popover(anchor, second);
    EXPECT_FALSE(h.tree.nodes.contains(second));
    EXPECT_EQ(h.tree.popovers.at(anchor), content);
    EXPECT_TRUE(h.backend->texts("dismiss_popover").empty());

    h.ops.dismiss_popover(anchor, content);
    EXPECT_FALSE(h.tree.popovers.contains(anchor));
    EXPECT_EQ(h.tree.roots.size(), 1u);
    EXPECT_EQ(h.backend->texts("dismiss_popover"), (Texts{"dismiss_popover(popover)"}));
    EXPECT_FALSE(h.tree.nodes.contains(content));
    EXPECT_FALSE(h.tree.nodes.contains(inside));
  });
}

TEST(TreeWindows, PopoverRefusals) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId bare_anchor = h.add(h.root(), "zun.layout");  // no native view
    NodeId anchor = h.add(h.root(), "zun.button", "anchor");
    NodeId content = h.make("zun.container", "popover");
    NodeId widgetless = h.make("zun.container");
    h.tree.layout_if_needed();
    h.backend->clear();
    EXPECT_FALSE(h.ops.popup_popover(bare_anchor, content));
    EXPECT_FALSE(h.ops.popup_popover(anchor, widgetless));
    EXPECT_TRUE(h.backend->texts().empty());

    h.backend->popover_shown = false;  // the toolkit did not show it
    EXPECT_FALSE(h.ops.popup_popover(anchor, content));
    EXPECT_FALSE(h.tree.popovers.contains(anchor));
    EXPECT_EQ(h.tree.roots.size(), 1u);
  });
}

TEST(TreeWindows, APopoverFollowsItsAnchorsWindowAtTheNextFlush) {
  on_fresh_thread([] {
    TreeHarness h(200, 100);
    NodeId anchor = h.add(h.root(), "zun.button", "anchor");
    NodeId content = h.make("zun.container", "popover", fixed_size(1000, 1000));
    h.tree.layout_if_needed();
    ASSERT_TRUE(h.ops.popup_popover(anchor, content));
    EXPECT_EQ(h.tree.roots[1].width, 176);
    EXPECT_EQ(h.tree.roots[1].height, 76);
    h.tree.layout_if_needed();
    h.backend->clear();

    h.ops.set_window_size(600, 500);
    h.tree.layout_if_needed();
    EXPECT_EQ(h.tree.roots[1].width, 320);
    EXPECT_EQ(h.tree.roots[1].height, 476);
    EXPECT_EQ(h.backend->texts("set_widget_size_request"),
              (Texts{"set_widget_size_request(popover, 320, 476)"}));
  });
}

TEST(TreeWindows, MoveNode) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.container", "box");
    NodeId wrapper = h.add(box, "zun.layout");
    NodeId a = h.add(wrapper, "zun.label", "a");
    h.add(wrapper, "zun.label", "b");
    NodeId other = h.add(h.root(), "zun.container", "other");
    h.tree.layout_if_needed();
    h.backend->clear();

    // Under its own descendant, a root, or a stale parent: refused, nothing changes.
    EXPECT_FALSE(h.ops.move_node(box, a));
    EXPECT_FALSE(h.ops.move_node(box, box));
    EXPECT_FALSE(h.ops.move_node(h.root(), other));
    NodeId gone = h.make("zun.layout");
    h.tree.nodes.remove(gone);
    EXPECT_FALSE(h.ops.move_node(a, gone));
    EXPECT_TRUE(h.backend->texts().empty());
    EXPECT_FALSE(h.tree.needs_layout);
    EXPECT_EQ(h.node(box).children, (std::vector<NodeId>{wrapper}));

    // Already there: true, nothing done.
    EXPECT_TRUE(h.ops.move_node(a, wrapper));
    EXPECT_TRUE(h.backend->texts().empty());

    // A widgetless node takes its native descendants along.
    EXPECT_TRUE(h.ops.move_node(wrapper, other));
    EXPECT_EQ(h.backend->texts(),
              (Texts{"detach_child(box, a)", "detach_child(box, b)", "attach_child(other, a, 0)",
                     "attach_child(other, b, 1)"}));
    EXPECT_TRUE(h.node(box).children.empty());
    EXPECT_EQ(h.node(other).children, (std::vector<NodeId>{wrapper}));
    EXPECT_EQ(h.node(wrapper).parent, other);
    EXPECT_TRUE(h.tree.needs_layout);
  });
}

TEST(TreeWindows, SetChildrenAndDirection) {
  on_fresh_thread([] {
    TreeHarness h;
    NodeId box = h.add(h.root(), "zun.container", "box");
    NodeId a = h.add(box, "zun.label", "a");
    NodeId b = h.add(box, "zun.label", "b");
    h.tree.layout_if_needed();
    h.backend->clear();

    h.ops.set_children(box, {a, b});  // the current order
    EXPECT_FALSE(h.tree.needs_layout);
    h.ops.set_children(box, {b, a});
    EXPECT_EQ(h.node(box).children, (std::vector<NodeId>{b, a}));
    EXPECT_TRUE(h.tree.needs_layout);
    EXPECT_TRUE(h.backend->texts().empty());  // the next layout pass places the widgets
    h.tree.layout_if_needed();

    h.ops.set_direction(box, 2);  // no override to remove
    EXPECT_FALSE(h.tree.needs_layout);
    EXPECT_TRUE(h.backend->texts("set_text_direction").empty());
    h.ops.set_direction(box, kRightToLeft);
    EXPECT_TRUE(h.tree.needs_layout);
    EXPECT_EQ(h.backend->texts("set_text_direction").size(), 3u);  // box, b, a
    h.tree.layout_if_needed();
    h.backend->clear();
    h.ops.set_direction(box, kRightToLeft);  // the same override
    EXPECT_FALSE(h.tree.needs_layout);
    EXPECT_TRUE(h.backend->texts().empty());
  });
}

TEST(TreeWindows, TheLayoutFlushRunsOncePerNeed) {
  on_fresh_thread([] {
    TreeHarness h;
    h.add(h.root(), "zun.label", "label", fixed_size(10, 10));
    h.ops.layout_if_needed();
    EXPECT_FALSE(h.tree.needs_layout);
    h.backend->clear();
    h.ops.layout_if_needed();
    EXPECT_TRUE(h.backend->texts().empty());

    // Invalidating everything makes every node and list row start afresh.
    auto driver = std::make_shared<ListDriverState>();
    ListRowRecord& row = driver->rows[1];
    row.width_known = true;
    row.width = 300;
    row.height_known = true;
    row.height = 44;
    row.cell = h.root();
    h.tree.list_drivers[h.root()] = driver;
    h.node(h.root()).dirty = false;
    h.ops.invalidate_all();
    EXPECT_TRUE(h.tree.needs_layout);
    EXPECT_TRUE(h.node(h.root()).dirty);
    EXPECT_FALSE(driver->rows[1].width_known);
  });
}

TEST(TreeWindows, HeaderBarItemsRegisterTheirElementIdBases) {
  on_fresh_thread([] {
    TreeHarness h;
    auto item = [](std::optional<std::string> id) {
      auto i = std::make_shared<HeaderItem>();
      i->identifier = std::move(id);
      return i;
    };
    EXPECT_EQ(h.ops.pack_header_bar(h.root(), {item("toolbar.find:main"), item(std::nullopt)}), 1);
    EXPECT_EQ(h.backend->texts("pack_header_bar"), (Texts{"pack_header_bar(root, 2 items)"}));
    EXPECT_EQ(h.ops.element_id_bases(), (std::vector<std::string>{"toolbar.find"}));

    NodeId bare = h.make("zun.layout");
    auto released = item("toolbar.other");
    std::weak_ptr<HeaderItem> watch = released;
    EXPECT_EQ(h.ops.pack_header_bar(bare, {std::move(released)}), 0);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(h.ops.element_id_bases().size(), 1u);
    EXPECT_EQ(h.backend->texts("pack_header_bar").size(), 1u);
  });
}

TEST(TreeWindows, LauncherBadgeAndSnapshotsGoToTheBackend) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    h.ops.set_launcher_badge(LauncherBadge{std::uint32_t{3}});
    EXPECT_EQ(h.backend->texts("set_launcher_badge"), (Texts{"set_launcher_badge(1)"}));

    EXPECT_TRUE(snapshot_window(h.root()).ok());
    NodeId gone = h.make("zun.container", "gone");
    h.tree.nodes.remove(gone);
    EXPECT_EQ(snapshot_window(gone).error(), "window is gone");
    EXPECT_EQ(capture_after_paint(gone, nullptr), (CaptureAnswer{CaptureError{"window is gone"}}));
    EXPECT_EQ(capture_after_paint(std::nullopt, nullptr), (CaptureAnswer{CapturePainted{}}));
  });
}

}  // namespace
}  // namespace zun_core::tree
