#pragma once

// Per-thread tables keyed by node wire ids (the u64 form of a tree node key). Whoever keeps such a
// table registers a hook here; when the element tree removes a node it calls forget_node, which
// hands the id to every hook of the thread so that no table keeps state for a dead node.

#include <cstdint>

#include <zun/unique_function.hpp>

namespace zun_spec {

// Removes one node id from the caller's table.
using NodeTableHook = zun::SharedFn<void(std::uint64_t node)>;

// Registers a table of this thread; hooks run in registration order. A thread whose per-thread
// storage is already gone (thread exit) ignores the registration.
void register_node_table(NodeTableHook forget);

// Removes the node id from every node table of this thread. Hooks run without any lock held, so
// they may use the tables freely; after thread teardown this does nothing.
void forget_node(std::uint64_t node);

}  // namespace zun_spec
