#pragma once

// Per-thread layout registries, filled by the backend's widget creation and by piece renderers
// and consulted by the element tree when it places a node's widget:
// - size hooks: a node's widget wants a change record for every new size it is placed at;
// - resize watch: a node wants a size-changed event whenever it is placed at a new size.
// Both are single-thread tables; using them after the thread's storage is gone is a broken rule.

#include <optional>

#include <zun/unique_function.hpp>
#include <zun_core/native.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::layout {

using SizeHook = zun::SharedFn<std::optional<PieceUpdate>(double width, double height)>;

inline constexpr const char* kRegistriesGone =
    "zun_core::layout: layout registries used after the thread's storage was destroyed";

// The hook registered for the node, or null.
SizeHook size_hook(tree::NodeId node);
// Registers (null: removes) the node's size hook.
void set_size_hook(tree::NodeId node, SizeHook hook);

bool watches_resize(tree::NodeId node);
void set_watches_resize(tree::NodeId node, bool watch);

}  // namespace zun_core::layout
