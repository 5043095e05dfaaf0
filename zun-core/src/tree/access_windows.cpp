// The accessors the window code uses on the installed tree.

#include <memory>
#include <optional>
#include <utility>

#include <zun_core/tree_access.hpp>

namespace zun_core::tree {

OpenWindowOutcome open_window(std::shared_ptr<const WindowDescriptor> descriptor, bool dialog) {
  return facade_call(
      [&](TreeInterface& t) { return t.open_window(std::move(descriptor), dialog); });
}

std::optional<Rect> node_frame(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.frame(node); });
}

std::optional<Rect> window_frame(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.window_frame(node); });
}

// The tree's resolve_link gives back the node itself when there is no link, and that becomes
// nullopt here. With node 7 linked to 9 the answer is 9; an unlinked 7 yields nothing, and so
// would a node linked to itself.
std::optional<NodeId> linked_node(NodeId node) {
  return facade_call([&](TreeInterface& t) -> std::optional<NodeId> {
    const NodeId target = t.resolve_link(node);
    if (target == node) return std::nullopt;
    return target;
  });
}

BytesOrError snapshot_window(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.snapshot_window(node); });
}

// An empty window is passed on as it is, leaving the choice of window to the tree.
CaptureAnswer capture_after_paint(std::optional<NodeId> window,
                                  std::shared_ptr<const CaptureArgument> argument) {
  return facade_call(
      [&](TreeInterface& t) { return t.capture_after_paint(window, std::move(argument)); });
}

}  // namespace zun_core::tree
