#pragma once

// The key of an element-tree node, on its own so that modules below the tree (toolbar items,
// native events) can name nodes without the whole tree.

#include <string>

#include <zun/slot_map.hpp>

namespace zun_core::tree {

// Key of a node in one tree: (version, index) into the node store. Its wire form (across the
// backend boundary, in events and in the node tables) is version << 32 | index.
using NodeId = zun::SlotKey<struct NodeTag>;

// The parent of every root.
inline constexpr NodeId kNullNode{1, 0xFFFFFFFFu};

constexpr bool is_null(NodeId key) noexcept {
  return key.index == kNullNode.index;
}

// Debug text: "NodeId(5v3)" for index 5, version 3.
std::string to_string(NodeId key);

}  // namespace zun_core::tree
