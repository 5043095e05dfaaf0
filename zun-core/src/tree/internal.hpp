#pragma once

// Helpers shared by the element tree's sources.

#include <cmath>
#include <optional>

#include <zun_core/tree.hpp>

namespace zun_core::tree {

inline constexpr const char* kNoRoots = "zun_core::tree: the element tree has no roots";

// The nearest live node at or above `from` that has a widget, else the first root (a tree
// without roots is a broken rule). The answer may be stale or widgetless only in the fallback.
NodeId native_ancestor(const ElementTree& tree, NodeId from);

// Takes a live node out of its parent's children and its widgets out of the old native
// container, and marks the old parent's chain; nothing for a node without a parent.
void unlink_from_parent(ElementTree& tree, NodeId node);

// Whether the key differs from the stored value by more than the tolerance (NaN differs).
inline bool moved(double a, double b) {
  return !(std::abs(a - b) <= kTolerance);
}

}  // namespace zun_core::tree
