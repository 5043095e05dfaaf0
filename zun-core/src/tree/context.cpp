// The operations a layout behaviour has on the tree, through the context of one call.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <zun_core/backend.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::tree {

std::optional<LabelMetrics> LayoutContext::label_metrics(NodeId key) {
  NodeId current = key;
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    Node* node = tree.nodes.get(current);
    if (!node) return std::nullopt;
    if (node->kind == "zun.label") {
      if (!node->widget) return std::nullopt;
      if (node->label_metrics.tag == MetricsTag::kNotComputed)
        node->label_metrics.tag = MetricsTag::kNone;
      if (node->label_metrics.tag == MetricsTag::kSome) return node->label_metrics.value;
      return std::nullopt;
    }
    if (node->children.size() != 1 || !node->behavior || !node->behavior->passes_label_metrics())
      return std::nullopt;
    current = node->children.front();
  }
  return std::nullopt;
}

void LayoutContext::touch_widget() {
  if (const Node* n = tree.nodes.get(node)) Widget held = n->widget;
}

Size LayoutContext::measure_child(NodeId key, const SizeProposal& proposal) {
  return measure_node(tree, key, proposal);
}

void LayoutContext::place_child(NodeId key, Rect rect) {
  if (direction == kRightToLeft) rect.x = width - rect.x - rect.width;
  layout_node(tree, key, rect, false, origin_x, origin_y);
}

void LayoutContext::place_child_unmirrored(NodeId key, const Rect& rect) {
  layout_node(tree, key, rect, false, origin_x, origin_y);
}

LayoutProps LayoutContext::layout_props_of(NodeId key) const {
  const Node* n = tree.nodes.get(key);
  return n ? n->layout_props : LayoutProps{};
}

std::vector<NodeId> LayoutContext::children_of(NodeId key) const {
  const Node* n = tree.nodes.get(key);
  return n ? n->children : std::vector<NodeId>{};
}

Size LayoutContext::measure_own_label(const SizeProposal& proposal) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return Size{};
  Widget widget = n->widget;
  std::string kind = n->kind;
  return tree.backend->measure_label(widget, kind, proposal);
}

std::optional<double> LayoutContext::baseline_of(NodeId key, double w, double h) {
  const std::uint64_t wk = size_key(w);
  const std::uint64_t hk = size_key(h);
  const Node* n = tree.nodes.get(key);
  if (!n) return std::nullopt;
  const BaselineCache& cache = n->baseline_cache;
  if (!n->dirty && cache.tag != MetricsTag::kNotComputed && cache.width_key == wk &&
      cache.height_key == hk) {
    if (cache.tag == MetricsTag::kSome) return cache.value;
    return std::nullopt;
  }
  std::optional<double> result;
  if (n->widget && n->children.empty()) {
    Widget widget = n->widget;
    std::string kind = n->kind;
    result = tree.backend->has_baseline_at_width(widget, kind, w, h);
  } else if (n->behavior) {
    std::shared_ptr<const LayoutBehavior> behavior = n->behavior;
    std::vector<NodeId> children = n->children;
    LayoutContext fresh{tree, key, 0.0, 0.0, 0.0, 0.0, global_direction()};
    result = behavior->baseline(fresh, children, w, h);
  }
  if (Node* after = tree.nodes.get(key)) {
    after->baseline_cache =
        BaselineCache{wk, hk, result ? MetricsTag::kSome : MetricsTag::kNone, result.value_or(0.0)};
  }
  return result;
}

void LayoutContext::set_content_size(double w, double h) {
  width = w;
  height = h;
  Node* n = tree.nodes.get(node);
  if (!n) return;
  // A right-to-left scroll view whose content first outgrows it starts at its trailing end.
  bool reveal_end = false;
  if (direction == kRightToLeft && n->frame && n->frame->width > 0.0) {
    const double frame_w = n->frame->width;
    reveal_end = w > frame_w + 0.5 && (!n->content_size || n->content_size->width <= frame_w + 0.5);
  }
  n->content_size = Size{w, h};
  if (!n->widget) return;
  Widget widget = n->widget;
  tree.backend->set_size_request(widget, w, h);
  if (reveal_end)
    tree.backend->scroll_reveal(tree, widget, Rect{std::max(w - 1.0, 0.0), 0.0, 1.0, 1.0}, false);
}

double LayoutContext::native_metric() {
  touch_widget();
  return 0.0;
}

}  // namespace zun_core::tree
