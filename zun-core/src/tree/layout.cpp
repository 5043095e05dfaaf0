// The layout pass: measurement with per-node caches, placement of nodes and their widgets, and
// the sizing of popover roots.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/panic.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/layout.hpp>
#include <zun_core/list.hpp>
#include <zun_core/tree.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

inline constexpr const char* kNanRootSize = "zun_core::tree: popover window size is NaN";

bool same(double a, double b) {
  return a == b;
}  // NaN is never the same

}  // namespace

void ElementTree::layout_if_needed() {
  ElementTree& tree = *this;
  if (!tree.needs_layout) return;
  tree.needs_layout = false;

  std::vector<RootEntry> roots = tree.roots;  // the entries present at the start
  for (const RootEntry& entry : roots) {
    double w = entry.width;
    double h = entry.height;
    if (entry.anchor) {
      Size size = anchored_root_size(tree, *entry.anchor, entry.node);
      w = size.width;
      h = size.height;
      if (!same(w, entry.width) || !same(h, entry.height)) {
        for (RootEntry& stored : tree.roots) {
          if (stored.node == entry.node && stored.anchor == entry.anchor) {
            stored.width = w;
            stored.height = h;
            break;
          }
        }
        const Node& root = tree.nodes.at(entry.node);
        if (root.widget) {
          Widget widget = root.widget;
          tree.backend->set_widget_size_request(widget, w, h);
        }
      }
    }
    measure_node(tree, entry.node, SizeProposal{w, h});
    layout_node(tree, entry.node, Rect{0.0, 0.0, w, h}, true, 0.0, 0.0);
  }

  // Rows whose cells still need placing.
  std::vector<std::pair<NodeId, std::uint64_t>> list_rows;
  for (const auto& [list, driver] : tree.list_drivers) {
    for (const auto& [handle, row] : driver->rows) {
      const Node* cell = tree.nodes.get(row.cell);
      if (row.bound && cell && cell->subtree_dirty) list_rows.emplace_back(list, handle);
    }
  }
  std::vector<std::pair<NodeId, std::uint64_t>> outline_rows;
  for (const auto& [outline, driver] : tree.tree_drivers) {
    for (const auto& [handle, row] : driver->rows) {
      const Node* cell = tree.nodes.get(row.cell);
      if (cell && cell->subtree_dirty) outline_rows.emplace_back(outline, handle);
    }
  }
  for (const auto& [outline, handle] : outline_rows)
    tree.measure_tree_row(outline, handle);
  for (const auto& [list, handle] : list_rows)
    measure_list_row(tree, list, handle);

  std::vector<DeadWidget> dead = std::exchange(tree.dead_widgets, {});
  for (DeadWidget& d : dead) {
    tree.backend->unmount_piece(tree, d.kind, d.widget);
    tree.backend->remove_widget(tree, std::move(d.widget));
  }
}

Size measure_node(ElementTree& tree, NodeId key, const SizeProposal& proposal) {
  std::uint64_t wk = size_key(proposal.width);
  std::uint64_t hk = size_key(proposal.height);
  const Node* node = tree.nodes.get(key);
  if (!node) return Size{};
  if (!node->dirty) {
    for (const MeasureEntry& e : node->measure_cache) {
      if (e.width_key == wk && e.height_key == hk) return Size{e.width, e.height};
    }
  }
  std::vector<NodeId> children = node->children;
  std::shared_ptr<const LayoutBehavior> behavior = node->behavior;
  Size result;
  if (behavior) {
    LayoutContext cx{tree, key, 0.0, 0.0, 0.0, 0.0, global_direction()};
    result = behavior->measure(cx, children, proposal);
  }
  if (Node* after = tree.nodes.get(key)) {
    after->dirty = false;
    if (after->measure_cache.size() >= kMeasureCacheSize) after->measure_cache.clear();
    after->measure_cache.push_back(MeasureEntry{wk, hk, result.width, result.height});
  }
  return result;
}

std::optional<Transition> transition_in_force(const ElementTree& tree, NodeId key) {
  if (zun_core::reduced_motion()) return std::nullopt;
  if (std::optional<Transition> current = zun_core::current_transition()) return current;
  if (tree.transition_count == 0) return std::nullopt;
  std::optional<NodeId> holder = for_each_ancestor(
      tree, key, [](NodeId, const Node& node) { return node.transition.has_value(); });
  if (!holder) return std::nullopt;
  return tree.nodes.at(*holder).transition;
}

void layout_node(ElementTree& tree, NodeId key, const Rect& rect, bool root, double origin_x,
                 double origin_y) {
  const Node* node = tree.nodes.get(key);
  if (!node) return;
  const double x = origin_x + rect.x;
  const double y = origin_y + rect.y;
  const double w = rect.width;
  const double h = rect.height;
  const Rect absolute{x, y, w, h};

  std::shared_ptr<const LayoutBehavior> behavior = node->behavior;
  std::vector<NodeId> children = node->children;
  const std::string kind = node->kind;
  const Widget widget = node->widget;
  const std::optional<Rect> old_frame = node->frame;
  const double child_x = widget ? 0.0 : x;
  const double child_y = widget ? 0.0 : y;

  if (widget && !root && kind != "zun.cover") {
    // Moves within the tolerance of where the widget was last put are not passed on; comparing
    // with the placed rectangle rather than the stored frame lets small moves add up.
    const std::optional<Rect> placed = node->placed;
    bool skip = old_frame && placed && !moved(placed->x, x) && !moved(placed->y, y) &&
                !moved(placed->width, w) && !moved(placed->height, h);
    if (!skip) {
      std::optional<Transition> transition = transition_in_force(tree, key);
      tree.backend->place_widget(widget, absolute, transition);
      if (Node* after = tree.nodes.get(key); after && after->widget == widget)
        after->placed = absolute;

      if (layout::SizeHook hook = layout::size_hook(key)) {
        std::optional<PieceUpdate> update = (*hook)(w, h);
        if (update && tree.nodes.contains(key))
          tree.backend->update_piece(tree, widget, kind, std::move(*update), transition);
      }
      if (kind == "zun.canvas" || layout::watches_resize(key))
        post_event(key.to_u64(), SizeChanged{w, h});
    }
  }

  bool remeasure_rows = false;
  if (kind == "zun.list") {
    bool width_moved = old_frame && moved(old_frame->width, w);
    if (old_frame && !moved(old_frame->height, h)) {
      remeasure_rows = width_moved;
    } else {
      auto it = tree.list_drivers.find(key);
      bool on_height =
          it != tree.list_drivers.end() && it->second->driver->remeasure_on_height_change;
      remeasure_rows = on_height || width_moved;
    }
  }

  {
    Node* after = tree.nodes.get(key);
    if (!after) return;
    after->frame = absolute;
    after->subtree_dirty = false;
  }

  if (remeasure_rows) {
    std::vector<std::uint64_t> bound;
    if (auto it = tree.list_drivers.find(key); it != tree.list_drivers.end()) {
      for (const auto& [handle, row] : it->second->rows) {
        if (row.bound) bound.push_back(handle);
      }
    }
    for (std::uint64_t handle : bound)
      measure_list_row(tree, key, handle);
  }

  std::uint8_t direction = global_direction();
  if (!tree.direction_overrides.empty() || !tree.applied_directions.empty()) {
    direction = effective_direction(tree, key);
    apply_direction(tree, key, direction);
  }

  if (behavior) {
    LayoutContext cx{tree, key, child_x, child_y, w, h, direction};
    behavior->arrange(cx, children, Rect{0.0, 0.0, w, h});
  }
}

Size anchored_root_size(ElementTree& tree, NodeId anchor, NodeId content_root) {
  if (tree.roots.empty()) zun::panic(kNoRoots);

  // The window root holding the anchor: follow roots' anchors, parents and row hosts upward.
  // Every step moves to another node, so a walk longer than nodes plus roots is a cycle.
  const RootEntry* window = nullptr;
  NodeId current = anchor;
  const std::uint64_t limit = std::uint64_t{tree.nodes.size()} + tree.roots.size() + 1;
  for (std::uint64_t steps = 0; !window && steps < limit; ++steps) {
    auto entry = std::find_if(tree.roots.begin(), tree.roots.end(),
                              [&](const RootEntry& e) { return e.node == current; });
    if (entry != tree.roots.end()) {
      if (!entry->anchor) {
        window = &*entry;
        break;
      }
      current = *entry->anchor;
      continue;
    }
    const Node* node = tree.nodes.get(current);
    if (node && !is_null(node->parent) && node->parent != current &&
        tree.nodes.contains(node->parent)) {
      current = node->parent;
      continue;
    }
    std::optional<NodeId> host = host_of(tree, current);
    if (!host) break;
    current = *host;
  }
  if (!window) window = &tree.roots.front();

  const double win_w = window->width;
  const double win_h = window->height;
  if (std::isnan(win_w) || std::isnan(win_h)) zun::panic(kNanRootSize);
  const double max_w = std::min(320.0, std::max(1.0, win_w - 24.0));
  const double max_h = std::max(1.0, win_h - 24.0);

  Size m = measure_node(tree, content_root, SizeProposal{max_w, std::nullopt});
  return Size{std::clamp(m.width, 1.0, max_w), std::clamp(m.height, 1.0, max_h)};
}

}  // namespace zun_core::tree
