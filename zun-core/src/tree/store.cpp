// The node store of an element tree and the queries and invalidation walks every tree operation
// shares.

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/tree.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {

// Creates the tree around a first root, then answers questions about nodes by following child
// lists down or parent links up, and drops cached measurements along the same routes. Keys are
// looked up afresh at each step, so a key whose node is gone ends or skips its branch. Where a
// parent link is null, host_of finds the list or outline that holds the cell through an index it
// checks and rebuilds on demand, and effective_direction uses it to carry on upward. Parking and
// unparking move accessibility ids aside within a subtree and back.
std::string to_string(NodeId key) {
  return fmt::format("NodeId({}v{})", key.index, key.version);
}

// Cache key in tenths of a unit: 100.0 and 100.04 both give 1000, while 100.06 gives 1001. An
// absent dimension gets the largest value, which keeps it apart from a dimension of 0.
std::uint64_t size_key(std::optional<double> dimension) {
  if (!dimension) return std::numeric_limits<std::uint64_t>::max();
  // sat_cast maps NaN and negatives to 0 and clamps values beyond the range.
  return zun::sat_cast<std::uint64_t>(std::round(*dimension * 10.0));
}

std::uint8_t global_direction() {
  return zun_core::is_rtl() ? kRightToLeft : kLeftToRight;
}

namespace {

// Holds no state, so a single instance can serve every root.
class RootBehavior final : public LayoutBehavior {
 public:
  Size measure(LayoutContext& cx, const std::vector<NodeId>& children,
               const SizeProposal& proposal) const override {
    return root_measure(cx, children, proposal);
  }
  void arrange(LayoutContext& cx, const std::vector<NodeId>& children,
               const Rect& bounds) const override {
    root_arrange(cx, children, bounds);
  }
  bool passes_label_metrics() const override { return false; }
  std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                 double) const override {
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<const LayoutBehavior> root_behavior() {
  static const std::shared_ptr<const LayoutBehavior> kRoot = std::make_shared<RootBehavior>();
  return kRoot;
}

// Children after the first are ignored, and a root without children has the default size.
Size root_measure(LayoutContext& cx, const std::vector<NodeId>& children,
                  const SizeProposal& proposal) {
  if (children.empty()) return Size{};
  return cx.measure_child(children.front(), proposal);
}

// The child gets its measured size, not the bounds: in 800 by 600, a child measuring 300 by 200 is
// placed at (0, 0, 300, 200) and is not stretched.
void root_arrange(LayoutContext& cx, const std::vector<NodeId>& children, const Rect& bounds) {
  if (children.empty()) return;
  Size m = cx.measure_child(children.front(), SizeProposal{bounds.width, bounds.height});
  cx.place_child(children.front(), Rect{0.0, 0.0, m.width, m.height});
}

ElementTree new_tree(std::shared_ptr<Backend> backend, Widget root_view, double width,
                     double height) {
  ElementTree tree;
  tree.backend = std::move(backend);
  // The widget has to be set before the insertion, which moves the node into the store.
  Node root("zun.container", root_behavior(), LayoutProps{}, true, zun_reactive::root_owner());
  root.widget = std::move(root_view);
  NodeId key = insert_node(tree, std::move(root));
  tree.roots.push_back(RootEntry{key, std::nullopt, width, height});
  tree.transition_count = 0;
  tree.needs_layout = true;
  return tree;
}

NodeId insert_node(ElementTree& tree, Node node) {
  return tree.nodes.insert(std::move(node));
}

// Panics on a tree without roots, so callers that may meet one must test roots first.
NodeId ElementTree::first_root() const {
  if (roots.empty()) zun::panic(kNoRoots);
  return roots.front().node;
}

// Descends through nodes without a widget as long as each has exactly one child. The returned key
// belongs to the node that owns the widget, which may lie below the key asked for; no child or
// several children give no view.
std::optional<NativeView> native_view(const ElementTree& tree, NodeId key) {
  NodeId current = key;
  // The limit counts the starting node: a widget under 15 wrappers is found, one under 16 is not.
  for (int examined = 0; examined < 16; ++examined) {
    const Node* node = tree.nodes.get(current);
    if (!node) return std::nullopt;
    if (node->widget) return NativeView{node->widget, current};
    if (node->children.size() != 1) return std::nullopt;
    current = node->children.front();
  }
  return std::nullopt;
}

// Appends the nearest widget owners below the key in child order, without looking beneath them.
// The key's own widget is not considered, and out is not cleared first.
void native_descendants(const ElementTree& tree, NodeId key, std::vector<NodeId>& out) {
  const Node* node = tree.nodes.get(key);
  if (!node) return;
  for (NodeId child : node->children) {
    const Node* c = tree.nodes.get(child);
    if (!c) continue;
    if (c->widget)
      out.push_back(child);
    else
      native_descendants(tree, child, out);
  }
}

// A live node contains itself.
bool contains(const ElementTree& tree, NodeId subtree_root, NodeId key) {
  std::vector<NodeId> stack{subtree_root};
  while (!stack.empty()) {
    NodeId current = stack.back();
    stack.pop_back();
    const Node* node = tree.nodes.get(current);
    if (!node) continue;  // stale nodes contain nothing
    if (current == key) return true;
    stack.insert(stack.end(), node->children.begin(), node->children.end());
  }
  return false;
}

NodeId parent_of(const ElementTree& tree, NodeId key) {
  const Node* node = tree.nodes.get(key);
  return node ? node->parent : kNullNode;
}

bool in_disabled_subtree(const ElementTree& tree, NodeId key) {
  if (tree.disabled.empty()) return false;
  return for_each_ancestor(tree, key,
                           [&](NodeId k, const Node&) { return tree.disabled.contains(k); })
      .has_value();
}

namespace {

// Whether the row record that the place names still holds the cell.
template <class Drivers>
bool holds(const Drivers& drivers, const RowPlace& place, NodeId cell) {
  // An index entry can outlive its row, or the row may hold another cell by now, so both the row
  // and its cell are checked.
  auto driver = drivers.find(place.host);
  if (driver == drivers.end()) return false;
  auto row = driver->second->rows.find(place.row);
  return row != driver->second->rows.end() && row->second.cell == cell;
}

}  // namespace

std::optional<NodeId> host_of(const ElementTree& tree, NodeId key) {
  // Row records name only cells: any other live node (a window root, say) is hosted by none.
  if (const Node* node = tree.nodes.get(key); node && node->kind != "zun.list_cell")
    return std::nullopt;
  if (auto it = tree.row_places.find(key); it != tree.row_places.end()) {
    const RowPlace& place = it->second;
    if (place.outline ? holds(tree.tree_drivers, place, key) : holds(tree.list_drivers, place, key))
      return place.host;
  }
  // Not indexed, or the rows changed since: scan them all, lists first, and index every cell
  // under the first record that names it.
  tree.row_places.clear();
  for (const auto& [list, driver] : tree.list_drivers) {
    for (const auto& [handle, row] : driver->rows)
      tree.row_places.try_emplace(row.cell, RowPlace{list, handle, false});
  }
  for (const auto& [outline, driver] : tree.tree_drivers) {
    for (const auto& [handle, row] : driver->rows)
      tree.row_places.try_emplace(row.cell, RowPlace{outline, handle, true});
  }
  auto it = tree.row_places.find(key);
  if (it == tree.row_places.end()) return std::nullopt;
  return it->second.host;
}

// The nearest override wins, beginning with the key's own; a row's cell without one takes its
// direction from the list or outline hosting it.
std::uint8_t effective_direction(const ElementTree& tree, NodeId key) {
  NodeId current = key;
  // Each step moves to a parent or a host; a cycle cannot outlast the number of nodes.
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    if (auto it = tree.direction_overrides.find(current); it != tree.direction_overrides.end())
      return it->second;
    const Node* node = tree.nodes.get(current);
    if (!node) break;
    if (is_null(node->parent)) {
      std::optional<NodeId> host = host_of(tree, current);
      if (!host) break;
      current = *host;
    } else {
      current = node->parent;
    }
  }
  return global_direction();
}

// applied_directions stores only departures from the global direction. With a left-to-right
// global, applying right-to-left adds an entry, repeating it returns early, and applying
// left-to-right erases the entry and tells the backend again.
void apply_direction(ElementTree& tree, NodeId key, std::uint8_t direction) {
  std::uint8_t global = global_direction();
  auto it = tree.applied_directions.find(key);
  std::uint8_t previous = it == tree.applied_directions.end() ? global : it->second;
  if (previous == direction) return;
  if (direction == global)
    tree.applied_directions.erase(key);
  else
    tree.applied_directions[key] = direction;
  const Node* node = tree.nodes.get(key);
  if (!node || !node->widget) return;
  // Copies keep the arguments valid whatever happens to the node during the call.
  Widget widget = node->widget;
  std::string kind = node->kind;
  tree.backend->set_text_direction(widget, kind, direction);
}

namespace {

// Leaves subtree_dirty alone; mark_chain_dirty sets that itself.
void clear_caches(Node& node) {
  node.dirty = true;
  node.measure_cache.clear();
  node.baseline_cache.tag = MetricsTag::kNotComputed;
  node.label_metrics.tag = MetricsTag::kNotComputed;
}

}  // namespace

void mark_chain_dirty(ElementTree& tree, NodeId key) {
  bool clearing = true;
  for_each_ancestor(tree, key, [&](NodeId, Node& node) {
    node.subtree_dirty = true;
    if (clearing) {
      // A barrier whose baseline was not cached has nothing cached above it that depends on it.
      bool stop_above =
          node.invalidation_barrier && node.baseline_cache.tag == MetricsTag::kNotComputed;
      // stop_above must be read before this call, which resets the baseline tag; read afterwards,
      // every barrier would stop the clearing.
      clear_caches(node);
      if (stop_above) clearing = false;
    }
    // The walk goes on past a barrier because subtree_dirty must still reach the nodes above it.
    return false;
  });
}

// Reports each id with its y from the starting node, skipping children that have no frame along
// with their subtrees.
void collect_accessibility_ids(const ElementTree& tree, NodeId key, double y_offset,
                               std::vector<std::pair<std::string, double>>& out) {
  const Node* node = tree.nodes.get(key);
  if (!node) return;
  for (NodeId child : node->children) {
    const Node* c = tree.nodes.get(child);
    if (!c || !c->frame) continue;
    double y = c->frame->y + y_offset;
    if (c->accessibility_id) {
      // An id hides those of its descendants.
      out.emplace_back(*c->accessibility_id, y);
      continue;
    }
    if (c->kind == "zun.list" || c->kind == "zun.scroll") continue;
    // Frames are relative to the nearest enclosing widget, so only a widget's y is added. From
    // offset 0, a widget at 40 with a child at 10 reports 50; under a plain node at 40, the
    // child's own frame already reads 50.
    collect_accessibility_ids(tree, child, c->widget ? y : y_offset, out);
  }
}

namespace {

template <class F>
void for_each_live(ElementTree& tree, NodeId key, F&& f) {
  std::vector<NodeId> stack{key};
  while (!stack.empty()) {
    NodeId current = stack.back();
    stack.pop_back();
    Node* node = tree.nodes.get(current);
    if (!node) continue;
    f(*node);
    // Pushed in reverse so that the first child is popped first, giving parents before children in
    // child order.
    stack.insert(stack.end(), node->children.rbegin(), node->children.rend());
  }
}

}  // namespace

void mark_subtree_dirty(ElementTree& tree, NodeId key) {
  for_each_live(tree, key, [](Node& node) { clear_caches(node); });
}

// A node without a current id keeps what it parked earlier, so parking twice loses nothing.
void park_ids(ElementTree& tree, NodeId key) {
  for_each_live(tree, key, [](Node& node) {
    if (node.accessibility_id) node.parked_id = std::exchange(node.accessibility_id, std::nullopt);
  });
}

// An id assigned while the old one was parked takes precedence, and the parked one is then
// dropped.
void unpark_ids(ElementTree& tree, NodeId key) {
  for_each_live(tree, key, [](Node& node) {
    std::optional<std::string> parked = std::exchange(node.parked_id, std::nullopt);
    if (parked && !node.accessibility_id) node.accessibility_id = std::move(parked);
  });
}

}  // namespace zun_core::tree
