// Tree operations that declare interaction on nodes (focus, gestures, hit areas, cursors, drag
// regions, context menus, drag and drop) and answer the routing questions of the framework core.
// Declarations are recorded in the tree's maps and handed to the widget that can carry them; when
// no widget can, the record stays and a warning says so.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_interaction.hpp>

namespace zun_core::tree {
namespace {

using gesture::GestureKind;

// Keeps interaction declarations in maps keyed by node and passes them to a native widget through
// the backend. Because a declaring node may have no widget of its own, the methods look for a
// carrier and hand it over together with the declaring node's id where the backend needs both.
// Most recording happens before that search, so later questions such as gesture_target,
// hit_slop_of and drop_target can be answered from the maps alone. Context menus differ: they are
// stored only once a carrier is found. Focus also touches per-thread state, which names the one
// focused node.
inline constexpr const char* kLogTarget = "zun_core::tree";
// Bounds both walks over only-child chains, upward in wrapper_ancestors and downward in
// set_focused, so even a looping chain ends.
inline constexpr std::size_t kMaxWrappers = 16;

bool has_kind(const std::vector<std::uint8_t>& kinds, GestureKind kind) {
  return std::find(kinds.begin(), kinds.end(), static_cast<std::uint8_t>(kind)) != kinds.end();
}

bool holds_kind(const ElementTree& tree, NodeId key, GestureKind kind) {
  auto it = tree.gesture_kinds.find(key);
  return it != tree.gesture_kinds.end() && has_kind(it->second, kind);
}

// The family matching of gesture_ancestor: a tap is taken by tap-like recognisers, a drag by
// press-like and touch recognisers; other kinds only by themselves.
bool matches_family(const std::vector<std::uint8_t>& kinds, GestureKind kind) {
  auto has = [&](GestureKind k) { return has_kind(kinds, k); };
  // A node that declared only a long press therefore matches both a tap and a drag, while one that
  // declared only a double tap matches a tap but not a drag.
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
                                    GestureKind kind) {
  // List order decides. The lists passed in come from wrapper_ancestors, nearest first, so the
  // closest wrapper wins.
  for (NodeId n : nodes) {
    if (holds_kind(tree, n, kind)) return n;
  }
  return std::nullopt;
}

// The carrier of a menu: the node itself when it has a widget, else the first node with a widget
// met depth first in child order.
std::optional<NodeId> first_native(const ElementTree& tree, NodeId key) {
  const Node* n = tree.nodes.get(key);
  if (!n) return std::nullopt;
  // A node with its own widget is the carrier even if its descendants have widgets too.
  if (n->widget) return key;
  std::vector<NodeId> natives;
  native_descendants(tree, key, natives);
  if (natives.empty()) return std::nullopt;
  return natives.front();
}

// The native view of a live node; none for stale keys, so that they neither warn nor act.
std::optional<NativeView> live_native_view(const ElementTree& tree, NodeId key) {
  // Lets focus and set_cursor ignore stale ids quietly. Methods that warn about a missing view
  // test liveness themselves, so that the warning is kept for live nodes.
  if (!tree.nodes.contains(key)) return std::nullopt;
  return native_view(tree, key);
}

}  // namespace

// --- focus ---

std::vector<NodeId> ElementTreeOps::wrapper_ancestors(NodeId node) {
  std::vector<NodeId> out;
  // Starts at the parent and collects, nearest first, ancestors that have no widget and exactly
  // one child. If a node sits in A, A alone in B, and B beside a sibling in C, the result is {A,
  // B}, because C has two children. Meeting the node again also ends the walk.
  for_each_ancestor(tree, parent_of(tree, node), [&](NodeId key, const Node& wrapper) {
    if (out.size() == kMaxWrappers || key == node || wrapper.widget || wrapper.children.size() != 1)
      return true;
    out.push_back(key);
    return false;
  });
  return out;
}

void ElementTreeOps::focus(NodeId node, bool focus) {
  std::optional<NativeView> view = live_native_view(tree, node);
  if (!view) return;
  tree.backend->focus_widget(tree, view->widget, node, focus);
}

void ElementTreeOps::set_focusable(NodeId node, bool focusable) {
  // A stale id returns here, before the warning below can fire.
  if (!tree.nodes.contains(node)) return;
  std::optional<NativeView> view = native_view(tree, node);
  if (!view) {
    ZUN_LOG_WARN(kLogTarget,
                 "set_focusable found no native view under the target node — the piece will not "
                 "join the focus order");
    return;
  }
  tree.backend->set_drawing_focusable(tree, view->widget, node, focusable);
}

// Mirrors the flag onto the bare wrappers above the node and along the only-child chain below it,
// so a styled wrapper and the widget inside it agree on the focus state.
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
    // Checked before stepping down, so the first node with a widget still receives the flag and
    // the walk ends there. A node with several children ends it as well, as no single child stands
    // for it.
    if (!c || c->widget || c->children.size() != 1) break;
    current = c->children.front();
    if (Node* child = tree.nodes.get(current)) child->focused = focused;
  }
  ThreadState& ts = thread_state();
  // Losing focus clears the record only if it still names this node. If B reports focus before A
  // reports its loss, B stays recorded.
  if (focused)
    ts.focused_node = node;
  else if (ts.focused_node == node)
    ts.focused_node.reset();
}

// --- gestures ---

void ElementTreeOps::enable_gesture(NodeId node, GestureKind kind) {
  if (!tree.nodes.contains(node)) return;
  // Recorded before the view is looked up, so gesture_target and gesture_ancestor find the
  // declaration even when no widget can carry it.
  std::vector<std::uint8_t>& kinds = tree.gesture_kinds[node];
  // A repeated declaration is stored once.
  if (!has_kind(kinds, kind)) kinds.push_back(static_cast<std::uint8_t>(kind));
  gesture::enable(node.to_u64(), kind, false);

  std::optional<NativeView> view = native_view(tree, node);
  if (!view) {
    ZUN_LOG_WARN(kLogTarget,
                 "enable_gesture({}) found no native view under the target node — the gesture "
                 "will not fire natively (attach it to a piece with a native handle)",
                 gesture::kind_name(kind));
    return;
  }
  // Advice only: the gesture is still installed on the button below.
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
  // Whatever its name suggests, this call receives each kind of gesture, not just scrolling. It
  // gets the carrier's widget and the id of the node that declared the gesture.
  tree.backend->add_scroll_controllers(tree, view->widget, node, kind);
}

// Finds the node that declared exactly this kind, starting with the node itself and then following
// back links upward. Suppose n links to T, and its parents are W and then T. W is tested first,
// then T. If neither holds the kind, the search goes on from T.
std::optional<NodeId> ElementTreeOps::gesture_target(NodeId node, GestureKind kind) {
  if (holds_kind(tree, node, kind)) return node;
  NodeId n = node;
  // A jump is taken only to a target found among the ancestors of n, so in a tree without loops
  // the search ends by itself. The count is a backstop that ends it with no answer.
  for (std::uint64_t rounds = 0; rounds <= tree.nodes.size(); ++rounds) {
    auto link = tree.back_links.find(n);
    // Without a link only the bare wrappers are searched, so an ancestor with several children or
    // its own widget is not chosen here.
    if (link == tree.back_links.end()) return first_holding(tree, wrapper_ancestors(n), kind);
    const NodeId target = link->second;
    // Walk up from n to the link target, testing every parent on the way.
    NodeId current = n;
    std::optional<NodeId> holder;
    std::optional<NodeId> stop =
        for_each_ancestor(tree, parent_of(tree, n), [&](NodeId p, const Node&) {
          // Remembers the topmost node reached, from which the search continues if the link target
          // is not met.
          current = p;
          // Tested before the target comparison, so the link target itself can be the holder.
          if (holds_kind(tree, p, kind)) holder = p;
          return holder || p == target;
        });
    if (holder) return holder;
    // The walk ran out of parents without meeting the target, for example because the target was
    // removed or moved elsewhere. The link is then given up.
    if (!stop) return first_holding(tree, wrapper_ancestors(current), kind);
    n = target;
  }
  return std::nullopt;
}

std::optional<NodeId> ElementTreeOps::gesture_ancestor(NodeId node, GestureKind kind) {
  // Avoids climbing the tree when no gesture has been declared.
  if (tree.gesture_kinds.empty()) return std::nullopt;
  // Starts at the parent, so the node itself is not an answer. Unlike gesture_target it ignores
  // links and accepts related kinds.
  return for_each_ancestor(tree, parent_of(tree, node), [&](NodeId key, const Node&) {
    auto it = tree.gesture_kinds.find(key);
    return it != tree.gesture_kinds.end() && matches_family(it->second, kind);
  });
}

void ElementTreeOps::set_drag_axis(NodeId node, std::uint8_t axis, std::uint64_t first,
                                   std::uint64_t second) {
  if (!tree.nodes.contains(node)) return;
  // The axis reaches the gesture module even when no native view exists; only the backend call
  // depends on one.
  gesture::set_axis(node.to_u64(), axis, first, second);
  if (std::optional<NativeView> view = native_view(tree, node))
    tree.backend->set_drag_axis(tree, view->widget, node, axis);
}

// --- hit areas and pointer ---

void ElementTreeOps::hit_slop(NodeId node, HitSlop insets) {
  if (!tree.nodes.contains(node)) return;
  // Stored first, so hit_slop_of returns these insets even if no widget could take them.
  tree.hit_slop[node] = insets;
  std::optional<NativeView> view = native_view(tree, node);
  if (!view) {
    ZUN_LOG_WARN(kLogTarget,
                 "hit_slop found no native view under the target node — the piece keeps its own "
                 "bounds as its input area");
    return;
  }
  tree.backend->set_hit_slop(tree, view->widget, node, insets);
}

HitSlop ElementTreeOps::hit_slop_of(NodeId node) {
  auto it = tree.hit_slop.find(node);
  // A node with no declaration gets a default HitSlop; find is used so that asking does not create
  // an entry.
  return it == tree.hit_slop.end() ? HitSlop{} : it->second;
}

void ElementTreeOps::set_cursor(NodeId node, std::optional<std::string> cursor) {
  std::optional<NativeView> view = live_native_view(tree, node);
  // The cursor is not stored in the tree, so a request made without a native view is lost and must
  // be repeated.
  if (!view) return;
  tree.backend->set_cursor(tree, view->widget, cursor);
}

void ElementTreeOps::window_drag_region(NodeId node, bool region) {
  if (!tree.nodes.contains(node)) return;
  std::optional<NativeView> view = native_view(tree, node);
  if (!view) {
    ZUN_LOG_WARN(kLogTarget,
                 "window_drag_region found no native view under the target node; give the region "
                 "a piece with a native view (a background, a row)");
    return;
  }
  tree.backend->set_window_drag_region(tree, view->widget, region);
}

// --- menus ---

void ElementTreeOps::context_menu(NodeId node, std::vector<menu::MenuEntry> entries) {
  if (!tree.nodes.contains(node)) return;
  // The carrier is settled before anything is stored, so a dropped menu leaves neither a record
  // nor element-id bases behind.
  std::optional<NodeId> target = first_native(tree, node);
  if (!target) {
    ZUN_LOG_WARN(kLogTarget, "context_menu on a subtree with no native view — menu dropped");
    return;
  }
  collect_element_id_bases(entries, tree.element_id_bases);
  // Stored under the declaring node and under the carrier, so an upward lookup from either one
  // finds it. When the node is its own carrier, both writes hit the same key and leave one record.
  tree.context_menus[node] = std::make_shared<ContextMenu>(ContextMenu{entries});
  tree.context_menus[*target] = std::make_shared<ContextMenu>(ContextMenu{entries});
  if (const Node* t = tree.nodes.get(*target); t && t->widget) {
    // The handle is copied out of the node, so the backend call does not depend on a pointer into
    // the node store.
    Widget widget = t->widget;
    tree.backend->show_context_menu(tree, widget, *target, entries);
  }
}

void ElementTreeOps::context_menu_fn(NodeId node, std::shared_ptr<MenuProvider> provider) {
  if (!tree.nodes.contains(node)) return;
  std::optional<NodeId> target = first_native(tree, node);
  if (!target) {
    ZUN_LOG_WARN(kLogTarget, "context_menu_fn on a subtree with no native view — menu dropped");
    return;
  }
  // The entries exist only when the provider runs: no element-id bases to register.
  tree.context_menus[node] = std::make_shared<ContextMenu>(ContextMenu{provider});
  // Both records share the one provider. They take their copies before the last line moves it into
  // the backend.
  tree.context_menus[*target] = std::make_shared<ContextMenu>(ContextMenu{provider});
  if (const Node* t = tree.nodes.get(*target); t && t->widget) {
    Widget widget = t->widget;
    tree.backend->enable_press_gesture(tree, widget, *target, std::move(provider));
  }
}

void ElementTreeOps::set_button_menu(NodeId node, std::shared_ptr<MenuProvider> provider) {
  const Node* n = tree.nodes.get(node);
  if (!n) return;
  // Kept even without a widget, so menu_provider_for can still find it. Unlike the context menu
  // methods, this one does not look for a carrier among the descendants.
  tree.menu_providers[node] = provider;
  if (!n->widget) return;
  Widget widget = n->widget;
  tree.backend->set_button_menu(tree, widget, node, std::move(provider));
}

std::shared_ptr<MenuProvider> ElementTreeOps::menu_provider_for(NodeId node) {
  // The walk includes the node itself and the nearest holder wins, whichever of the two maps it is
  // in. A null context menu record is passed over and the climb continues.
  std::optional<NodeId> holder = for_each_ancestor(tree, node, [&](NodeId key, const Node&) {
    if (tree.menu_providers.contains(key)) return true;
    auto it = tree.context_menus.find(key);
    return it != tree.context_menus.end() && it->second != nullptr;
  });
  if (!holder) return nullptr;
  // When one node has both, the button menu takes precedence over the context menu.
  if (auto it = tree.menu_providers.find(*holder); it != tree.menu_providers.end())
    return it->second;
  // Neither the lookup nor the dereference can fail: with no button menu, the walk stopped at this
  // key because it holds a non-null context menu.
  const ContextMenu& menu = *tree.context_menus.at(*holder);
  if (const auto* provider = std::get_if<std::shared_ptr<MenuProvider>>(&menu.menu))
    return *provider;
  // Fixed entries are wrapped in a provider, so callers handle both forms of context menu the same
  // way.
  return fixed_menu_provider(std::get<std::vector<menu::MenuEntry>>(menu.menu));
}

// --- drag and drop ---

void ElementTreeOps::enable_drag_source(NodeId node, std::shared_ptr<PayloadProvider> provider) {
  // Only the node's own widget will do; no carrier is searched for and nothing is recorded in the
  // tree.
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return;  // the provider is released
  Widget widget = n->widget;
  tree.backend->enable_drag_source(tree, widget, std::move(provider));
}

void ElementTreeOps::enable_drop_target(NodeId node, std::shared_ptr<DropTarget> target) {
  const Node* n = tree.nodes.get(node);
  // An empty target is ignored and does not clear an earlier one.
  if (!n || !target) return;
  // The copy shares the callbacks and the hovering flag with the backend's.
  tree.drop_targets[node] = std::make_shared<DropTarget>(*target);
  // The record above stays, so drop_target answers for a node without a widget too.
  if (!n->widget) return;
  Widget widget = n->widget;
  tree.backend->enable_drop_target(tree, widget, std::move(target));
}

std::shared_ptr<DropTarget> ElementTreeOps::drop_target(NodeId node) {
  auto it = tree.drop_targets.find(node);
  if (it == tree.drop_targets.end() || !it->second) return nullptr;
  // Hands out a new object, so replacing a member of it does not alter the stored record.
  return std::make_shared<DropTarget>(*it->second);
}

}  // namespace zun_core::tree
