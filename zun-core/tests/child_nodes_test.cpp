/*
 * Checks how layout nodes and native nodes are created under a parent, and when events raised
 * during creation are delivered. A hook in the fake backend posts an event in the middle of
 * building a widget, and a handler on the root notes how many children the parent has at that
 * moment. The remaining tests look at the owner, barrier and layout state of new nodes, and at the
 * panic when no tree is installed.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/props.hpp>

namespace zun_core::tree {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;

TEST(ChildNodes, EventsQueuedWhileTheNodeIsBuiltArriveBeforeItIsAttached) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    NodeId parent = h.add(h.root(), "zun.layout");
    std::vector<std::uint64_t> children_seen;
    // The handler reads the child count at delivery, not at posting. The single 0 expected below
    // therefore proves that the event came after the tree was released but before the new node was
    // attached.
    install_node_handler(h.root(), std::make_shared<std::function<void(const NativeEvent&)>>(
                                       [&](const NativeEvent&) {
                                         children_seen.push_back(h.ops.child_count(parent));
                                       }));
    // Work left pending by the set-up is finished here, before the hook is in place.
    flush_after_tree_call();
    // The toolkit reports an event while it builds the widget (the tree is held: it is queued).
    h.backend->on_call = [&](std::string_view op) {
      if (op == "create_widget") post_event(h.root().to_u64(), TextChanged{"built"});
    };
    NodeId web =
        append_native_node(parent, "zun.piece.webview", zun_spec::TextAreaProps{.text = "x"});
    h.backend->on_call = nullptr;
    EXPECT_EQ(children_seen, std::vector<std::uint64_t>{0});
    EXPECT_EQ(h.ops.parent(web), parent);
    EXPECT_EQ(h.node(parent).children, std::vector<NodeId>{web});
    EXPECT_EQ(testing::FakeBackend::name_of(h.node(web).widget), "zun.piece.webview");
    EXPECT_EQ(h.ops.node_info(web)->text, "x");  // the props were read
  });
}

TEST(ChildNodes, ALayoutNodeIsOwnedByTheCurrentOwnerAndMayBeABarrier) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    // The last argument decides whether the node is an invalidation barrier: 0 for no, 1 for yes.
    // A layout node has no widget of its own.
    NodeId plain = append_layout_node(h.root(), testing::fixed_size(10, 10), LayoutProps{}, 0);
    NodeId barrier = append_layout_node(plain, testing::fixed_size(5, 5), LayoutProps{}, 1);
    EXPECT_EQ(h.node(plain).kind, "zun.layout");
    EXPECT_FALSE(h.node(plain).widget);
    EXPECT_FALSE(h.node(plain).invalidation_barrier);
    EXPECT_TRUE(h.node(barrier).invalidation_barrier);
    EXPECT_EQ(h.node(barrier).owner, zun_reactive::current_owner());
    EXPECT_EQ(h.ops.parent(barrier), plain);
    EXPECT_TRUE(h.tree.needs_layout);
  });
}

TEST(ChildNodes, WithoutATreeCreationIsABrokenRule) {
  on_fresh_thread([] {
    // No harness is installed on this thread. The missing tree is reported before the null parent
    // matters.
    EXPECT_PANIC(append_layout_node(kNullNode, nullptr, LayoutProps{}, 0), kNoTree);
    EXPECT_PANIC(append_native_node(kNullNode, "zun.label", PieceUpdate{}), kNoTree);
  });
}

}  // namespace
}  // namespace zun_core::tree
