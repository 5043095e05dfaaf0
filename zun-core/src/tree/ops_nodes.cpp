// Tree operations on node state: creation from built-in props, property updates and the
// inspection values they leave on the node, identifiers, accessibility, tooltips, transitions,
// widget rebuilds, enabled state and the inspection queries.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun/log.hpp>
#include <zun_core/backend.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/text_field_options.hpp>
#include <zun_core/windows.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/updates.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

inline constexpr const char* kLogTarget = "zun_core::tree";

// These two warnings are logged by rebuild_widget, and only when a node marked by mark_tweaked
// really gets a new widget.
inline constexpr const char* kSelectableRebuilt =
    "`.selectable()` rebuilt this widget as a different native class, discarding an earlier "
    "tweak's changes — apply `.selectable()` BEFORE the tweak so it runs against the widget that "
    "ships (docs/tweaks.md).";
inline constexpr const char* kSecureRebuilt =
    "a text field's `.secure()` rebuilt this widget as a different native class, discarding an "
    "earlier tweak's changes (docs/tweaks.md).";

// A selected index of a props record as the node's signed index.
std::int64_t signed_index(std::uint64_t index) {
  // A plain cast of a larger index would turn negative: the largest unsigned value would become
  // -1, which is how a node says that nothing is selected. Clamping keeps it a positive index out
  // of range.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(index, kMax));
}

// The option shown for a picker index: empty past either end.
std::string option_at(const std::vector<std::string>& options, std::int64_t index) {
  const auto i = static_cast<std::uint64_t>(std::max<std::int64_t>(index, 0));
  return i < options.size() ? options[i] : std::string();
}

// The inspection values a node starts with, from the props of its kind; other props leave the
// defaults.
void fill_from_props(Node& node, const PieceUpdate& props) {
  using namespace zun_spec;
  // The pointer form of any_cast gives null for another type, so the chain picks the branch by the
  // type actually held, and props of a type not listed fall through.
  if (const auto* p = std::any_cast<LabelProps>(&props)) {
    node.text = p->text;
    node.label_record = p->record;
  } else if (const auto* p = std::any_cast<NavMenuProps>(&props)) {
    // No selection is stored as -1, and the value mirrors the index, as set_index and read_update
    // also do.
    node.index = p->selected ? signed_index(*p->selected) : -1;
    node.value = static_cast<double>(node.index);
  } else if (const auto* p = std::any_cast<ButtonProps>(&props)) {
    node.text = p->title;
    node.checked = p->checked;
    node.enabled = p->enabled;
  } else if (const auto* p = std::any_cast<ToggleProps>(&props)) {
    node.checked = p->on;
    node.enabled = p->enabled;
  } else if (const auto* p = std::any_cast<SliderProps>(&props)) {
    node.value = p->value;
    node.enabled = p->enabled;
  } else if (const auto* p = std::any_cast<TextFieldProps>(&props)) {
    node.text = p->text;
    node.enabled = p->enabled;
  } else if (const auto* p = std::any_cast<ProgressProps>(&props)) {
    // For a progress indicator, checked means that it has no definite fraction; its value is then
    // 0.
    node.checked = !p->fraction;
    node.value = p->fraction.value_or(0.0);
  } else if (const auto* p = std::any_cast<PickerProps>(&props)) {
    node.index = signed_index(p->selected);
    node.value = static_cast<double>(p->selected);
    // A selection past the end leaves the text empty, while the index keeps the number it was
    // given.
    node.text = p->selected < p->options.size() ? p->options[p->selected] : std::string();
    node.enabled = p->sensitive;
    // The options are kept because a later selection update carries only an index, and read_update
    // needs them to find its text.
    node.options = p->options;
  } else if (const auto* p = std::any_cast<TextAreaProps>(&props)) {
    node.text = p->text;
  }
}

// What an update changes of the node's inspection values; other updates change nothing.
void read_update(Node& node, const PieceUpdate& update) {
  using namespace zun_spec;
  // An update holds one change, so at most one of the tests inside a branch matches, apart from
  // work that a branch does after them.
  if (const auto* u = std::any_cast<LabelUpdate>(&update)) {
    if (const auto* text = std::get_if<LabelUpdate::Text>(&u->change)) node.text = text->text;
    if (const auto* record = std::get_if<LabelUpdate::Record>(&u->change))
      node.label_record = record->record;
  } else if (const auto* u = std::any_cast<ButtonUpdate>(&update)) {
    if (const auto* title = std::get_if<ButtonUpdate::Title>(&u->change)) node.text = title->text;
    if (const auto* content = std::get_if<ButtonUpdate::Content>(&u->change))
      node.text = content->title;
    if (const auto* e = std::get_if<ButtonUpdate::Enabled>(&u->change)) node.enabled = e->enabled;
    if (const auto* c = std::get_if<ButtonUpdate::Checked>(&u->change)) node.checked = c->checked;
  } else if (const auto* u = std::any_cast<ToggleUpdate>(&update)) {
    if (const auto* e = std::get_if<ToggleUpdate::Enabled>(&u->change)) node.enabled = e->enabled;
    if (const auto* c = std::get_if<ToggleUpdate::Checked>(&u->change)) node.checked = c->checked;
  } else if (const auto* u = std::any_cast<SliderUpdate>(&update)) {
    if (const auto* e = std::get_if<SliderUpdate::Enabled>(&u->change)) node.enabled = e->enabled;
    if (const auto* v = std::get_if<SliderUpdate::Value>(&u->change)) node.value = v->value;
  } else if (const auto* u = std::any_cast<PickerUpdate>(&update)) {
    if (const auto* select = std::get_if<PickerUpdate::Select>(&u->change)) {
      node.index = signed_index(select->index);
      node.value = static_cast<double>(select->index);
    }
    if (const auto* s = std::get_if<PickerUpdate::Sensitive>(&u->change))
      node.enabled = s->sensitive;
    if (const auto* o = std::get_if<PickerUpdate::Options>(&u->change)) node.options = o->options;
    // Recomputed after each picker update, since both a new selection and new options can change
    // the text. With index 2 and the options replaced by two entries, the text becomes empty and
    // the index stays 2.
    node.text = option_at(node.options, node.index);
  } else if (const auto* u = std::any_cast<TextAreaUpdate>(&update)) {
    if (const auto* text = std::get_if<TextAreaUpdate::Text>(&u->change)) node.text = text->text;
  } else if (const auto* u = std::any_cast<ProgressUpdate>(&update)) {
    if (const auto* f = std::get_if<ProgressUpdate::Fraction>(&u->change)) {
      // A definite fraction ends the indeterminate state, and the change to indeterminate below
      // resets the value, so the two fields keep the meaning fill_from_props gave them.
      node.checked = false;
      node.value = f->fraction;
    }
    if (std::holds_alternative<ProgressUpdate::Indeterminate>(u->change)) {
      node.checked = true;
      node.value = 0.0;
    }
  } else if (const auto* u = std::any_cast<TextFieldUpdate>(&update)) {
    if (const auto* text = std::get_if<TextFieldUpdate::Text>(&u->change)) node.text = text->text;
    if (const auto* e = std::get_if<TextFieldUpdate::Enabled>(&u->change))
      node.enabled = e->enabled;
  } else if (const auto* u = std::any_cast<NavMenuUpdate>(&update)) {
    if (const auto* s = std::get_if<NavMenuUpdate::Selection>(&u->change)) {
      node.index = s->row ? signed_index(*s->row) : -1;
      node.value = static_cast<double>(node.index);
    }
  }
}

// Frame width and height, (0, 0) before the node was laid out.
std::pair<double, double> frame_size(const Node& node) {
  if (!node.frame) return {0.0, 0.0};
  return {node.frame->width, node.frame->height};
}

// The tooltip to apply again to a widget that shows this node: its text, empty when none.
std::string tooltip_text(const Node& node) {
  return node.tooltip.value_or(std::string());
}

// The root a node hangs under: up through parents; a parentless list cell continues at the list
// (or outline) that hosts its row.
NodeId root_above(const ElementTree& tree, NodeId key) {
  NodeId current = key;
  // The number of steps is bounded by the number of nodes, so the walk ends even if parent links
  // form a loop.
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    const Node* c = tree.nodes.get(current);
    if (!c) break;
    // A node counts as a top when it has no parent or names itself as parent.
    if (is_null(c->parent) || c->parent == current) {
      // Cells have no parent, so without this step an element in a row would not be traced to the
      // window that shows its list.
      std::optional<NodeId> host =
          c->kind == "zun.list_cell" ? host_of(tree, current) : std::nullopt;
      if (!host) break;
      current = *host;
      continue;
    }
    current = c->parent;
  }
  return current;
}

// Needed besides root_above, which returns the topmost node it reaches even when that is the top
// of a subtree not registered as a root.
bool is_root(const ElementTree& tree, NodeId key) {
  return std::any_of(tree.roots.begin(), tree.roots.end(),
                     [&](const RootEntry& e) { return e.node == key; });
}

struct Origin {
  double x = 0.0;
  double y = 0.0;
};

// A node's origin in the coordinates of the outermost widget above it: its own frame origin plus
// the frame origins of its ancestors that have a widget (a frame is relative to the nearest
// ancestor with a widget, so widgetless ancestors are already counted). The ancestors' keys are
// collected on the way.
Origin origin_of(const ElementTree& tree, NodeId key, std::vector<NodeId>* above) {
  Origin origin;
  // A missing node gives (0, 0) and leaves the collected keys untouched.
  const Node* node = tree.nodes.get(key);
  if (!node) return origin;
  if (node->frame) {
    origin.x += node->frame->x;
    origin.y += node->frame->y;
  }
  // Returning false keeps the walk going to the top. A node at (5, 5) in a widgetless parent,
  // inside a widget at (10, 20), ends at (15, 25) if nothing above adds to it.
  for_each_ancestor(tree, node->parent, [&](NodeId key, const Node& above_node) {
    if (above) above->push_back(key);
    if (above_node.widget && above_node.frame) {
      origin.x += above_node.frame->x;
      origin.y += above_node.frame->y;
    }
    return false;
  });
  return origin;
}

// The shared steps of the two widget rebuilds: the backend adjusts the widget in place or hands
// back a new one, which takes the old one's place on the node (with its tooltip).
template <class Call>
bool rebuild_widget(ElementTree& tree, NodeId node, const char* tweak_warning, Call&& call) {
  // Returns true only when the node has received a new widget. False covers a missing node, a node
  // without a widget, an adjustment in place and a node that vanished during a backend call.
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return false;
  Widget widget = n->widget;
  std::optional<Widget> fresh = call(widget);
  if (!fresh) return false;  // adjusted in place
  // Looked up again after the call, because the backend has access to the tree and the earlier
  // pointer may no longer hold.
  Node* after = tree.nodes.get(node);
  if (!after) return false;  // the new widget is released
  if (after->tweaked) ZUN_LOG_WARN(kLogTarget, "{}", tweak_warning);
  // The new widget gets the tooltip before it takes its place. A host without a text passes an
  // empty string. The node is then looked up once more, as this too was a backend call.
  if (after->tooltip_host) {
    const std::string tooltip = tooltip_text(*after);
    tree.backend->set_tooltip(tree, *fresh, tooltip);
    after = tree.nodes.get(node);
    if (!after) return false;
  }
  after->replace_widget(std::move(*fresh));
  // The key is captured by value because the call may run after this function has returned.
  run_or_defer([node] { frames::view_changed(node); });
  return true;
}

}  // namespace

NodeId ElementTreeOps::create_node(std::string_view kind, const PieceUpdate& props,
                                   std::shared_ptr<const LayoutBehavior> behavior,
                                   LayoutProps layout, bool create_widget,
                                   bool invalidation_barrier, zun_reactive::OwnerKey owner) {
  Node node(std::string(kind), std::move(behavior), layout, invalidation_barrier, owner);
  // The inspection values are read before the insertion, so a backend that looks at the node while
  // creating the widget finds them filled in.
  fill_from_props(node, props);
  // The node must be in the tree before its widget is made, since the backend is given its key.
  NodeId key = insert_node(tree, std::move(node));
  if (create_widget) {
    Widget widget = tree.backend->create_widget(tree, kind, props, key);
    // The node is looked up by key after the backend call, and not through a reference kept across
    // it. It must still exist, because at() throws on a missing key.
    tree.nodes.at(key).replace_widget(std::move(widget));
  }
  return key;
}

void ElementTreeOps::set_accessibility_id(NodeId node, std::string id) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  tree.element_id_bases.emplace(element_id_base(id));
  // Kept apart from the accessibility record as well, since find_by_text and identified_nodes read
  // it here.
  n->accessibility_id = id;
  // A record with only the identifier filled in is merged, so that the labels and values set
  // earlier are kept.
  zun_spec::Accessibility update;
  update.identifier = std::move(id);
  zun_spec::Accessibility::merge_from(n->accessibility, update);
  if (!n->widget) return;
  Widget widget = n->widget;
  // The record, the host flag and the tooltip are all copied before the first backend call, so the
  // second call does not need the node pointer.
  const zun_spec::Accessibility record = n->accessibility;
  const bool host = n->tooltip_host;
  const std::string tooltip = tooltip_text(*n);
  tree.backend->apply_accessibility(tree, widget, record);
  // Applying the record may replace what the widget shows as its tooltip.
  if (host) tree.backend->set_tooltip(tree, widget, tooltip);
}

// Unlike the accessibility id, this one stays in the tree and is not passed to the backend.
// find_by_text accepts either.
void ElementTreeOps::set_element_id(NodeId node, std::string id) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  tree.element_id_bases.emplace(element_id_base(id));
  n->element_id = std::move(id);
}

// Bits 0 to 15 hold the value, 16 to 23 the first option, 24 to 31 the second option, and bit 32
// the raised flag. For example, 0x102030040 sets the flag, second option 2, first option 3 and
// value 64. A field left at 0 for the value, or at kUnset for an option, keeps what the node has,
// and a clear bit 32 does not reset the flag.
void ElementTreeOps::set_layout_props(NodeId node, std::uint64_t packed) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  LayoutProps& props = n->layout_props;
  if ((packed >> 32) & 1u) props.flags[LayoutProps::kRaisedFlag] = 1;
  if (std::uint8_t second = (packed >> 24) & 0xFF; second != LayoutProps::kUnset)
    props.second_option = second;
  if (std::uint16_t value = packed & 0xFFFF; value != 0) props.value = value;
  if (std::uint8_t first = (packed >> 16) & 0xFF; first != LayoutProps::kUnset)
    props.first_option = first;
}

void ElementTreeOps::copy_layout_flag(NodeId node, NodeId source) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  const Node* s = tree.nodes.get(source);
  constexpr std::size_t kCopied = LayoutProps::kCopiedFlag;
  // A missing source clears the flag; the other layout props of the node are not touched.
  n->layout_props.flags[kCopied] = s ? s->layout_props.flags[kCopied] : 0;
}

// The tooltip may land on another node than the one named: native_view picks the node that holds
// the widget, and the text is recorded there, because that is where a rebuild or a button update
// looks for it.
void ElementTreeOps::set_tooltip(NodeId node, std::string text) {
  std::optional<NativeView> view = native_view(tree, node);
  if (!view) return;
  tree.backend->set_tooltip(tree, view->widget, text);
  Node& holder = tree.nodes.at(view->node);
  // Stays set when the text is empty. The later steps that apply the tooltip again then pass an
  // empty text, so a tooltip that was removed does not come back.
  holder.tooltip_host = true;
  holder.tooltip = text.empty() ? std::nullopt : std::optional<std::string>(std::move(text));
}

void ElementTreeOps::update_accessibility(NodeId node, zun_spec::Accessibility update) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  zun_spec::Accessibility::merge_from(n->accessibility, update);
  // The value text wins over the label, and with neither the earlier text stays.
  if (n->kind == "zun.canvas") {
    // A canvas has no text of its own: what it tells assistive technologies stands for it.
    if (n->accessibility.value_text)
      n->text = *n->accessibility.value_text;
    else if (n->accessibility.label)
      n->text = *n->accessibility.label;
  }
  if (!n->widget) return;
  Widget widget = n->widget;
  // The backend gets the whole merged record and not just this update.
  const zun_spec::Accessibility record = n->accessibility;
  tree.backend->apply_accessibility(tree, widget, record);
}

// Changes only what node_info reports; the widget is not told. The same holds for set_text_value
// below.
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

void ElementTreeOps::update_props(NodeId node, PieceUpdate props, bool relayout) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  // Read before the props are replaced below, so the node keeps the control's own enabled state.
  // If a button under a disabled ancestor is enabled, the node stores true, the backend is told
  // false, and node_info reports false until the ancestor is enabled again.
  read_update(*n, props);
  if (n->widget) {
    Widget widget = n->widget;
    const std::string kind = n->kind;
    std::optional<Transition> transition = transition_in_force(tree, node);
    // A control inside a disabled subtree stays disabled whatever its own props say.
    if (is_enable_update(props) && in_disabled_subtree(tree, node)) {
      // A kind for which there is no such update keeps the props it was given.
      if (std::optional<PieceUpdate> disabling = enabled_update(kind, false))
        props = std::move(*disabling);
    }
    tree.backend->update_piece(tree, widget, kind, std::move(props), transition);
    if (kind == "zun.button") {
      // A button's new label replaces the tooltip the toolkit shows for it.
      const Node& after = tree.nodes.at(node);
      if (after.tooltip_host) {
        Widget current = after.widget;
        const std::string tooltip = tooltip_text(after);
        tree.backend->set_tooltip(tree, current, tooltip);
      }
    }
  }
  // Also applies to a node without a widget. Both steps belong together: one marks what has to be
  // measured again, the other asks for a layout pass.
  if (relayout) {
    mark_chain_dirty(tree, node);
    tree.needs_layout = true;
  }
}

void ElementTreeOps::set_drawing(NodeId node, std::vector<zun_spec::paint::DrawCommand> commands) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return;
  Widget widget = n->widget;
  // Before the first layout the size passed is 0 by 0. The commands are not kept on the node, so
  // those for a node without a widget are dropped.
  auto [width, height] = frame_size(*n);
  tree.backend->replace_draw_state(tree, widget, std::move(commands), width, height);
}

frames::FrameHandle ElementTreeOps::request_frame(NodeId node, frames::TickCallback callback) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return [] {};  // the callback is released; the handle does nothing
  Widget widget = n->widget;
  return tree.backend->request_frame(tree, widget, std::move(callback));
}

void ElementTreeOps::set_transition(NodeId node, std::optional<Transition> transition) {
  Node* n = tree.nodes.get(node);
  if (!n) return;
  // The count is the number of nodes that have a transition, so it moves only when one appears or
  // disappears. Replacing one transition by another leaves it unchanged.
  if (!n->transition && transition) ++tree.transition_count;
  if (n->transition && !transition && tree.transition_count > 0) --tree.transition_count;
  n->transition = std::move(transition);
}

void ElementTreeOps::set_opacity(NodeId node, double opacity) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return;
  Widget widget = n->widget;
  // The transition comes from transition_in_force and not from the node's own field alone. The
  // opacity itself is not stored on the node; visual_state asks the backend for it.
  std::optional<Transition> transition = transition_in_force(tree, node);
  tree.backend->set_opacity(tree, widget, transition, opacity);
}

void ElementTreeOps::set_transform(NodeId node, std::shared_ptr<const NodeTransform> transform) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return;
  Widget widget = n->widget;
  // The backend also gets the laid-out size, which is 0 by 0 for a node that has no frame yet.
  auto [width, height] = frame_size(*n);
  std::optional<Transition> transition = transition_in_force(tree, node);
  tree.backend->set_transform(tree, widget, std::move(transform), transition, width, height);
}

// The result of the rebuild is not needed here: a replaced label keeps its frame, unlike a
// replaced text field.
void ElementTreeOps::set_selectable(NodeId node, bool selectable) {
  rebuild_widget(tree, node, kSelectableRebuilt, [&](const Widget& widget) {
    return tree.backend->set_label_selectable(tree, widget, selectable);
  });
}

void ElementTreeOps::configure_text_field(NodeId node,
                                          std::shared_ptr<const TextFieldOptions> options) {
  // Stored even when the node has no widget, and before the options are moved into the backend
  // call. Null options count as not secure.
  if (Node* n = tree.nodes.get(node)) n->secure = options && options->secure;
  const bool rebuilt = rebuild_widget(tree, node, kSecureRebuilt, [&](const Widget& w) {
    return tree.backend->configure_entry(tree, w, std::move(options));
  });
  // A field adjusted in place keeps its frame and needs no new layout.
  if (!rebuilt) return;
  // The new entry has not been placed yet.
  tree.nodes.at(node).clear_frame();
  mark_chain_dirty(tree, node);
  tree.needs_layout = true;
}

void ElementTreeOps::mark_tweaked(NodeId node) {
  if (Node* n = tree.nodes.get(node)) n->tweaked = true;
}

std::optional<NodeInfo> ElementTreeOps::node_info(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  NodeInfo info;
  info.label_record = n->label_record;
  info.text = n->text;
  info.tooltip = n->tooltip;
  info.options = n->options;
  info.value = n->value;
  info.index = n->index;
  info.checked = n->checked;
  // The node's own state and that of the subtrees around it are kept apart and joined only here,
  // so enabling an ancestor again does not have to restore anything on the node.
  info.enabled = n->enabled && !in_disabled_subtree(tree, node);
  info.focused = n->focused;
  return info;
}

std::optional<zun_spec::Accessibility> ElementTreeOps::accessibility(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  return n->accessibility;
}

bool ElementTreeOps::is_secure_text(NodeId node) {
  const Node* n = tree.nodes.get(node);
  return n && n->secure;
}

std::optional<VisualState> ElementTreeOps::visual_state(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  VisualState result;
  if (n->frame) result.bounds = *n->frame;  // a node without a widget of its own

  // The widgets from the node up to its root, nearest first; read after the walk.
  std::vector<std::pair<NodeId, Widget>> widgets;
  // The walk starts at the node itself, so its own widget, if it has one, comes first in the list.
  for_each_ancestor(tree, node, [&](NodeId key, const Node& c) {
    if (c.widget) widgets.emplace_back(key, c.widget);
    return false;
  });
  for (const auto& [key, widget] : widgets) {
    VisualState report = tree.backend->visual_state(widget);
    // What the backend reports for the node's own widget replaces the laid-out frame taken above.
    if (key == node) result.bounds = report.bounds;
    // Opacities multiply along the way up: 0.5 inside 0.8 gives 0.4. If no widget reports one, the
    // result stays empty and does not become 1.
    if (report.opacity) result.opacity = result.opacity.value_or(1.0) * *report.opacity;
    if (report.translation) {
      // Translations add up: (0, 10) on the node and (5, 0) on an ancestor give (5, 10).
      auto [x, y] = result.translation.value_or(std::pair{0.0, 0.0});
      result.translation = std::pair{x + report.translation->first, y + report.translation->second};
    }
    if (report.clip && !result.clip) result.clip = report.clip;  // the nearest one counts
  }
  return result;
}

// Reports the node's own widget alone, without combining what its ancestors contribute as
// visual_state does.
std::optional<DisplayedState> ElementTreeOps::displayed_state(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n || !n->widget) return std::nullopt;
  return tree.backend->visual_state(n->widget);
}

std::vector<IdentifiedNode> ElementTreeOps::identified_nodes() {
  // Pairs each record with its widget, so that the backend is asked only after the walk over the
  // nodes has ended and not while it runs.
  struct Found {
    IdentifiedNode record;
    Widget widget;
  };
  std::vector<Found> found;
  tree.nodes.for_each([&](NodeId, Node& n) {
    // Nodes without a widget are left out, as there is no native state to ask for. Nodes that
    // share an id each get a record of their own.
    if (!n.accessibility_id || !n.widget) return;
    found.push_back(
        Found{IdentifiedNode{*n.accessibility_id, n.kind, n.accessibility, {}}, n.widget});
  });
  std::vector<IdentifiedNode> out;
  out.reserve(found.size());
  for (Found& f : found) {
    f.record.native_state = tree.backend->native_state(f.widget);
    out.push_back(std::move(f.record));
  }
  return out;
}

std::optional<NodeId> ElementTreeOps::find_by_text(std::string_view text) {
  std::optional<NodeId> front = windows::front_window();
  // A match under the front window's root is preferred, or under the first root when no window is
  // in front.
  const NodeId preferred = front ? *front : tree.first_root();
  std::optional<NodeId> remembered;
  std::optional<NodeId> answer;
  tree.nodes.for_each([&](NodeId key, Node& node) {
    // The walk over the nodes is not stopped from here, so the remaining nodes are skipped once
    // there is an answer.
    if (answer) return;
    // An absent id does not equal any text, not even an empty one.
    if (node.accessibility_id != text && node.element_id != text) return;
    const NodeId root = root_above(tree, key);
    if (root == preferred && is_root(tree, root)) {
      answer = key;
      return;
    }
    // The first match elsewhere is only a fallback, used when the preferred root has none.
    if (!remembered) remembered = key;
  });
  return answer ? answer : remembered;
}

void ElementTreeOps::set_visible(NodeId node, bool visible) {
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId k = stack.back();
    stack.pop_back();
    const Node* n = tree.nodes.get(k);
    if (!n) continue;
    if (n->widget) {
      Widget widget = n->widget;
      tree.backend->set_visible(tree, widget, visible);
      continue;  // its widget hides or shows the widgets below it
    }
    // Pushed in reverse so that the first child is popped first and the widgets are reached in
    // child order. A node without a widget has nothing to hide itself, so the change passes down
    // to the nearest widgets below it.
    stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
  }
}

void ElementTreeOps::set_enabled(NodeId node, bool enabled) {
  if (!tree.nodes.contains(node)) return;
  // Leaves early when nothing changes: enabling a node that is not in the set erases 0 entries,
  // and disabling one that is already there inserts nothing. Repeated calls therefore do not reach
  // the backend.
  if (enabled ? tree.disabled.erase(node) == 0 : !tree.disabled.insert(node).second) return;
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId k = stack.back();
    stack.pop_back();
    const Node* n = tree.nodes.get(k);
    if (!n) continue;
    if (n->widget) {
      Widget widget = n->widget;
      // The backend gets the node whose state was changed and not the node k that holds the
      // widget. The descent stops here, as in set_visible.
      tree.backend->set_sensitive(tree, widget, node, enabled);
      continue;
    }
    stack.insert(stack.end(), n->children.rbegin(), n->children.rend());
  }
  // Runs last, when the disabled set and the widgets found above already have the new state.
  apply_enabled(tree, node);
}

bool ElementTreeOps::disabled_ancestor(NodeId node) {
  return in_disabled_subtree(tree, node);
}

std::optional<std::pair<double, double>> ElementTreeOps::offset_in(NodeId node, NodeId ancestor) {
  const Node* a = tree.nodes.get(node);
  if (!a || !a->frame) return std::nullopt;
  std::vector<NodeId> above;
  const Origin from = origin_of(tree, node, &above);
  // Only a node strictly above counts, so asking for the offset of a node in itself gives no
  // result.
  if (std::find(above.begin(), above.end(), ancestor) == above.end()) return std::nullopt;
  const Origin to = origin_of(tree, ancestor, nullptr);
  // Both origins are measured from the same outermost widget, so their difference is the offset:
  // (35, 120) and (10, 20) give (25, 100).
  return std::pair{from.x - to.x, from.y - to.y};
}

}  // namespace zun_core::tree
