#pragma once

// Helpers shared by the element tree's sources.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include <zun_core/tree.hpp>

namespace zun_core::tree {

inline constexpr const char* kNoRoots = "zun_core::tree: the element tree has no roots";

// The nearest live node at or above `from` that has a widget, else the first root (a tree
// without roots is a broken rule). The answer may be stale or widgetless only in the fallback.
NodeId native_ancestor(const ElementTree& tree, NodeId from);

// A new reference to the widget of a live node; none for stale keys and widgetless nodes.
inline Widget widget_of(const ElementTree& tree, NodeId key) {
  const Node* node = tree.nodes.get(key);
  return node ? node->widget : Widget{};
}

// Takes a live node out of its parent's children and its widgets out of the old native
// container, and marks the old parent's chain; nothing for a node without a parent.
void unlink_from_parent(ElementTree& tree, NodeId node);

// Whether the key differs from the stored value by more than the tolerance (NaN differs).
inline bool moved(double a, double b) {
  return !(std::abs(a - b) <= kTolerance);
}

// The record of a row of a list or outline (list_drivers or tree_drivers); null when the host
// has no entry or the row no record.
template <class State>
auto* find_row(const std::unordered_map<NodeId, std::shared_ptr<State>>& drivers, NodeId host,
               std::uint64_t row) {
  using Record = typename decltype(State::rows)::mapped_type;
  Record* found = nullptr;
  if (auto entry = drivers.find(host); entry != drivers.end()) {
    if (auto it = entry->second->rows.find(row); it != entry->second->rows.end())
      found = &it->second;
  }
  return found;
}

inline void record_width(RowRecord& row, double width) {
  row.width_known = true;
  row.width = width;
}

// The row's measured height, 0 before it was measured.
inline double known_height(const RowRecord& row) {
  return row.height_known ? row.height : 0.0;
}

}  // namespace zun_core::tree
