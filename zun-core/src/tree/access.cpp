// The accessors of the installed tree: each one holds the tree for its operations and, by family,
// flushes afterwards.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/panic.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/updates.hpp>

namespace zun_core::tree {

// Ends an accessor's work once the tree is free again. Deferred work runs on each call, even when
// no event was pending, and after the pump, so anything handlers defer while events are delivered
// is picked up in the same flush.
void flush_after_tree_call() {
  ThreadState& ts = thread_state();
  // The flag is cleared before the pump starts. A handler that marks the tree again during the
  // pump therefore leaves the flag set for a later flush; clearing it afterwards would wipe that
  // mark.
  if (std::exchange(ts.events_pending, false)) pump_events();
  run_deferred();
}

// Takes ownership of the new tree. A null pointer is accepted and leaves the slot empty.
void install_tree_slot(std::unique_ptr<TreeInterface> tree) {
  ThreadState& ts = thread_state();
  // The write hold lasts to the end of the function, so no other accessor can get at the slot
  // between the old tree's destruction and the arrival of the new one.
  auto held = ts.tree.write();
  // The previous tree goes while the slot is still held: its destructor finds no tree to call.
  held->reset();
  ts.tree_installed = false;
  *held = std::move(tree);
  // Derived from the slot rather than set to true, so that installing a null tree leaves it false.
  ts.tree_installed = static_cast<bool>(*held);
}

// The order matters: navigation state and window hooks belong to the outgoing tree and go before
// the swap, while the refreshes follow it so that whatever they read from the tree comes from the
// new one.
void install_tree(std::unique_ptr<TreeInterface> tree) {
  nav::reset();
  remove_all_window_hooks();  // those of the windows of the tree replaced now
  // The slot's hold ends when this returns, which lets the refreshes below take the tree
  // themselves.
  install_tree_slot(std::move(tree));
  refresh_appearance();
  palette_signal();  // created with this tree's palette when nothing created it yet
  refresh_reduced_motion();
}

// Answers from the flag and the borrow state without taking the slot, so it can be asked while an
// operation holds the tree. When the thread state cannot be obtained, the answer is false.
bool has_tree() {
  ThreadState* ts = thread_state_try();
  return ts && (ts->tree_installed || ts->tree.borrow_state() != 0);
}

// Requests no layout, whatever the name suggests: it only sets the flag that flush_after_tree_call
// consumes. Several marks before one flush still lead to a single pump.
void mark_tree_dirty() {
  thread_state().events_pending = true;
}

std::uint64_t pump_turn() {
  return thread_state().pump_turn;
}

// Read from the thread state and not from the tree, so it needs no hold and can be called from
// inside a tree operation.
std::optional<NodeId> focused_node() {
  return thread_state().focused_node;
}

// --- F ---

void mark_layout_dirty() {
  // The request and the layout share one hold, so no other accessor can slip in between, and
  // layout has been run, not just scheduled, when the call returns.
  facade_call([](TreeInterface& t) {
    t.request_layout();
    t.layout_if_needed();
  });
}

void layout_if_needed() {
  facade_call([](TreeInterface& t) { t.layout_if_needed(); });
}

void publish_route(std::string_view route) {
  facade_call([&](TreeInterface& t) { t.op71(route); });
}

// The names cross over here: this one takes no node and calls set_window_size, whereas the tree's
// own set_root_size is reached through set_root_entry_size, which names the root.
Size set_root_size(double width, double height) {
  return facade_call([&](TreeInterface& t) { return t.set_window_size(width, height); });
}

void link_node_keys(NodeId node, NodeId target) {
  facade_call([&](TreeInterface& t) { t.link(node, target); });
}

std::vector<Monitor> monitors() {
  return facade_call([](TreeInterface& t) { return t.monitors(); });
}

// The shared pointer keeps the driver alive after the hold on the tree has ended.
std::shared_ptr<const tree_driver::TreeDriver> tree_driver(NodeId outline) {
  return facade_call([&](TreeInterface& t) { return t.tree_driver(outline); });
}

std::shared_ptr<const list::ListDriver> list_driver(NodeId list) {
  return facade_call([&](TreeInterface& t) { return t.list_driver(list); });
}

std::optional<NodeId> first_child(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.first_child(node); });
}

std::optional<std::string> node_kind(NodeId node) {
  // The return type is spelled out because nullopt and a string would deduce to different types.
  return facade_call([&](TreeInterface& t) -> std::optional<std::string> {
    std::optional<std::string_view> kind = t.kind(node);
    if (!kind) return std::nullopt;
    return std::string(*kind);  // copied while the tree is held
  });
}

BytesOrError snapshot_window_png() {
  return facade_call([](TreeInterface& t) { return t.snapshot_window_png(); });
}

NodeId first_root() {
  return facade_call([](TreeInterface& t) { return t.first_root(); });
}

std::optional<std::string> accessibility_label(NodeId node) {
  return facade_call([&](TreeInterface& t) -> std::optional<std::string> {
    std::optional<zun_spec::Accessibility> record = t.accessibility(node);
    if (!record) return std::nullopt;
    // The record is a local value, so moving its label out takes nothing from the tree.
    return std::move(record->label);
  });
}

std::optional<std::string> element_id_of(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.accessibility_id(node); });
}

bool is_secure_text(NodeId node) {
  return facade_call([&](TreeInterface& t) { return t.is_secure_text(node); });
}

bool op158() {
  return facade_call([](TreeInterface& t) { return t.op158(); });
}

bool is_dark() {
  return facade_call([](TreeInterface& t) { return t.is_dark(); });
}

bool lifecycle_state_check(std::uint8_t state) {
  return facade_call([&](TreeInterface& t) { return t.lifecycle_state_check(state); });
}

Size set_root_entry_size(NodeId node, double width, double height) {
  return facade_call([&](TreeInterface& t) { return t.set_root_size(node, width, height); });
}

void measure_tree_row(NodeId outline, std::uint64_t row) {
  facade_call([&](TreeInterface& t) { t.measure_tree_row(outline, row); });
}

void attach_child(NodeId parent, NodeId child) {
  facade_call([&](TreeInterface& t) { t.append_child(parent, child); });
}

// The lambda captures by reference and moves the parameter out, so it is good for one run only.
// The same holds for the other accessors here that move an argument inside their lambda.
void set_window_state(NodeId node, std::shared_ptr<const WindowStateRequest> request) {
  facade_call([&](TreeInterface& t) { t.set_window_state(node, std::move(request)); });
}

void close_window(NodeId node) {
  facade_call([&](TreeInterface& t) { t.close_window(node); });
}

void set_window_title(NodeId node, std::string title) {
  facade_call([&](TreeInterface& t) { t.set_window_title(node, std::move(title)); });
}

std::int32_t pack_header_bar(NodeId node, std::vector<std::shared_ptr<HeaderItem>> items) {
  return facade_call([&](TreeInterface& t) { return t.pack_header_bar(node, std::move(items)); });
}

void reload_list(NodeId list) {
  facade_call([&](TreeInterface& t) { t.reload_list(list); });
}

void set_application_menu(std::vector<menu::MenuEntry> entries) {
  facade_call([&](TreeInterface& t) { t.op117(std::move(entries)); });
}

// Ends in the same op117 call as the application menu, so the tree cannot tell the two apart.
// Giving them different contents means two successive calls to one operation.
void set_launcher_menu(std::vector<menu::MenuEntry> entries) {
  set_application_menu(std::move(entries));
}

void hold_application(bool hold) {
  facade_call([&](TreeInterface& t) { t.hold_application(hold); });
}

void quit_application() {
  facade_call([](TreeInterface& t) { t.quit_application(); });
}

void remove_node(NodeId node) {
  facade_call([&](TreeInterface& t) { t.remove_node(node); });
}

void remove_root(NodeId node) {
  facade_call([&](TreeInterface& t) { t.remove_root(node); });
}

// The root entry goes before its node, and both within one hold, so no one sees an entry naming a
// node that is already gone.
void remove_root_entry(NodeId node) {
  facade_call([&](TreeInterface& t) {
    t.remove_root_entry(node);
    t.remove_node(node);
  });
}

// For kinds other than the two text controls, set_text only queues an event. The flush makes sure
// its handlers have run before the caller continues.
void set_text_and_flush(NodeId node, std::string text) {
  set_text(node, std::move(text));
  flush_after_tree_call();
}

std::uint8_t capability_support(std::uint8_t capability) {
  return facade_call([&](TreeInterface& t) { return t.capability_support(capability); });
}

// The address is recorded first, so links that navigation handles itself are recorded too. Only a
// link that route_link declines reaches the tree, and extra is not passed on to it. Routing
// happens outside the hold, so it is free to use the accessors, and uri is moved only in the last
// step because both earlier ones read it.
void open_uri(std::string uri, std::string_view extra) {
  conformance::record_opened_url(uri);
  if (nav::route_link(uri, extra)) return;
  facade_call([&](TreeInterface& t) { t.open_uri(std::move(uri)); });
}

// --- T ---

std::optional<NodeId> first_root_tolerant() {
  // In this family the result is wrapped in an optional, which lets a caller tell a tree's answer
  // from a call that could not run.
  return tolerant_call([](TreeInterface& t) { return t.first_root(); });
}

// The widget is moved only inside the lambda. If the call does not run, it stays in the parameter
// and is released on return.
std::optional<RowCell> tree_cell(NodeId outline, std::uint64_t row, Widget cell_widget) {
  return tolerant_call(
      [&](TreeInterface& t) { return t.tree_cell(outline, row, std::move(cell_widget)); });
}

std::optional<RowCell> list_cell(NodeId list, std::uint64_t row, Widget cell_widget,
                                 RowKind row_kind, std::uint64_t item_key) {
  return tolerant_call([&](TreeInterface& t) {
    return t.list_cell(list, row, std::move(cell_widget), row_kind, item_key);
  });
}

// The dark flag and the colours are read in one hold, so they describe the same appearance.
std::optional<ThemePalette> theme_palette() {
  return tolerant_call([](TreeInterface& t) {
    ThemePalette palette;
    palette.dark = t.is_dark();
    // The role number doubles as the index: role 3 fills colors[3]. The counter has eight bits, so
    // the array must stay at 255 entries or fewer; with 256, role would wrap from 255 to 0 and the
    // loop would not end.
    for (std::uint8_t role = 0; role < palette.colors.size(); ++role)
      palette.colors[role] = t.resolve_role_color(role);
    return palette;
  });
}

std::optional<bool> prefers_reduced_motion() {
  return tolerant_call([](TreeInterface& t) { return t.prefers_reduced_motion(); });
}

std::optional<bool> is_dark_tolerant() {
  return tolerant_call([](TreeInterface& t) { return t.is_dark(); });
}

std::optional<double> tree_row_height(NodeId outline, std::uint64_t row) {
  return tolerant_call([&](TreeInterface& t) { return t.tree_row_height(outline, row); });
}

std::optional<double> list_row_height(NodeId list, std::uint64_t row) {
  return tolerant_call([&](TreeInterface& t) { return t.list_row_height(list, row); });
}

// The lambda returns nothing, so the bool tells whether the operation ran, not whether such a row
// existed. The other row setters below follow the same rule.
bool remove_list_row(NodeId list, std::uint64_t row) {
  return tolerant_call([&](TreeInterface& t) { t.remove_list_row(list, row); });
}

bool park_tree_row(NodeId outline, std::uint64_t row) {
  return tolerant_call([&](TreeInterface& t) { t.park_tree_row(outline, row); });
}

bool set_tree_row_width(NodeId outline, std::uint64_t row, double width) {
  return tolerant_call([&](TreeInterface& t) { t.set_tree_row_width(outline, row, width); });
}

bool set_tree_row_size(NodeId outline, std::uint64_t row, double width, double height) {
  return tolerant_call([&](TreeInterface& t) { t.set_tree_row_size(outline, row, width, height); });
}

bool set_list_row_width(NodeId list, std::uint64_t row, double width) {
  return tolerant_call([&](TreeInterface& t) { t.set_list_row_width(list, row, width); });
}

bool unbind_list_row(NodeId list, std::uint64_t row) {
  return tolerant_call([&](TreeInterface& t) { t.unbind_list_row(list, row); });
}

bool invalidate_and_layout() {
  return tolerant_call([](TreeInterface& t) {
    t.invalidate_all();
    t.layout_if_needed();
  });
}

std::optional<std::string> try_node_string(NodeId node) {
  // Two levels of absence: the outer optional is empty when the call did not run, the inner one
  // when the node has no id. The caller gets nullopt for both.
  std::optional<std::optional<std::string>> id =
      tolerant_call([&](TreeInterface& t) { return t.accessibility_id(node); });
  if (!id) return std::nullopt;
  return std::move(*id);
}

std::optional<std::string> try_node_props_string(NodeId node) {
  std::optional<std::optional<NodeInfo>> info =
      tolerant_call([&](TreeInterface& t) { return t.node_info(node); });
  // The outer optional has to be tested first, since the second test dereferences it.
  if (!info || !*info) return std::nullopt;
  return std::move((*info)->text);
}

// --- P ---

void install_root_event_handler(NodeId root) {
  // A handler is given the event alone, so the root's id travels inside the callable.
  NodeHandler handler =
      std::make_shared<std::function<void(const NativeEvent&)>>(root_window_event{root});
  with_tree([&](TreeInterface& t) { t.add_handler(root, std::move(handler)); });
}

void install_node_handler(NodeId node, NodeHandler handler) {
  with_tree([&](TreeInterface& t) { t.add_handler(node, std::move(handler)); });
}

// The id goes to the node's link target. Without a link, resolve_link gives back the node itself,
// which then takes the id.
void set_node_accessibility(NodeId node, std::string id) {
  with_tree([&](TreeInterface& t) { t.set_accessibility_id(t.resolve_link(node), std::move(id)); });
}

// Removing the node also drops its frames: remove_subtree passes drop_node_frames to run_or_defer,
// so a callback does not outlive its node for long.
frames::FrameHandle request_frame(NodeId node, frames::TickCallback callback) {
  return with_tree([&](TreeInterface& t) { return t.request_frame(node, std::move(callback)); });
}

void update_props(NodeId node, PieceUpdate props) {
  with_tree([&](TreeInterface& t) { t.update_props(node, std::move(props), false); });
}

// Sends a dismiss change as an ordinary property update; the node itself stays in the tree.
void update_props_on_close(NodeId node) {
  update_props(node, zun_spec::CoverUpdate{zun_spec::CoverUpdate::Dismiss{}});
}

std::optional<NodeId> find_node_by_text(std::string_view text) {
  return with_tree([&](TreeInterface& t) { return t.find_by_text(text); });
}

std::optional<Rect> first_root_frame() {
  return with_tree([](TreeInterface& t) { return t.frame(t.first_root()); });
}

std::optional<AncestorOffset> gesture_ancestor_offset(NodeId node, gesture::GestureKind kind) {
  return with_tree([&](TreeInterface& t) -> std::optional<AncestorOffset> {
    std::optional<NodeId> ancestor = t.gesture_ancestor(node, kind);
    if (!ancestor) return std::nullopt;
    // An ancestor without a computable offset is still reported, at 0, 0. Callers cannot tell this
    // from an ancestor that shares the node's origin.
    std::pair<double, double> offset = t.offset_in(node, *ancestor).value_or(std::pair{0.0, 0.0});
    return AncestorOffset{*ancestor, offset.first, offset.second};
  });
}

// The node comes back without a parent; append_layout_node flushes and then attaches it.
NodeId create_layout_node(std::shared_ptr<const LayoutBehavior> behavior, LayoutProps layout,
                          std::uint8_t barrier) {
  // Read before the tree is held, so the node belongs to the reactive owner current at the call.
  zun_reactive::OwnerKey owner = zun_reactive::current_owner();
  return with_tree([&](TreeInterface& t) {
    // Any nonzero barrier counts as true, so 2 has the same effect as 1.
    return t.create_node("zun.layout", PieceUpdate{}, std::move(behavior), layout, false,
                         barrier != 0, owner);
  });
}

namespace {

// A native leaf: measures as its widget's label measurement, arranges nothing.
class NativeLeafBehavior final : public LayoutBehavior {
 public:
  Size measure(LayoutContext& cx, const std::vector<NodeId>&,
               const SizeProposal& proposal) const override {
    return cx.measure_own_label(proposal);
  }
  // Children under such a node get no rectangle from it.
  void arrange(LayoutContext&, const std::vector<NodeId>&, const Rect&) const override {}
  bool passes_label_metrics() const override { return false; }
  std::optional<double> baseline(LayoutContext&, const std::vector<NodeId>&, double,
                                 double) const override {
    return std::nullopt;
  }
};

}  // namespace

NodeId create_node_with_handle(std::string_view kind, const PieceUpdate& props) {
  zun_reactive::OwnerKey owner = zun_reactive::current_owner();
  return with_tree([&](TreeInterface& t) {
    // Layout props stay at their defaults and the barrier is off; native nodes differ by kind,
    // props and owner.
    return t.create_node(kind, props, std::make_shared<NativeLeafBehavior>(), LayoutProps{}, true,
                         false, owner);
  });
}

bool toolbar_action(NodeId node, zun_spec::ToolbarUpdate update) {
  return with_tree([&](TreeInterface& t) { return t.toolbar_action(node, std::move(update)); });
}

// The row is measured before it may be parked. Only a flag of exactly 1 parks it; 2 just measures.
void measure_list_row(NodeId list, std::uint64_t row, std::uint8_t flag) {
  with_tree([&](TreeInterface& t) {
    t.measure_list_row(list, row);
    if (flag == 1) t.park_list_row(list, row);
  });
}

void bind_list_row(NodeId list, std::uint64_t row, NodeId cell, list::RowContent content,
                   RowKind row_kind, std::uint64_t item_key) {
  with_tree([&](TreeInterface& t) {
    t.bind_list_row(list, row, cell, std::move(content), row_kind, item_key);
  });
}

void bind_tree_row(NodeId outline, std::uint64_t row, NodeId cell, list::RowContent content) {
  with_tree([&](TreeInterface& t) { t.bind_tree_row(outline, row, cell, std::move(content)); });
}

// Appends to out without clearing it: with two entries present and ancestors holding one and two
// handlers, out ends with five. The handlers are shared pointers, so the caller can run them after
// the hold, even if one of them removes a node.
void ancestor_handlers(NodeId node, std::vector<NodeHandler>& out) {
  with_tree([&](TreeInterface& t) {
    for (NodeId ancestor : t.wrapper_ancestors(node)) {
      std::vector<NodeHandler> found = t.handlers(ancestor);
      out.insert(out.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    }
  });
}

void set_text(NodeId node, std::string text) {
  with_tree([&](TreeInterface& t) {
    // An unknown node gives an empty kind, which equals neither name, so it takes the last branch
    // and an event is posted for it.
    std::optional<std::string_view> kind = t.kind(node);
    if (kind == "zun.text_field") {
      t.update_props(node, zun_spec::TextFieldUpdate{zun_spec::TextFieldUpdate::Text{text, false}},
                     false);
    } else if (kind == "zun.text_area") {
      t.update_props(node, zun_spec::TextAreaUpdate{zun_spec::TextAreaUpdate::Text{text}}, false);
    } else {
      // The tree is held: the post only queues, and the caller's flush delivers it.
      post_event(node.to_u64(), ControlValue{std::move(text), kSynthesizedText, 0.0});
    }
  });
}

void set_menu_bar(std::vector<menu::MenuEntry> entries) {
  with_tree([&](TreeInterface& t) { t.set_menu_bar(std::move(entries)); });
}

// --- Q ---

std::optional<NodeDetails> node_info(NodeId node) {
  std::optional<std::optional<NodeDetails>> details =
      try_with_tree([&](TreeInterface& t) -> std::optional<NodeDetails> {
        // Accessibility is optional in the result: a node without it still yields details. Only
        // missing node info makes the answer empty.
        std::optional<zun_spec::Accessibility> accessibility = t.accessibility(node);
        std::optional<NodeInfo> info = t.node_info(node);
        if (!info) return std::nullopt;
        return NodeDetails{std::move(accessibility), std::move(*info)};
      });
  if (!details) return std::nullopt;
  return std::move(*details);
}

std::optional<ImageCapabilities> image_capabilities() {
  return try_with_tree([](TreeInterface& t) {
    ImageCapabilities caps;
    // An answer of 2 means no; every other value, 0 included, counts as support.
    caps.first = t.capability_support(68) != 2;
    caps.second = t.capability_support(69) != 2;
    // Formats are asked for only when the first capability holds; otherwise format0 keeps its
    // initial value. A list of 1 and 0 sets it to true, while 1 and 2, or an empty list, set it to
    // false.
    if (caps.first) {
      std::vector<std::uint8_t> formats = t.image_formats();
      caps.format0 = std::find(formats.begin(), formats.end(), 0) != formats.end();
    }
    return caps;
  });
}

}  // namespace zun_core::tree
