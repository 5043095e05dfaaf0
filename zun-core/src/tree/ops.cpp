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
#include <zun_core/conformance.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/runtime.hpp>

#include "tree/internal.hpp"

namespace zun_core::tree {
namespace {

// Turns calls that name nodes by id into edits of the shared tree or requests to its backend. Ids
// may be stale, so an operation usually looks the node or its widget up first and answers a miss
// with an empty result, false or no action. Edits that affect geometry do not lay out at once:
// they mark the chain above the node dirty and set needs_layout, and the work waits for
// layout_if_needed. Windows and popovers also depend on the root list, whose first entry is
// treated as the main window. Two link maps let lookups jump between nodes that are not parent and
// child.
inline constexpr const char* kWindowGone = "window is gone";

// A size is changed when a component differs or is NaN.
bool size_changed(double old_w, double old_h, double w, double h) {
  // NaN equals nothing, itself included, so once a NaN width is stored each later call reports a
  // change, even with the same arguments. The comparison is exact: 800 to 800.1 counts as a
  // change.
  return !(old_w == w) || !(old_h == h);
}

// Drops the entry only; the node and its subtree stay in the store. No match is fine. Layout is
// not requested here, so a caller that needs it sets the flag itself.
void erase_root_entries(ElementTree& tree, NodeId key) {
  std::erase_if(tree.roots, [&](const RootEntry& e) { return e.node == key; });
}

}  // namespace

// The position is the child count before the insert: with three children the new one goes to index
// 3. An unknown parent gives position 0 and the call still reaches attach_child.
void ElementTreeOps::append_child(NodeId parent, NodeId child) {
  const Node* p = tree.nodes.get(parent);
  tree.attach_child(parent, child, p ? p->children.size() : 0);
}

// Returns true when the node ends up under new_parent, which includes the case where it was there
// already; its place among the siblings is then left alone. A false result means nothing was
// changed.
bool ElementTreeOps::move_node(NodeId node, NodeId new_parent) {
  Node* n = tree.nodes.get(node);
  if (!n || !tree.nodes.contains(new_parent)) return false;
  if (n->parent == new_parent) return true;
  // A node listed as a root must not also become a child, or it would be reached both through its
  // root entry and through its new parent.
  if (std::any_of(tree.roots.begin(), tree.roots.end(),
                  [&](const RootEntry& e) { return e.node == node; }))
    return false;
  // The new parent must not be the node or lie below it.
  if (for_each_ancestor(tree, new_parent, [&](NodeId key, const Node&) { return key == node; }))
    return false;
  // Appending a node that has a parent moves it.
  append_child(new_parent, node);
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
  tree.attach_child(parent, child, position);
}

void ElementTreeOps::set_children(NodeId node, std::vector<NodeId> children) {
  Node* n = tree.nodes.get(node);
  if (!n) {
    // An unknown node still asks for a layout pass, although there is no chain to mark dirty.
    tree.needs_layout = true;
    return;
  }
  // The comparison includes order, so {a, b} to {b, a} is a change, while an identical list costs
  // no layout.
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

// Handlers pile up in call order and duplicates are kept. The liveness test comes first because
// indexing the map would create an entry for a stale id.
void ElementTreeOps::add_handler(NodeId node, NodeHandler handler) {
  if (!tree.nodes.contains(node)) return;
  tree.handlers[node].push_back(std::move(handler));
}

// Returns a copy, so a caller can run the handlers while one of them registers another without
// disturbing its own iteration.
std::vector<NodeHandler> ElementTreeOps::handlers(NodeId node) {
  auto it = tree.handlers.find(node);
  return it == tree.handlers.end() ? std::vector<NodeHandler>{} : it->second;
}

// The id returned belongs to the node that carries the view, which can differ from the node asked
// about.
std::optional<NodeId> ElementTreeOps::native_view_id(NodeId node) {
  std::optional<NativeView> view = native_view(tree, node);
  if (!view) return std::nullopt;
  return view->node;
}

// Records one direction only: gesture_target follows back_links, while resolve_link reads the
// other map and does not see this entry. A later call for the same node replaces the earlier
// target.
void ElementTreeOps::link(NodeId node, NodeId target) {
  if (node == target || !tree.nodes.contains(node)) return;
  tree.back_links[node] = target;
}

// After link_both(a, b), resolve_link(a) gives b as long as b is live, and a gesture search that
// reaches b can continue towards a.
void ElementTreeOps::link_both(NodeId node, NodeId target) {
  if (node == target || !tree.nodes.contains(node)) return;
  tree.links[node] = target;
  tree.back_links[target] = node;
}

// Follows a single hop, not a chain. With no link, or a link to a node that has since been
// removed, the node stands for itself, so callers get an id in every case.
NodeId ElementTreeOps::resolve_link(NodeId node) {
  auto it = tree.links.find(node);
  if (it != tree.links.end() && tree.nodes.contains(it->second)) return it->second;
  return node;
}

void ElementTreeOps::record_cell_target(NodeId node) {
  // The walk starts at the node itself, so a list cell can be recorded as its own target. The
  // nearest cell wins, a later call for that cell overwrites the record, and a node outside any
  // cell records nothing.
  std::optional<NodeId> cell = for_each_ancestor(
      tree, node, [](NodeId, const Node& n) { return n.kind == "zun.list_cell"; });
  if (cell) tree.cell_targets[*cell] = node;
}

void ElementTreeOps::op25() {}

std::vector<std::string> ElementTreeOps::element_id_bases() {
  return std::vector<std::string>(tree.element_id_bases.begin(), tree.element_id_bases.end());
}

bool ElementTreeOps::op32() {
  return false;
}

void ElementTreeOps::dismiss_popover(NodeId anchor, NodeId content) {
  // Both anchor and content must match. If the anchor already shows newer content, a late
  // dismissal of the old one leaves the new popover open.
  if (auto it = tree.popovers.find(anchor); it != tree.popovers.end() && it->second == content) {
    tree.popovers.erase(it);
    erase_root_entries(tree, content);
    // The widget is looked up while the content is still attached; detaching comes last, below.
    if (Widget widget = widget_of(tree, content)) tree.backend->dismiss_popover(widget);
  }
  // Runs even when the pair did not match, so content whose popover record is already gone still
  // leaves the tree.
  if (tree.nodes.contains(content)) detach_node(tree, content);
}

void ElementTreeOps::show_toast(NodeId node, std::string text) {
  std::optional<NativeView> view = native_view(tree, node);
  // With no native view to show it on, the toast is dropped.
  if (!view) return;
  tree.backend->show_toast(view->widget, text);
}

void ElementTreeOps::announce(std::string text, std::uint8_t priority) {
  // The record is made before the backend speaks, so it holds the text whatever the backend does
  // with it.
  conformance::record_announcement(text);
  tree.backend->announce(text, priority);
}

void ElementTreeOps::set_menu_bar(std::vector<menu::MenuEntry> entries) {
  // Must come before the next line, which moves the entries away.
  collect_element_id_bases(entries, tree.element_id_bases);
  tree.backend->set_menu_bar(std::move(entries));
}

// The result says whether the node had a widget to receive the update, not whether the update had
// an effect.
bool ElementTreeOps::toolbar_action(NodeId node, zun_spec::ToolbarUpdate update) {
  Widget widget = widget_of(tree, node);
  if (!widget) return false;
  tree.backend->toolbar_action(tree, widget, std::move(update));
  return true;
}

// All or nothing: a missing frame or content size gives no answer. A 300 by 200 frame around 300
// by 900 content gives {300, 200, 300, 900}.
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

// The value 2 removes the node's override; other values are stored as the override. A call that
// leaves the override map as it was returns before the subtree walk and the layout request.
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
  // An explicit stack replaces recursion, so deep trees do not consume call stack. The override
  // map is already updated here, because the direction of each visited node is computed from the
  // tree during the walk.
  std::vector<NodeId> stack{node};
  while (!stack.empty()) {
    NodeId k = stack.back();
    stack.pop_back();
    const Node* n = tree.nodes.get(k);
    if (!n) continue;
    // The child list is copied, so nothing below reads through the node pointer once
    // apply_direction has been called.
    std::vector<NodeId> next = n->children;
    // Rows of lists and outlines hold their cells in the driver, so those cells are added to the
    // walk beside the ordinary children.
    if (auto list = tree.list_drivers.find(k); list != tree.list_drivers.end()) {
      for (const auto& [handle, row] : list->second->rows)
        next.push_back(row.cell);
    }
    if (auto outline = tree.tree_drivers.find(k); outline != tree.tree_drivers.end()) {
      for (const auto& [handle, row] : outline->second->rows)
        next.push_back(row.cell);
    }
    // The direction is resolved afresh per node instead of passing the argument down, since 2 is a
    // request to clear and not a direction to apply.
    apply_direction(tree, k, zun_core::tree::effective_direction(tree, k));
    stack.insert(stack.end(), next.begin(), next.end());
  }
  mark_chain_dirty(tree, node);
  tree.needs_layout = true;
}

std::uint8_t ElementTreeOps::effective_direction(NodeId node) {
  return zun_core::tree::effective_direction(tree, node);
}

// Guards callers that multiply by the factor: 1.25 passes through, while 0, a negative value,
// infinity or NaN becomes 1.0.
double ElementTreeOps::text_scale_factor() {
  const double factor = tree.backend->text_scale_factor();
  return std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
}

void ElementTreeOps::invalidate(NodeId node) {
  mark_chain_dirty(tree, node);
  tree.needs_layout = true;
}

// Sets the flag without marking a node dirty; use invalidate when a particular node's measurements
// are out of date.
void ElementTreeOps::request_layout() {
  tree.needs_layout = true;
}

void ElementTreeOps::layout_if_needed() {
  tree.layout_if_needed();
}

// Needs at least one root and panics otherwise. The size goes to the first entry, and the return
// value echoes the arguments.
Size ElementTreeOps::set_window_size(double width, double height) {
  if (tree.roots.empty()) zun::panic(kNoRoots);
  RootEntry& entry = tree.roots.front();
  // Repeating 800 by 600 leaves the tree untouched, so a stream of identical resize events causes
  // no layout.
  if (size_changed(entry.width, entry.height, width, height)) {
    entry.width = width;
    entry.height = height;
    mark_chain_dirty(tree, entry.node);
    tree.needs_layout = true;
  }
  return Size{width, height};
}

void ElementTreeOps::op71(std::string_view) {}

// Zero means either no children or no such node; is_live tells them apart.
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
  // A null parent and a node that names itself as its parent both count as having none, which
  // keeps a caller climbing by repeated calls from sticking on one node.
  if (!n || is_null(n->parent) || n->parent == node) return std::nullopt;
  return n->parent;
}

// The view does not own its text. Copy it before keeping it past a change to the tree.
std::optional<std::string_view> ElementTreeOps::kind(NodeId node) {
  const Node* n = tree.nodes.get(node);
  if (!n) return std::nullopt;
  return std::string_view(n->kind);
}

// Empty both for an unknown node and for a live one without an id.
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
  // A live node can also return empty here, when no frame is stored on it.
  if (!n) return std::nullopt;
  return n->frame;
}

std::optional<NativeState> ElementTreeOps::native_state(NodeId node) {
  Widget widget = widget_of(tree, node);
  if (!widget) return std::nullopt;
  return tree.backend->native_state(widget);
}

bool ElementTreeOps::toggle_sidebar(NodeId node) {
  Widget widget = widget_of(tree, node);
  if (!widget) return false;
  // This false comes from the backend and looks the same to the caller as the missing widget
  // above.
  return tree.backend->toggle_sidebar(widget);
}

std::uint64_t ElementTreeOps::op86() {
  return 0;
}

void ElementTreeOps::op87(bool) {}

CaptureAnswer ElementTreeOps::capture_after_paint(std::optional<NodeId> window,
                                                  std::shared_ptr<const CaptureArgument> argument) {
  std::optional<Widget> widget;
  // For no window, or the first root, the optional stays empty and the backend works from the tree
  // alone. Only another window has its widget resolved.
  if (window && *window != tree.first_root()) {
    widget = widget_of(tree, *window);
    // The outer optional is set by now; the test is on the widget inside it. A window without one
    // gives an error value and the backend is not called.
    if (!*widget) return CaptureError{std::string(kWindowGone)};
  }
  return tree.backend->capture_after_paint(tree, widget, std::move(argument));
}

BytesOrError ElementTreeOps::snapshot_window_png() {
  return tree.backend->snapshot_window_png(tree);
}

// Answers for the first root only; without a widget there is nothing to measure.
std::optional<WindowInsets> ElementTreeOps::window_insets() {
  Widget root = widget_of(tree, tree.first_root());
  if (!root) return std::nullopt;
  return tree.backend->window_insets(root);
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
  return tree.first_root();
}

void ElementTreeOps::remove_root(NodeId node) {
  // The root entry goes first, so the list does not name a node whose subtree is being removed.
  erase_root_entries(tree, node);
  remove_subtree(tree, node);
  tree.needs_layout = true;
}

// Unlike set_window_size, an unknown node does not panic. It changes nothing, yet the requested
// size is still returned, so the result is no proof that the root exists.
Size ElementTreeOps::set_root_size(NodeId node, double width, double height) {
  for (RootEntry& entry : tree.roots) {
    if (entry.node != node) continue;
    if (size_changed(entry.width, entry.height, width, height)) {
      entry.width = width;
      entry.height = height;
      mark_chain_dirty(tree, node);
      tree.needs_layout = true;
    }
    // One match is enough, since add_root does not add a second entry for the same node.
    break;
  }
  return Size{width, height};
}

Size ElementTreeOps::add_root(NodeId node, double width, double height) {
  // Adding a root twice keeps the first entry and its stored size, though the new size is
  // returned. Use set_root_size to resize an existing root.
  if (std::none_of(tree.roots.begin(), tree.roots.end(),
                   [&](const RootEntry& e) { return e.node == node; })) {
    tree.roots.push_back(RootEntry{node, std::nullopt, width, height});
    tree.needs_layout = true;
  }
  return Size{width, height};
}

// The narrow counterpart of remove_root: the node stays in the store and no layout is requested.
void ElementTreeOps::remove_root_entry(NodeId node) {
  erase_root_entries(tree, node);
}

// Only asks the backend to close the native window; the root entry is not touched here.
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
  // Tested before the widget lookup, because the main window has its own capture path and would
  // otherwise be captured as a dialog.
  if (node == tree.first_root()) return tree.backend->snapshot_window_png(tree);
  if (Widget widget = widget_of(tree, node)) return tree.backend->snapshot_dialog_png(tree, widget);
  return zun::Err(std::string(kWindowGone));
}

// The table is a static constant, so the reference stays valid for the whole run and may be kept.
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

// Values 4, 5 and 6 give false. The rest give true, including numbers with no special meaning
// here, such as 200.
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
  // Answers at once with an empty list, before this method returns, so a caller must be ready for
  // the callback during its own call. An empty completion is skipped.
  if (completion) completion.call_once(std::vector<std::string>{});
}

void ElementTreeOps::op138() {}

void ElementTreeOps::op139() {}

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

// Cuts the id at its first single colon: "row:3" gives "row", "a::b:3" gives "a::b", and "row"
// comes back whole. The result is a view into the argument and lives no longer than that text.
std::string_view element_id_base(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] != ':') continue;
    // Pairs are consumed from the left, so in "a:::b" the first two colons form a pair and the
    // third one cuts, giving "a::". The bound check makes a trailing colon a single one.
    if (i + 1 < id.size() && id[i + 1] == ':') {
      ++i;  // part of a "::" pair
      continue;
    }
    return id.substr(0, i);
  }
  return id;
}

}  // namespace zun_core::tree
