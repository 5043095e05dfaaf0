// The Tree interface operations on windows and roots: further windows, adopted native views,
// window default sizes, popovers, header bars, and the invalidation of the whole tree.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun_core/backend.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/runtime.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

// The node's own measurement is stale; its ancestors are left alone.
void mark_node_dirty(Node& node) {
  node.dirty = true;
  node.subtree_dirty = true;
  node.measure_cache.clear();
  node.baseline_cache.tag = MetricsTag::kNotComputed;
  node.label_metrics.tag = MetricsTag::kNotComputed;
}

}  // namespace

OpenWindowOutcome ElementTreeOps::open_window(std::shared_ptr<const WindowDescriptor> descriptor,
                                              bool dialog) {
  // A window root as the tree's own root is made: the root behaviour, no parent, dirty.
  const NodeId node = insert_node(tree, Node("zun.container", root_behavior(), LayoutProps{}, true,
                                             zun_reactive::root_owner()));
  const double width = descriptor ? descriptor->default_size.width : 0.0;
  const double height = descriptor ? descriptor->default_size.height : 0.0;
  Backend::ShownWindow shown = tree.backend->show_window(tree, node, std::move(descriptor), dialog);
  switch (shown.kind) {
    case OpenWindowOutcome::kShown: {
      Node* n = tree.nodes.get(node);
      if (!n) break;  // the backend removed it meanwhile: treated as failed
      n->replace_widget(std::move(shown.content));
      tree.roots.push_back(RootEntry{node, std::nullopt, width, height});
      tree.needs_layout = true;
      return OpenWindowOutcome{OpenWindowOutcome::kShown, node};
    }
    case OpenWindowOutcome::kShownElsewhere:
      return OpenWindowOutcome{OpenWindowOutcome::kShownElsewhere, node};
    case OpenWindowOutcome::kFailed:
      break;
  }
  tree.nodes.remove(node);  // a failed opening leaves no node behind
  return OpenWindowOutcome{OpenWindowOutcome::kFailed, NodeId{}};
}

bool ElementTreeOps::adopt_root(NodeId node, Widget widget, double width, double height) {
  if (!tree.nodes.contains(node)) return false;
  Widget own = tree.backend->native_ref_sink(tree, widget);
  Node* n = tree.nodes.get(node);
  if (!n) return false;
  Widget earlier = std::exchange(n->widget, Widget{});
  n->replace_widget(std::move(own));
  mark_node_dirty(*n);
  run_or_defer([node] { frames::view_changed(node); });
  tree.roots.push_back(RootEntry{node, std::nullopt, width, height});
  tree.needs_layout = true;
  return true;
}

Size ElementTreeOps::set_window_default_size(NodeId node, double width, double height) {
  if (Widget widget = widget_of(tree, node))
    tree.backend->set_window_default_size(tree, widget, width, height);
  return set_root_size(node, width, height);
}

bool ElementTreeOps::popup_popover(NodeId anchor, NodeId content) {
  std::optional<NativeView> view = native_view(tree, anchor);
  if (!view) return false;
  Widget content_widget = widget_of(tree, content);
  if (!content_widget) return false;
  if (tree.popovers.contains(anchor)) return false;  // one popover per anchor
  const Size size = anchored_root_size(tree, anchor, content);
  if (!tree.backend->popup_popover(tree, view->widget, content_widget, content, size.width,
                                   size.height))
    return false;
  tree.popovers[anchor] = content;
  tree.roots.push_back(RootEntry{content, anchor, size.width, size.height});
  tree.needs_layout = true;
  layout_node(tree, content, Rect{0.0, 0.0, size.width, size.height}, true, 0.0, 0.0);
  return true;
}

std::int32_t ElementTreeOps::pack_header_bar(NodeId node,
                                             std::vector<std::shared_ptr<HeaderItem>> items) {
  Widget widget = widget_of(tree, node);
  if (!widget) return 0;  // the items are released with the list
  for (const std::shared_ptr<HeaderItem>& item : items) {
    if (item && item->identifier) tree.element_id_bases.emplace(element_id_base(*item->identifier));
  }
  return tree.backend->pack_header_bar(tree, widget, std::move(items));
}

void ElementTreeOps::invalidate_all() {
  tree.nodes.for_each([](NodeId, Node& node) { mark_node_dirty(node); });
  // Every list row is measured afresh at its next request.
  for (auto& [list, driver] : tree.list_drivers) {
    for (auto& [handle, row] : driver->rows)
      row.width_known = false;
  }
  for (auto& [outline, driver] : tree.tree_drivers) {
    for (auto& [handle, row] : driver->rows)
      row.height_known = false;
  }
  tree.needs_layout = true;
}

}  // namespace zun_core::tree
