// The Tree interface over an ElementTree: the operation table in interface order.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun/panic.hpp>
#include <zun/text.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/runtime.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

inline constexpr const char* kLogTarget = "zun_core::tree";
inline constexpr std::size_t kMaxWrappers = 16;
inline constexpr const char* kWindowGone = "window is gone";

Widget widget_of(const ElementTree& tree, NodeId key) {
  const Node* node = tree.nodes.get(key);
  return node ? node->widget : Widget{};
}

bool holds_kind(const ElementTree& tree, NodeId key, gesture::GestureKind kind) {
  auto it = tree.gesture_kinds.find(key);
  if (it == tree.gesture_kinds.end()) return false;
  return std::find(it->second.begin(), it->second.end(), static_cast<std::uint8_t>(kind)) !=
         it->second.end();
}

// The family matching of gesture_ancestor: a tap is taken by tap-like recognisers, a drag by
// press-like and touch recognisers.
bool matches_family(const std::vector<std::uint8_t>& kinds, gesture::GestureKind kind) {
  using gesture::GestureKind;
  auto has = [&](GestureKind k) {
    return std::find(kinds.begin(), kinds.end(), static_cast<std::uint8_t>(k)) != kinds.end();
  };
  switch (kind) {
    case GestureKind::kTap:
      return has(GestureKind::kTap) || has(GestureKind::kLongPress) ||
             has(GestureKind::kDoubleTap) || has(GestureKind::kPress);
    case GestureKind::kDrag:
      return has(GestureKind::kLongPress) || has(GestureKind::kPress) ||
             has(GestureKind::kTouches) || has(GestureKind::kDrag);
    default:
      return has(kind);
  }
}

// The first node of the list that declared the kind.
std::optional<NodeId> first_holding(const ElementTree& tree, const std::vector<NodeId>& nodes,
                                    gesture::GestureKind kind) {
  for (NodeId n : nodes) {
    if (holds_kind(tree, n, kind)) return n;
  }
  return std::nullopt;
}

// A size is changed when a component differs or is NaN.
bool size_changed(double old_w, double old_h, double w, double h) {
  return !(old_w == w) || !(old_h == h);
}

void erase_root_entries(ElementTree& tree, NodeId key) {
  std::erase_if(tree.roots, [&](const RootEntry& e) { return e.node == key; });
}

}  // namespace

NodeId ElementTreeOps::create_node(std::string_view kind, const PieceUpdate& props,
                                   std::shared_ptr<const LayoutBehavior> behavior,
                                   LayoutProps layout, bool create_widget,
                                   bool invalidation_barrier, zun_reactive::OwnerKey owner) {
  NodeId key = insert_node(
      tree, Node(std::string(kind), std::move(behavior), layout, invalidation_barrier, owner));
  if (create_widget) {
    Widget widget = tree.backend->create_widget(tree, kind, props, key);
    tree.nodes.at(key).replace_widget(std::move(widget));
  }
  return key;
}

void ElementTreeOps::append_child(NodeId parent, NodeId child) {
  const Node* p = tree.nodes.get(parent);
  attach_child(tree, parent, child, p ? p->children.size() : 0);
}

bool ElementTreeOps::move_node(NodeId node, NodeId new_parent) {
  Node* n = tree.nodes.get(node);
  if (!n || !tree.nodes.contains(new_parent)) return false;
  if (n->parent == new_parent) return true;
  if (std::any_of(tree.roots.begin(), tree.roots.end(),
                  [&](const RootEntry& e) { return e.node == node; }))
    return false;
  // The new parent must not be the node or lie below it.
  NodeId up = new_parent;
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    if (up == node) return false;
    const Node* u = tree.nodes.get(up);
    if (!u || is_null(u->parent) || u->parent == up) break;
    up = u->parent;
  }
  const NodeId old_parent = n->parent;
  if (!is_null(old_parent)) {
    NodeId a = native_ancestor(tree, old_parent);
    if (Widget ancestor = widget_of(tree, a)) {
      std::vector<NodeId> natives;
      if (n->widget)
        natives.push_back(node);
      else
        native_descendants(tree, node, natives);
      for (NodeId k : natives) {
        Widget child = tree.nodes.at(k).widget;
        tree.backend->detach_child(tree, ancestor, child);
      }
    }
    if (Node* p = tree.nodes.get(old_parent)) std::erase(p->children, node);
    mark_chain_dirty(tree, old_parent);
    tree.needs_layout = true;
  }
  tree.nodes.at(node).parent = kNullNode;
  append_child(new_parent, node);
  tree.needs_layout = true;
  return true;
}

bool ElementTreeOps::op3() {
  return false;
}

bool ElementTreeOps::op4() {
  return true;
}

void ElementTreeOps::op5(std::vector<NodeId> nodes) {
  for (NodeId key : nodes)
    Widget looked_up = widget_of(tree, key);
}

std::vector<NodeId> ElementTreeOps::op6() {
  return {};
}

void ElementTreeOps::insert_child(NodeId parent, NodeId child, std::uint64_t position) {
  attach_child(tree, parent, child, position);
}

void ElementTreeOps::set_children(NodeId node, std::vector<NodeId> children) {
  Node* n = tree.nodes.get(node);
  if (!n) {
    tree.needs_layout = true;
    return;
  }
  if (n->children == children) return;
  n->children = std::move(children);
  // The next layout pass places the native widgets; only their ancestor must exist.
  if (!widget_of(tree, native_ancestor(tree, node))) zun::panic("native ancestor");
  mark_chain_dirty(tree, node);
  tree.needs_layout = true;
}

void ElementTreeOps::remove_node(NodeId node) {
  detach_node(tree, node);
}

bool ElementTreeOps::is_live(NodeId node) {
  return tree.nodes.contains(node);
}

bool ElementTreeOps::is_dark() {
  return tree.backend->is_dark();
}

zun_geometry::Rgba ElementTreeOps::resolve_role_color(std::uint8_t role) {
  return tree.backend->resolve_role_color(role);
}

bool ElementTreeOps::prefers_reduced_motion() {
  return tree.backend->prefers_reduced_motion();
}

void ElementTreeOps::set_color_scheme(std::uint8_t appearance) {
  tree.backend->set_color_scheme(appearance);
}

void ElementTreeOps::set_launcher_badge(LauncherBadge badge) {
  tree.backend->set_launcher_badge(badge);
}

void ElementTreeOps::add_handler(NodeId node, NodeHandler handler) {
  if (!tree.nodes.contains(node)) return;
  tree.handlers[node].push_back(std::move(handler));
}

std::vector<NodeHandler> ElementTreeOps::handlers(NodeId node) {
  auto it = tree.handlers.find(node);
  return it == tree.handlers.end() ? std::vector<NodeHandler>{} : it->second;
}

std::optional<NodeId> ElementTreeOps::native_view_id(NodeId node) {
  std::optional<NativeView> view = native_view(tree, node);
  if (!view) return std::nullopt;
  return view->node;
}

std::vector<NodeId> ElementTreeOps::wrapper_ancestors(NodeId node) {
  std::vector<NodeId> out;
  const Node* n = tree.nodes.get(node);
  while (n && out.size() < kMaxWrappers) {
    const NodeId parent = n->parent;
    const Node* p = is_null(parent) ? nullptr : tree.nodes.get(parent);
    if (!p || parent == node || p->widget || p->children.size() != 1) break;
    out.push_back(parent);
    n = p;
  }
  return out;
}

std::optional<NodeId> ElementTreeOps::gesture_target(NodeId node, GestureKind kind) {
  if (holds_kind(tree, node, kind)) return node;
  NodeId n = node;
  for (std::uint64_t rounds = 0; rounds <= tree.nodes.size(); ++rounds) {
    auto link = tree.back_links.find(n);
    if (link == tree.back_links.end()) return first_holding(tree, wrapper_ancestors(n), kind);
    const NodeId target = link->second;
    // Walk up from n until the link target, testing every parent on the way.
    NodeId current = n;
    bool reached = false;
    for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
      const Node* c = tree.nodes.get(current);
      if (!c || is_null(c->parent) || c->parent == current) break;
      const NodeId p = c->parent;
      if (!tree.nodes.contains(p)) break;
      if (holds_kind(tree, p, kind)) return p;
      current = p;
      if (p == target) {
        reached = true;
        break;
      }
    }
    if (!reached) return first_holding(tree, wrapper_ancestors(current), kind);
    n = target;
  }
  return std::nullopt;
}

void ElementTreeOps::link(NodeId node, NodeId target) {
  if (node == target || !tree.nodes.contains(node)) return;
  tree.back_links[node] = target;
}

void ElementTreeOps::link_both(NodeId node, NodeId target) {
  if (node == target || !tree.nodes.contains(node)) return;
  tree.links[node] = target;
  tree.back_links[target] = node;
}

NodeId ElementTreeOps::resolve_link(NodeId node) {
  auto it = tree.links.find(node);
  if (it != tree.links.end() && tree.nodes.contains(it->second)) return it->second;
  return node;
}

void ElementTreeOps::record_cell_target(NodeId node) {
  NodeId current = node;
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    const Node* n = tree.nodes.get(current);
    if (!n) return;
    if (n->kind == "zun.list_cell") {
      tree.cell_targets[current] = node;
      return;
    }
    if (is_null(n->parent) || n->parent == current) return;
    current = n->parent;
  }
}

void ElementTreeOps::op25() {}

void ElementTreeOps::set_accessibility_id(NodeId node, std::string id) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  tree.element_id_bases.emplace(element_id_base(id));
  zun_spec::Accessibility update;
  update.identifier = id;
  zun_spec::Accessibility::merge_from(n->accessibility, update);
  n->accessibility_id = std::move(id);
}

void ElementTreeOps::set_element_id(NodeId node, std::string id) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  tree.element_id_bases.emplace(element_id_base(id));
  n->element_id = std::move(id);
}

std::vector<std::string> ElementTreeOps::element_id_bases() {
  return std::vector<std::string>(tree.element_id_bases.begin(), tree.element_id_bases.end());
}

void ElementTreeOps::set_layout_props(NodeId node, std::uint64_t packed) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  LayoutProps& props = n->layout_props;
  if ((packed >> 32) & 1u) props.flags[0] = 1;
  if (std::uint8_t b11 = (packed >> 24) & 0xFF; b11 != 255) props.byte11 = b11;
  if (std::uint16_t half = packed & 0xFFFF; half != 0) props.half_word = half;
  if (std::uint8_t b10 = (packed >> 16) & 0xFF; b10 != 255) props.byte10 = b10;
}

void ElementTreeOps::copy_layout_flag(NodeId node, NodeId source) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  const Node* s = tree.nodes.get(source);
  n->layout_props.flags[7] = s ? s->layout_props.flags[7] : 0;  // record byte 19
}

void ElementTreeOps::set_tooltip(NodeId, std::string) {}

bool ElementTreeOps::op32() {
  return false;
}

void ElementTreeOps::dismiss_popover(NodeId anchor, NodeId content) {
  if (auto it = tree.popovers.find(anchor); it != tree.popovers.end() && it->second == content) {
    tree.popovers.erase(it);
    erase_root_entries(tree, content);
    if (Widget widget = widget_of(tree, content)) tree.backend->dismiss_popover(widget);
  }
  if (tree.nodes.contains(content)) detach_node(tree, content);
}

void ElementTreeOps::show_toast(NodeId node, std::string text) {
  std::optional<NativeView> view = native_view(tree, node);
  if (!view) return;
  tree.backend->show_toast(view->widget, text);
}

void ElementTreeOps::update_accessibility(NodeId node, zun_spec::Accessibility update) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  zun_spec::Accessibility::merge_from(n->accessibility, update);
}

void ElementTreeOps::announce(std::string text, std::uint8_t priority) {
  tree.backend->announce(text, priority);
}

void ElementTreeOps::enable_gesture(NodeId node, GestureKind kind) {
  if (!tree.nodes.contains(node)) return;
  std::vector<std::uint8_t>& kinds = tree.gesture_kinds[node];
  const auto byte = static_cast<std::uint8_t>(kind);
  if (std::find(kinds.begin(), kinds.end(), byte) == kinds.end()) kinds.push_back(byte);
  gesture::enable(node.to_u64(), kind, false);

  std::optional<NativeView> view = native_view(tree, node);
  if (!view) {
    ZUN_LOG_WARN(kLogTarget,
                 "enable_gesture({}) found no native view under the target node — the gesture "
                 "will not fire natively (attach it to a piece with a native handle)",
                 gesture::kind_name(kind));
    return;
  }
  if (kind == GestureKind::kTap) {
    const Node& holder = tree.nodes.at(view->node);
    if (holder.kind == "zun.button") {
      ZUN_LOG_WARN(kLogTarget,
                   "tap gesture attached to native button {} (id: {}): use .action(...) instead "
                   "of .on_tap(...) or .on_tap_at(...). A separate gesture recognizer can delay "
                   "pressed feedback and bypass native keyboard, accessibility, and disabled "
                   "behavior",
                   to_string(view->node),
                   holder.accessibility_id ? zun::debug_quote(*holder.accessibility_id)
                                           : std::string("none"));
    }
  }
  tree.backend->add_scroll_controllers(tree, view->widget, node, kind);
}

void ElementTreeOps::focus(NodeId, bool) {}

void ElementTreeOps::set_focusable(NodeId, bool) {}

void ElementTreeOps::set_focused(NodeId node, bool focused) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  n->focused = focused;
  for (NodeId wrapper : wrapper_ancestors(node)) {
    if (Node* w = tree.nodes.get(wrapper)) w->focused = focused;
  }
  // Down the chain of only children, to the first node with a widget.
  NodeId current = node;
  for (std::size_t steps = 0; steps < kMaxWrappers; ++steps) {
    const Node* c = tree.nodes.get(current);
    if (!c || c->widget || c->children.size() != 1) break;
    current = c->children.front();
    if (Node* child = tree.nodes.get(current)) child->focused = focused;
  }
  ThreadState& ts = thread_state();
  if (focused)
    ts.focused_node = node;
  else if (ts.focused_node == node)
    ts.focused_node.reset();
}

void ElementTreeOps::set_index(NodeId node, std::optional<std::int64_t> index) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  n->index = index.value_or(-1);
  n->value = static_cast<double>(n->index);
}

void ElementTreeOps::set_text_value(NodeId node, std::string text, double value) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  n->value = value;
  n->text = std::move(text);
}

void ElementTreeOps::set_menu_bar(std::vector<menu::MenuEntry> entries) {
  collect_element_id_bases(entries, tree.element_id_bases);
  tree.backend->set_menu_bar(std::move(entries));
}

void ElementTreeOps::context_menu(NodeId, std::vector<menu::MenuEntry>) {}

bool ElementTreeOps::toolbar_action(NodeId node, toolbar::ToolbarAction action) {
  Widget widget = widget_of(tree, node);
  if (!widget) return false;
  tree.backend->toolbar_action(tree, widget, std::move(action));
  return true;
}

std::optional<std::array<double, 4>> ElementTreeOps::frame_and_content_size(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->frame || !n->content_size) return std::nullopt;
  return std::array<double, 4>{n->frame->width, n->frame->height, n->content_size->width,
                               n->content_size->height};
}

std::vector<std::pair<std::string, double>> ElementTreeOps::accessibility_ids_with_y(NodeId node) {
  std::vector<std::pair<std::string, double>> out;
  collect_accessibility_ids(tree, node, 0.0, out);
  return out;
}

bool ElementTreeOps::scroll_to(NodeId, ScrollTarget, bool) {
  return false;
}

bool ElementTreeOps::scroll_reveal(NodeId, bool) {
  return false;
}

void ElementTreeOps::update_props(NodeId node, PieceUpdate props, bool relayout) {
  const Node* n = tree.nodes.get(node);
  if (!n) return;
  if (n->widget) {
    Widget widget = n->widget;
    std::string kind = n->kind;
    std::optional<Transition> transition = transition_in_force(tree, node);
    tree.backend->update_piece(tree, widget, kind, std::move(props), transition);
  }
  if (relayout && tree.nodes.contains(node)) {
    mark_chain_dirty(tree, node);
    tree.needs_layout = true;
  }
}

void ElementTreeOps::set_drawing(NodeId, std::vector<std::shared_ptr<DrawCommand>>) {}

frames::FrameHandle ElementTreeOps::request_frame(NodeId node, frames::TickCallback callback) {
  Widget widget = widget_of(tree, node);
  if (!widget) return [] {};  // the callback is released; the handle does nothing
  return tree.backend->request_frame(tree, widget, std::move(callback));
}

void ElementTreeOps::set_transition(NodeId node, std::optional<Transition> transition) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  if (!n->transition && transition) ++tree.transition_count;
  if (n->transition && !transition && tree.transition_count > 0) --tree.transition_count;
  n->transition = std::move(transition);
}

void ElementTreeOps::set_opacity(NodeId, double) {}

void ElementTreeOps::set_transform(NodeId, std::shared_ptr<const NodeTransform>) {}

void ElementTreeOps::set_selectable(NodeId, bool) {}

void ElementTreeOps::set_direction(NodeId node, std::uint8_t direction) {
  if (!tree.nodes.contains(node)) return;
  auto it = tree.direction_overrides.find(node);
  if (direction != 2) {
    if (it != tree.direction_overrides.end() && it->second == direction) return;
    tree.direction_overrides[node] = direction;
  } else {
    if (it == tree.direction_overrides.end()) return;
    tree.direction_overrides.erase(it);
  }
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId k = stack.back();
    stack.pop_back();
    const Node* n = tree.nodes.get(k);
    if (!n) continue;
    std::vector<NodeId> next = n->children;
    if (auto list = tree.list_drivers.find(k); list != tree.list_drivers.end()) {
      for (const auto& [handle, row] : list->second->rows)
        next.push_back(row.cell);
    }
    if (auto outline = tree.tree_drivers.find(k); outline != tree.tree_drivers.end()) {
      for (const auto& [handle, row] : outline->second->rows)
        next.push_back(row.cell);
    }
    apply_direction(tree, k, zun_core::tree::effective_direction(tree, k));
    stack.insert(stack.end(), next.begin(), next.end());
  }
  mark_chain_dirty(tree, node);
  tree.needs_layout = true;
}

std::uint8_t ElementTreeOps::effective_direction(NodeId node) {
  return zun_core::tree::effective_direction(tree, node);
}

double ElementTreeOps::text_scale_factor() {
  const double factor = tree.backend->text_scale_factor();
  return std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

void ElementTreeOps::configure_text_field(NodeId, std::shared_ptr<const TextFieldOptions>) {}

void ElementTreeOps::set_cursor(NodeId, std::optional<std::string>) {}

void ElementTreeOps::window_drag_region(NodeId, bool) {}

void ElementTreeOps::mark_tweaked(NodeId node) {
  if (Node* n = tree.nodes.get(node)) n->tweaked = true;
}

void ElementTreeOps::invalidate(NodeId node) {
  mark_chain_dirty(tree, node);
  tree.needs_layout = true;
}

void ElementTreeOps::request_layout() {
  tree.needs_layout = true;
}

void ElementTreeOps::layout_if_needed() {
  zun_core::tree::layout_if_needed(tree);
}

Size ElementTreeOps::set_window_size(double width, double height) {
  if (tree.roots.empty()) zun::panic(kNoRoots);
  RootEntry& entry = tree.roots.front();
  if (size_changed(entry.width, entry.height, width, height)) {
    entry.width = width;
    entry.height = height;
    mark_chain_dirty(tree, entry.node);
    tree.needs_layout = true;
  }
  return Size{width, height};
}

void ElementTreeOps::op71(std::string_view) {}

std::uint64_t ElementTreeOps::child_count(NodeId node) {
  const Node* n = tree.nodes.get(node);
  return n ? n->children.size() : 0;
}

std::optional<NodeId> ElementTreeOps::first_child(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n || n->children.empty()) return std::nullopt;
  return n->children.front();
}

std::optional<NodeId> ElementTreeOps::parent(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n || is_null(n->parent) || n->parent == node) return std::nullopt;
  return n->parent;
}

std::optional<std::string_view> ElementTreeOps::kind(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  return std::string_view(n->kind);
}

std::optional<std::string> ElementTreeOps::accessibility_id(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  return n->accessibility_id;
}

std::optional<Widget> ElementTreeOps::native_handle(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return std::nullopt;
  return n->widget;
}

std::optional<Rect> ElementTreeOps::frame(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  return n->frame;
}

std::optional<NodeInfo> ElementTreeOps::node_info(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  NodeInfo info;
  info.text = n->text;
  info.tooltip = n->tooltip;
  info.options = n->options;
  info.value = n->value;
  info.index = n->index;
  info.checked = n->checked;
  info.enabled = n->enabled && !disabled_ancestor(node);
  info.focused = n->focused;
  return info;
}

std::optional<zun_spec::Accessibility> ElementTreeOps::accessibility(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  return n->accessibility;
}

std::optional<NativeState> ElementTreeOps::native_state(NodeId node) {
  Widget widget = widget_of(tree, node);
  if (!widget) return std::nullopt;
  return tree.backend->native_state(widget);
}

std::optional<VisualState> ElementTreeOps::visual_state(NodeId) {
  return std::nullopt;
}

std::vector<IdentifiedNode> ElementTreeOps::identified_nodes() {
  return {};
}

std::optional<NodeId> ElementTreeOps::find_by_text(std::string_view text) {
  const NodeId preferred = zun_core::tree::first_root(tree);
  std::optional<NodeId> first_match;
  std::optional<NodeId> preferred_match;
  tree.nodes.for_each([&](NodeId key, Node& node) {
    if (preferred_match) return;
    if (node.accessibility_id != text && node.element_id != text) return;
    if (!first_match) first_match = key;
    // The root the match hangs under; list cells continue at their list.
    NodeId current = key;
    for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
      const Node* c = tree.nodes.get(current);
      if (!c) break;
      if (is_null(c->parent) || c->parent == current) {
        std::optional<NodeId> host =
            c->kind == "zun.list_cell" ? host_of(tree, current) : std::nullopt;
        if (!host) break;
        current = *host;
        continue;
      }
      current = c->parent;
    }
    if (current == preferred) preferred_match = key;
  });
  return preferred_match ? preferred_match : first_match;
}

bool ElementTreeOps::toggle_sidebar(NodeId node) {
  Widget widget = widget_of(tree, node);
  if (!widget) return false;
  return tree.backend->toggle_split_sidebar(widget);
}

std::uint64_t ElementTreeOps::op86() {
  return 0;
}

void ElementTreeOps::op87(bool) {}

BytesOrError ElementTreeOps::capture_after_paint(std::optional<NodeId> window,
                                                 std::shared_ptr<const CaptureArgument> argument) {
  std::optional<Widget> widget;
  if (window && *window != zun_core::tree::first_root(tree)) {
    widget = widget_of(tree, *window);
    if (!*widget) return zun::Err(std::string(kWindowGone));
  }
  return tree.backend->capture_after_paint(tree, widget, std::move(argument));
}

BytesOrError ElementTreeOps::snapshot_window_png() {
  return tree.backend->snapshot_window_png(tree);
}

std::optional<std::uint64_t> ElementTreeOps::op90() {
  Widget root = widget_of(tree, zun_core::tree::first_root(tree));
  return std::nullopt;
}

BytesOrError ElementTreeOps::snapshot_root_png() {
  return tree.backend->snapshot_root_png(tree);
}

void ElementTreeOps::decode_image(std::shared_ptr<const ImageRequest> request) {
  tree.backend->decode_image(std::move(request));
}

ImageInfo ElementTreeOps::image_info(std::uint64_t handle) {
  return tree.backend->image_info(handle);
}

std::optional<std::uint64_t> ElementTreeOps::op94() {
  return std::nullopt;
}

void ElementTreeOps::encode_image(std::shared_ptr<const EncodeRequest> request) {
  tree.backend->encode_image(std::move(request));
}

std::vector<std::uint8_t> ElementTreeOps::image_formats() {
  return tree.backend->image_formats();
}

void ElementTreeOps::release_image(std::uint64_t handle) {
  tree.backend->release_image(handle);
}

void ElementTreeOps::export_image(std::shared_ptr<const ExportRequest> request) {
  tree.backend->export_image(std::move(request));
}

void ElementTreeOps::export_pdf(std::shared_ptr<const ExportRequest> request) {
  tree.backend->export_pdf(std::move(request));
}

std::uint8_t ElementTreeOps::op100() {
  return tree.backend->capability_support(33);
}

std::vector<std::string> ElementTreeOps::list_font_families() {
  return tree.backend->list_font_families();
}

std::shared_ptr<const FontMetrics> ElementTreeOps::font_metrics(
    std::shared_ptr<const FontRequest> request) {
  return tree.backend->font_metrics(std::move(request));
}

bool ElementTreeOps::is_idle(std::uint64_t first, std::uint64_t second) {
  return tree.backend->is_idle(first, second);
}

NodeId ElementTreeOps::first_root() {
  return zun_core::tree::first_root(tree);
}

void ElementTreeOps::remove_root(NodeId node) {
  erase_root_entries(tree, node);
  remove_subtree(tree, node);
  tree.needs_layout = true;
}

Size ElementTreeOps::set_root_size(NodeId node, double width, double height) {
  for (RootEntry& entry : tree.roots) {
    if (entry.node != node) continue;
    if (size_changed(entry.width, entry.height, width, height)) {
      entry.width = width;
      entry.height = height;
      mark_chain_dirty(tree, node);
      tree.needs_layout = true;
    }
    break;
  }
  return Size{width, height};
}

Size ElementTreeOps::add_root(NodeId node, double width, double height) {
  if (std::none_of(tree.roots.begin(), tree.roots.end(),
                   [&](const RootEntry& e) { return e.node == node; })) {
    tree.roots.push_back(RootEntry{node, std::nullopt, width, height});
    tree.needs_layout = true;
  }
  return Size{width, height};
}

void ElementTreeOps::remove_root_entry(NodeId node) {
  erase_root_entries(tree, node);
}

void ElementTreeOps::close_window(NodeId node) {
  if (Widget widget = widget_of(tree, node)) tree.backend->close_window(widget);
}

void ElementTreeOps::quit_application() {
  tree.backend->quit_application();
}

void ElementTreeOps::present_window(NodeId node) {
  if (Widget widget = widget_of(tree, node)) tree.backend->present_window(widget);
}

void ElementTreeOps::set_window_title(NodeId node, std::string title) {
  if (Widget widget = widget_of(tree, node)) tree.backend->set_window_title(widget, title);
}

void ElementTreeOps::set_window_state(NodeId node,
                                      std::shared_ptr<const WindowStateRequest> request) {
  if (Widget widget = widget_of(tree, node))
    tree.backend->set_window_state(widget, std::move(request));
}

void ElementTreeOps::op117(std::vector<menu::MenuEntry>) {}

void ElementTreeOps::set_status_item(std::shared_ptr<const StatusItem> item) {
  tree.backend->set_status_item(std::move(item));
}

void ElementTreeOps::set_launcher_progress(std::shared_ptr<const LauncherProgress> progress) {
  tree.backend->set_launcher_progress(std::move(progress));
}

void ElementTreeOps::op120() {}

void ElementTreeOps::hold_application(bool hold) {
  tree.backend->hold_application(hold);
}

std::optional<std::uint64_t> ElementTreeOps::op122(NodeId node) {
  Widget widget = widget_of(tree, node);
  return std::nullopt;
}

std::vector<Monitor> ElementTreeOps::monitors() {
  return tree.backend->monitors();
}

void ElementTreeOps::op124() {}

BytesOrError ElementTreeOps::snapshot_window(NodeId node) {
  if (node == zun_core::tree::first_root(tree)) return tree.backend->snapshot_window_png(tree);
  if (Widget widget = widget_of(tree, node)) return tree.backend->snapshot_dialog_png(tree, widget);
  return zun::Err(std::string(kWindowGone));
}

const PlatformMetrics& ElementTreeOps::platform_metrics() {
  static constexpr PlatformMetrics kMetrics{16.0, 16.0, 16.0, 16.0, 4.0,  12.0,
                                            4.0,  12.0, 24.0, 40.0, 56.0, 4.0};
  return kMetrics;
}

std::uint8_t ElementTreeOps::capability_support(std::uint8_t capability) {
  return tree.backend->capability_support(capability);
}

void ElementTreeOps::watch_edge_overshot(NodeId node, std::shared_ptr<const EdgeWatch> watch) {
  if (Widget widget = widget_of(tree, node))
    tree.backend->watch_edge_overshot(widget, std::move(watch));
}

void ElementTreeOps::set_visible(NodeId, bool) {}

bool ElementTreeOps::lifecycle_state_check(std::uint8_t state) {
  return state != 4 && state != 5 && state != 6;
}

void ElementTreeOps::prompt_text(std::shared_ptr<const PromptRequest> request) {
  tree.backend->prompt_text(std::move(request));
}

void ElementTreeOps::cancel_request(std::uint64_t request_id) {
  tree.backend->cancel_request(request_id);
}

void ElementTreeOps::open_uri(std::string uri) {
  tree.backend->open_uri(uri);
}

std::uint8_t ElementTreeOps::op134() {
  return 2;
}

std::uint64_t ElementTreeOps::op135(NodeId node) {
  Widget widget = widget_of(tree, node);
  return 0;
}

std::optional<std::string> ElementTreeOps::op136() {
  return std::nullopt;
}

void ElementTreeOps::op137(std::uint64_t, EmptyCompletion completion) {
  if (completion) completion.call_once(std::vector<std::string>{});
}

void ElementTreeOps::op138() {}

void ElementTreeOps::op139() {}

void ElementTreeOps::set_list_driver(NodeId, std::shared_ptr<ListDriver>) {}

RowCell ElementTreeOps::list_cell(NodeId, std::uint64_t, Widget, std::uint8_t, std::uint64_t) {
  return RowCell{};
}

void ElementTreeOps::bind_list_row(NodeId, std::uint64_t, NodeId, std::shared_ptr<RowContent>,
                                   std::uint8_t, std::uint64_t) {}

void ElementTreeOps::measure_list_row(NodeId list, std::uint64_t row) {
  zun_core::tree::measure_list_row(tree, list, row);
}

void ElementTreeOps::set_list_row_width(NodeId list, std::uint64_t row, double width) {
  if (auto it = tree.list_drivers.find(list); it != tree.list_drivers.end()) {
    if (auto r = it->second->rows.find(row); r != it->second->rows.end()) {
      r->second.width_known = true;
      r->second.width = width;
    }
  }
  zun_core::tree::measure_list_row(tree, list, row, width);
}

double ElementTreeOps::list_row_height(NodeId list, std::uint64_t row) {
  auto it = tree.list_drivers.find(list);
  if (it == tree.list_drivers.end()) return 0.0;
  auto r = it->second->rows.find(row);
  if (r == it->second->rows.end() || !r->second.bound || !r->second.height_known) return 0.0;
  return r->second.height;
}

std::vector<std::uint64_t> ElementTreeOps::bound_row_handles(NodeId list) {
  std::vector<std::uint64_t> out;
  if (auto it = tree.list_drivers.find(list); it != tree.list_drivers.end()) {
    for (const auto& [handle, row] : it->second->rows) {
      if (row.bound) out.push_back(handle);
    }
  }
  return out;
}

void ElementTreeOps::unbind_list_row(NodeId list, std::uint64_t row) {
  auto it = tree.list_drivers.find(list);
  if (it == tree.list_drivers.end()) return;
  auto r = it->second->rows.find(row);
  if (r == it->second->rows.end()) return;
  r->second.bound = false;
  r->second.height_known = false;
  park_ids(tree, r->second.cell);
}

void ElementTreeOps::remove_list_row(NodeId list, std::uint64_t row) {
  auto it = tree.list_drivers.find(list);
  if (it == tree.list_drivers.end()) return;
  auto r = it->second->rows.find(row);
  if (r == it->second->rows.end()) return;
  ListRowRecord record = r->second;
  it->second->rows.erase(r);
  zun_reactive::dispose_owner(record.owner);
  detach_node(tree, record.cell);
}

void ElementTreeOps::park_list_row(NodeId list, std::uint64_t row) {
  auto it = tree.list_drivers.find(list);
  if (it == tree.list_drivers.end()) return;
  auto r = it->second->rows.find(row);
  if (r == it->second->rows.end()) return;
  r->second.sizing_only = true;
  park_ids(tree, r->second.cell);
}

void ElementTreeOps::reload_list(NodeId) {}

void ElementTreeOps::update_list_items(NodeId, std::vector<RowDelta>) {}

void ElementTreeOps::splice_list(NodeId, std::vector<RowDelta>) {}

std::vector<BoundRow> ElementTreeOps::bound_rows(NodeId) {
  return {};
}

void ElementTreeOps::op154() {}

void ElementTreeOps::op155() {}

std::uint64_t ElementTreeOps::op156() {
  return 0;
}

std::uint64_t ElementTreeOps::op157() {
  return 0;
}

bool ElementTreeOps::op158() {
  return true;
}

void ElementTreeOps::hit_slop(NodeId node, HitSlop insets) {
  if (!tree.nodes.contains(node)) return;
  tree.hit_slop[node] = insets;
}

HitSlop ElementTreeOps::hit_slop_of(NodeId node) {
  auto it = tree.hit_slop.find(node);
  return it == tree.hit_slop.end() ? HitSlop{} : it->second;
}

void ElementTreeOps::set_drag_axis(NodeId, std::uint8_t, std::uint64_t, std::uint64_t) {}

void ElementTreeOps::set_enabled(NodeId node, bool enabled) {
  if (!tree.nodes.contains(node)) return;
  if (enabled ? tree.disabled.erase(node) == 0 : !tree.disabled.insert(node).second) return;
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId k = stack.back();
    stack.pop_back();
    const Node* n = tree.nodes.get(k);
    if (!n) continue;
    if (n->widget) {
      Widget widget = n->widget;
      tree.backend->set_sensitive(tree, widget, node, enabled);
      continue;
    }
    stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
  }
  apply_enabled(tree, node);
}

bool ElementTreeOps::disabled_ancestor(NodeId node) {
  if (tree.disabled.empty()) return false;
  NodeId current = node;
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    if (tree.disabled.contains(current)) return true;
    const Node* n = tree.nodes.get(current);
    if (!n || is_null(n->parent) || n->parent == current) return false;
    current = n->parent;
  }
  return false;
}

std::shared_ptr<DropTarget> ElementTreeOps::drop_target(NodeId node) {
  auto it = tree.drop_targets.find(node);
  return it == tree.drop_targets.end() ? nullptr : it->second;
}

std::optional<NodeId> ElementTreeOps::gesture_ancestor(NodeId node, GestureKind kind) {
  if (tree.gesture_kinds.empty()) return std::nullopt;
  const Node* n = tree.nodes.get(node);
  for (std::uint64_t steps = 0; n && steps <= tree.nodes.size(); ++steps) {
    const NodeId parent = n->parent;
    if (is_null(parent) || parent == node) return std::nullopt;
    if (auto it = tree.gesture_kinds.find(parent);
        it != tree.gesture_kinds.end() && matches_family(it->second, kind))
      return parent;
    n = tree.nodes.get(parent);
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> ElementTreeOps::offset_in(NodeId node, NodeId ancestor) {
  const Node* a = tree.nodes.get(node);
  if (!a || !a->frame) return std::nullopt;
  // Accumulated origin of a node: its own frame origin plus its ancestors'.
  auto origin_of = [&](NodeId start) {
    double x = 0.0;
    double y = 0.0;
    std::vector<NodeId> above;
    NodeId current = start;
    for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
      const Node* c = tree.nodes.get(current);
      if (!c) break;
      if (c->frame) {
        x += c->frame->x;
        y += c->frame->y;
      }
      if (is_null(c->parent) || c->parent == current) break;
      current = c->parent;
      above.push_back(current);
    }
    return std::tuple{x, y, above};
  };
  auto [ax, ay, above] = origin_of(node);
  if (std::find(above.begin(), above.end(), ancestor) == above.end()) return std::nullopt;
  auto [bx, by, unused] = origin_of(ancestor);
  return std::pair{ax - bx, ay - by};
}

void ElementTreeOps::scroll_list_to_row(NodeId, bool, std::uint64_t, std::uint8_t, bool) {}

void ElementTreeOps::set_list_selection(NodeId, std::vector<std::uint64_t>) {}

void ElementTreeOps::set_list_option(NodeId, std::uint8_t) {}

std::shared_ptr<ListDriverState> ElementTreeOps::list_driver(NodeId list) {
  auto it = tree.list_drivers.find(list);
  return it == tree.list_drivers.end() ? nullptr : it->second;
}

void ElementTreeOps::set_tree_driver(NodeId, std::shared_ptr<TreeDriver>) {}

RowCell ElementTreeOps::tree_cell(NodeId, std::uint64_t, Widget) {
  return RowCell{};
}

void ElementTreeOps::bind_tree_row(NodeId, std::uint64_t, NodeId, std::shared_ptr<RowContent>) {}

void ElementTreeOps::measure_tree_row(NodeId outline, std::uint64_t row) {
  zun_core::tree::measure_tree_row(tree, outline, row);
}

void ElementTreeOps::set_tree_row_width(NodeId outline, std::uint64_t row, double width) {
  if (auto it = tree.tree_drivers.find(outline); it != tree.tree_drivers.end()) {
    if (auto r = it->second->rows.find(row); r != it->second->rows.end()) {
      r->second.width_known = true;
      r->second.width = width;
    }
  }
  measure_outline_row(tree, outline, row, width);
}

void ElementTreeOps::set_tree_row_size(NodeId outline, std::uint64_t row, double width,
                                       double height) {
  if (auto it = tree.tree_drivers.find(outline); it != tree.tree_drivers.end()) {
    if (auto r = it->second->rows.find(row); r != it->second->rows.end()) {
      OutlineRowRecord& record = r->second;
      if (!record.view_height_known || !(record.view_height == height)) {
        record.view_height_known = true;
        record.view_height = height;
        mark_subtree_dirty(tree, record.cell);
      }
    }
  }
  set_tree_row_width(outline, row, width);
}

double ElementTreeOps::tree_row_height(NodeId outline, std::uint64_t row) {
  auto it = tree.tree_drivers.find(outline);
  if (it == tree.tree_drivers.end()) return 0.0;
  auto r = it->second->rows.find(row);
  if (r == it->second->rows.end() || !r->second.height_known) return 0.0;
  return r->second.height;
}

void ElementTreeOps::park_tree_row(NodeId outline, std::uint64_t row) {
  auto it = tree.tree_drivers.find(outline);
  if (it == tree.tree_drivers.end()) return;
  auto r = it->second->rows.find(row);
  if (r == it->second->rows.end()) return;
  park_ids(tree, r->second.cell);
}

void ElementTreeOps::reload_tree(NodeId) {}

void ElementTreeOps::set_tree_item_flag(NodeId, std::uint64_t, std::uint8_t) {}

void ElementTreeOps::update_tree_items(NodeId, std::shared_ptr<const TreeItems>) {}

void ElementTreeOps::send_tree_item(NodeId, std::uint64_t) {}

std::shared_ptr<TreeDriverState> ElementTreeOps::tree_driver(NodeId outline) {
  auto it = tree.tree_drivers.find(outline);
  return it == tree.tree_drivers.end() ? nullptr : it->second;
}

void ElementTreeOps::enable_drag_source(NodeId, std::shared_ptr<PayloadProvider>) {}

void ElementTreeOps::enable_drop_target(NodeId, std::shared_ptr<DropTarget>) {}

void ElementTreeOps::context_menu_fn(NodeId, std::shared_ptr<MenuProvider>) {}

void ElementTreeOps::set_button_menu(NodeId, std::shared_ptr<MenuProvider>) {}

std::shared_ptr<MenuProvider> ElementTreeOps::menu_provider_for(NodeId node) {
  NodeId current = node;
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    if (auto it = tree.menu_providers.find(current); it != tree.menu_providers.end())
      return it->second;
    const Node* n = tree.nodes.get(current);
    if (!n || is_null(n->parent) || n->parent == current) break;
    current = n->parent;
  }
  return nullptr;
}

std::string_view element_id_base(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] != ':') continue;
    if (i + 1 < id.size() && id[i + 1] == ':') {
      ++i;  // part of a "::" pair
      continue;
    }
    return id.substr(0, i);
  }
  return id;
}

}  // namespace zun_core::tree
