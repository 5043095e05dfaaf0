// Linking nodes under parents with their widgets under the native ancestor, unlinking them, and
// removing whole subtrees with everything the tree keeps for them.

#include <algorithm>
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun/panic.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/node_tables.hpp>
#include <zun_spec/updates.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

inline constexpr const char* kMissingParent = "attach to missing parent";
inline constexpr const char* kMissingChild = "attach missing child";
inline constexpr const char* kNativeAncestor = "native ancestor";
inline constexpr const char* kUnderItself = "attach of a node under itself or its own descendant";

// Widget nodes met depth-first inside `inside` before `target` (a widget node counts 1 and is not
// entered); `found` is set when the walk reaches the target.
std::uint64_t widgets_before(const ElementTree& tree, NodeId inside, NodeId target, bool& found) {
  const Node* node = tree.nodes.get(inside);
  if (!node) return 0;
  std::uint64_t count = 0;
  for (NodeId child : node->children) {
    const Node* c = tree.nodes.get(child);
    if (!c) continue;
    if (child == target) {
      found = true;
      return count;
    }
    if (c->widget) {
      ++count;
      continue;
    }
    count += widgets_before(tree, child, target, found);
    if (found) return count;
  }
  return count;
}

// The position of native node n among the native children of ancestor a, in tree order.
std::uint64_t native_position(const ElementTree& tree, NodeId a, NodeId n) {
  const Node& ancestor = tree.nodes.at(a);
  std::uint64_t position = 0;
  for (NodeId child : ancestor.children) {
    const Node* c = tree.nodes.get(child);
    if (!c) continue;
    if (child == n) return position;
    if (contains(tree, child, n)) {
      bool found = false;
      return position + widgets_before(tree, child, n, found);
    }
    if (c->widget) {
      ++position;
    } else {
      bool found = false;
      position += widgets_before(tree, child, n, found);
    }
  }
  return position;  // not below a: append
}

// The node itself when it has a widget, else its nearest widget-owning descendants.
std::vector<NodeId> native_nodes(const ElementTree& tree, NodeId key) {
  std::vector<NodeId> out;
  const Node* node = tree.nodes.get(key);
  if (!node) return out;
  if (node->widget)
    out.push_back(key);
  else
    native_descendants(tree, key, out);
  return out;
}

// The widget of a collected native node; a stale or widgetless one is a broken rule.
Widget native_widget(const ElementTree& tree, NodeId key) {
  const Node& node = tree.nodes.at(key);
  if (!node.widget) zun::panic(zun::kInvalidSlotKey);
  return node.widget;
}

// The built-in controls whose change records carry an enabled flag: the kind, and the update type
// with its enabled change and that change's flag.
template <class Update, class Change, bool Change::*kFlag>
struct EnabledChange {
  static PieceUpdate make(bool enabled) {
    Change change{};
    change.*kFlag = enabled;
    return Update{change};
  }
  static bool turns_on(const PieceUpdate& update) {
    const auto* u = std::any_cast<Update>(&update);
    const auto* change = u ? std::get_if<Change>(&u->change) : nullptr;
    return change != nullptr && change->*kFlag;
  }
};

struct EnabledKind {
  std::string_view kind;
  PieceUpdate (*make)(bool enabled);
  bool (*turns_on)(const PieceUpdate& update);
};

template <class Update, class Change, bool Change::*kFlag>
constexpr EnabledKind enabled_kind(std::string_view kind) {
  using C = EnabledChange<Update, Change, kFlag>;
  return EnabledKind{kind, &C::make, &C::turns_on};
}

using zun_spec::ButtonUpdate;
using zun_spec::PickerUpdate;
using zun_spec::SliderUpdate;
using zun_spec::TextFieldUpdate;
using zun_spec::ToggleUpdate;
constexpr EnabledKind kEnabledKinds[] = {
    enabled_kind<TextFieldUpdate, TextFieldUpdate::Enabled, &TextFieldUpdate::Enabled::enabled>(
        "zun.text_field"),
    enabled_kind<ButtonUpdate, ButtonUpdate::Enabled, &ButtonUpdate::Enabled::enabled>(
        "zun.button"),
    enabled_kind<ToggleUpdate, ToggleUpdate::Enabled, &ToggleUpdate::Enabled::enabled>(
        "zun.toggle"),
    enabled_kind<SliderUpdate, SliderUpdate::Enabled, &SliderUpdate::Enabled::enabled>(
        "zun.slider"),
    enabled_kind<PickerUpdate, PickerUpdate::Sensitive, &PickerUpdate::Sensitive::sensitive>(
        "zun.picker"),
};

template <class Map>
auto take(Map& map, NodeId key) {
  std::optional<typename Map::mapped_type> out;
  if (auto it = map.find(key); it != map.end()) {
    out = std::move(it->second);
    map.erase(it);
  }
  return out;
}

}  // namespace

NodeId native_ancestor(const ElementTree& tree, NodeId from) {
  std::optional<NodeId> native =
      for_each_ancestor(tree, from, [](NodeId, const Node& node) { return bool(node.widget); });
  return native ? *native : tree.first_root();
}

void unlink_from_parent(ElementTree& tree, NodeId node) {
  const NodeId old_parent = tree.nodes.at(node).parent;
  if (is_null(old_parent)) return;
  // The widgets leave the old native container before they enter a new one.
  if (const Node* a = tree.nodes.get(native_ancestor(tree, old_parent)); a && a->widget) {
    Widget ancestor_widget = a->widget;
    for (NodeId n : native_nodes(tree, node)) {
      Widget widget = native_widget(tree, n);
      tree.backend->detach_child(tree, ancestor_widget, widget);
    }
  }
  if (Node* p = tree.nodes.get(old_parent)) std::erase(p->children, node);
  tree.nodes.at(node).parent = kNullNode;
  mark_chain_dirty(tree, old_parent);
  tree.needs_layout = true;
}

void ElementTree::attach_child(NodeId parent, NodeId child, std::uint64_t position) {
  ElementTree& tree = *this;
  // Checked before anything changes, so that a contained failure leaves the tree as it was.
  if (!tree.nodes.contains(parent)) zun::panic(kMissingParent);
  if (!tree.nodes.contains(child)) zun::panic(kMissingChild);
  if (for_each_ancestor(tree, parent, [&](NodeId key, const Node&) { return key == child; }))
    zun::panic(kUnderItself);

  // A node that has a parent moves: it leaves the old parent first.
  unlink_from_parent(tree, child);
  {
    std::vector<NodeId>& children = tree.nodes.at(parent).children;
    auto at = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, children.size()));
    children.insert(children.begin() + at, child);
  }
  tree.nodes.at(child).parent = parent;

  if (in_disabled_subtree(tree, child)) apply_enabled(tree, child);

  NodeId a = native_ancestor(tree, parent);
  const Node& ancestor = tree.nodes.at(a);
  if (!ancestor.widget) zun::panic(kNativeAncestor);
  Widget ancestor_widget = ancestor.widget;

  for (NodeId n : native_nodes(tree, child)) {
    std::uint64_t at = native_position(tree, a, n);
    Widget widget = native_widget(tree, n);
    tree.backend->attach_child(ancestor_widget, widget, at);
  }

  mark_chain_dirty(tree, parent);
  tree.needs_layout = true;
}

void detach_node(ElementTree& tree, NodeId key) {
  if (tree.nodes.contains(key)) unlink_from_parent(tree, key);
  remove_subtree(tree, key);
  tree.needs_layout = true;
}

void remove_subtree(ElementTree& tree, NodeId key) {
  std::vector<NodeId> stack{key};
  while (!stack.empty()) {
    NodeId k = stack.back();
    stack.pop_back();

    // A popover shown for this node goes with it.
    if (std::optional<NodeId> content = take(tree.popovers, k)) {
      std::erase_if(tree.roots, [&](const RootEntry& e) { return e.node == *content; });
      if (const Node* root = tree.nodes.get(*content); root && root->widget) {
        Widget widget = root->widget;
        tree.backend->dismiss_popover(widget);
      }
      stack.push_back(*content);
    }

    take(tree.context_menus, k);
    take(tree.menu_providers, k);

    // Rows of a list or outline: their content owners are disposed before their nodes go.
    auto dispose_rows = [&](auto driver) {
      if (!driver) return;
      std::vector<std::pair<zun_reactive::OwnerKey, NodeId>> rows;
      for (const auto& [handle, row] : (*driver)->rows)
        rows.emplace_back(row.owner, row.cell);
      driver->reset();
      for (const auto& [owner, cell] : rows) {
        zun_reactive::dispose_owner(owner);
        stack.push_back(cell);
      }
    };
    dispose_rows(take(tree.list_drivers, k));
    dispose_rows(take(tree.tree_drivers, k));

    std::optional<Node> removed = tree.nodes.remove(k);
    if (!removed) continue;  // a stale key only loses its map entries

    tree.handlers.erase(k);
    tree.gesture_kinds.erase(k);
    tree.disabled.erase(k);
    tree.hit_slop.erase(k);
    tree.drop_targets.erase(k);
    std::uint64_t wire = k.to_u64();
    gesture::remove_state(wire);
    // The node's animation frames and toolbars go after the tree call, which their callbacks,
    // handlers and the backend's cancellations may need.
    if (frames::has_node_frames(k)) run_or_defer([k] { frames::drop_node_frames(k); });
    if (toolbar::has_node_toolbars(k)) run_or_defer([k] { toolbar::remove_node_toolbars(k); });
    tree.back_links.erase(k);
    tree.links.erase(k);
    tree.cell_targets.erase(k);
    tree.direction_overrides.erase(k);
    tree.applied_directions.erase(k);
    zun_spec::forget_node(wire);
    if (removed->transition && tree.transition_count > 0) --tree.transition_count;
    if (removed->widget) {
      // List cells belong to the list view, which recycles them: release them now. Other widgets
      // are unmounted and removed in one batch by the next layout pass.
      if (removed->kind == "zun.list_cell") {
        tree.backend->set_row_cell_node(tree, removed->widget, k, false);
        removed->widget.reset();
      } else
        tree.dead_widgets.push_back(DeadWidget{removed->kind, std::move(removed->widget)});
    }
    stack.insert(stack.end(), removed->children.begin(), removed->children.end());
  }
}

void apply_enabled(ElementTree& tree, NodeId key) {
  std::vector<NodeId> stack{key};
  while (!stack.empty()) {
    NodeId k = stack.back();
    stack.pop_back();
    const Node* node = tree.nodes.get(k);
    if (!node) continue;
    std::vector<NodeId> children = node->children;
    if (node->widget) {
      bool enabled = node->enabled && !in_disabled_subtree(tree, k);
      Widget widget = node->widget;
      std::string kind = node->kind;
      if (std::optional<PieceUpdate> update = enabled_update(kind, enabled))
        tree.backend->update_piece(tree, widget, kind, std::move(*update), std::nullopt);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

std::optional<PieceUpdate> enabled_update(std::string_view kind, bool enabled) {
  for (const EnabledKind& entry : kEnabledKinds) {
    if (entry.kind == kind) return entry.make(enabled);
  }
  return std::nullopt;
}

bool is_enable_update(const PieceUpdate& update) {
  for (const EnabledKind& entry : kEnabledKinds) {
    if (entry.turns_on(update)) return true;
  }
  return false;
}

}  // namespace zun_core::tree
