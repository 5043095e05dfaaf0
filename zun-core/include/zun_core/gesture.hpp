#pragma once

// Gesture state of nodes, kept per node id (the wire form of the node key).

#include <cstdint>

namespace zun_core::gesture {

// Drops the node's gesture state; nothing when it has none. Called when the tree removes a node.
void remove_state(std::uint64_t node);

}  // namespace zun_core::gesture
