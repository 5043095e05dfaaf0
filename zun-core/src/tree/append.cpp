// Child creation: a node made and attached under its parent in one step.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include <zun_core/tree_access.hpp>

namespace zun_core::tree {

NodeId append_layout_node(NodeId parent, std::shared_ptr<const LayoutBehavior> behavior,
                          LayoutProps layout, std::uint8_t barrier) {
  NodeId node = create_layout_node(std::move(behavior), layout, barrier);
  flush_after_tree_call();
  attach_child(parent, node);
  return node;
}

NodeId append_native_node(NodeId parent, std::string_view kind, const PieceUpdate& props) {
  // Events the backend reported while it built the widget reach their handlers before the node
  // joins the tree.
  NodeId node = create_node_with_handle(kind, props);
  flush_after_tree_call();
  attach_child(parent, node);
  return node;
}

}  // namespace zun_core::tree
