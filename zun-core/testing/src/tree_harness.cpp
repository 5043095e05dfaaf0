/*
 * Builds element trees over a FakeBackend, with layout behaviors whose sizes and positions are
 * fixed in advance. TreeHarness owns its tree until install hands it over, and its ops and tree
 * references keep pointing at that same heap object. Nodes can be made detached or added under a
 * parent.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core::testing {

// The proposal and the children are ignored, so the node measures the same under any constraint.
std::shared_ptr<FnBehavior> fixed_size(double width, double height) {
  auto b = std::make_shared<FnBehavior>();
  b->measure_fn = [width, height](tree::LayoutContext&, const std::vector<tree::NodeId>&,
                                  const tree::SizeProposal&) {
    return tree::Size{width, height};
  };
  return b;
}

std::shared_ptr<FnBehavior> places_at(tree::Size size, std::vector<tree::Rect> rects) {
  auto b = fixed_size(size.width, size.height);
  b->arrange_fn = [rects = std::move(rects)](tree::LayoutContext& cx,
                                             const std::vector<tree::NodeId>& children,
                                             const tree::Rect&) {
    // Stops at the shorter list: three children with two rects place the first two and leave the
    // third unplaced.
    for (std::size_t i = 0; i < children.size() && i < rects.size(); ++i)
      cx.place_child(children[i], rects[i]);
  };
  return b;
}

// The node is created under the root owner, then attached as the parent's last child.
tree::NodeId append_node(tree::ElementTreeOps& ops, tree::NodeId parent, std::string_view kind,
                         std::any props, std::shared_ptr<const tree::LayoutBehavior> behavior) {
  const tree::NodeId node =
      ops.create_node(kind, std::move(props), std::move(behavior), tree::LayoutProps{}, true, false,
                      zun_reactive::root_owner());
  ops.append_child(parent, node);
  return node;
}

namespace {

std::unique_ptr<tree::ElementTreeOps> make_ops(const std::shared_ptr<FakeBackend>& backend,
                                               double width, double height) {
  return std::make_unique<tree::ElementTreeOps>(
      tree::new_tree(backend, backend->make_widget("root"), width, height));
}

}  // namespace

// Members initialize in declaration order, so the class must declare backend before owned, and
// owned before the two references taken from it.
TreeHarness::TreeHarness(double width, double height)
    : backend(std::make_shared<FakeBackend>()),
      owned(make_ops(backend, width, height)),
      ops(*owned),
      tree(owned->tree) {}

// After ownership has moved out, another call does nothing.
void TreeHarness::install() {
  if (owned) tree::install_tree(std::move(owned));
}

// The node is inserted without a parent. A null behavior becomes a default FnBehavior, and without
// a widget name the node gets no widget here.
tree::NodeId TreeHarness::make(std::string kind, std::optional<std::string> widget,
                               std::shared_ptr<const tree::LayoutBehavior> behavior) {
  if (!behavior) behavior = std::make_shared<FnBehavior>();
  tree::Node n(std::move(kind), std::move(behavior));
  if (widget) n.widget = backend->make_widget(*widget);
  return tree::insert_node(tree, std::move(n));
}

tree::NodeId TreeHarness::add(tree::NodeId parent, std::string kind,
                              std::optional<std::string> widget,
                              std::shared_ptr<const tree::LayoutBehavior> behavior) {
  tree::NodeId key = make(std::move(kind), std::move(widget), std::move(behavior));
  // The current child count is the insertion index, so the new node goes last, at index 0 for an
  // empty parent.
  tree.attach_child(parent, key, node(parent).children.size());
  return key;
}

}  // namespace zun_core::testing
