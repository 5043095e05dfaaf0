#pragma once

// Calls into the installed element tree. Framework code never keeps a reference to the tree:
// every use takes the `tree` member of the thread's ThreadState exclusively, checks that a tree
// is installed, runs Tree interface operations, releases the member and then, for most entry
// points, flushes: runs the event pump when events were queued meanwhile (the backend reports
// events synchronously, and they cannot be handled while the tree is held), then the deferred
// callbacks.
//
// Families of accessors:
//   F (facade)          with_tree, then flush_after_tree_call, always;
//   T (tolerant)        try_with_tree; when the operation ran, the flush follows; when it did not
//                       (tree held or not installed), none and no flush;
//   P (plain)           with_tree alone; the caller flushes;
//   Q (plain tolerant)  try_with_tree alone.
// F and P accessors used while the tree is held (from inside a tree operation) are a broken rule
// ("already borrowed"); without a tree they panic with kNoTree. Work that may run inside a tree
// operation uses run_or_defer or post_event instead, which queue rather than access.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <zun/panic.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/theme.hpp>

namespace zun_core::tree {

// --- primitives ---

// Runs the operation on the installed tree while holding it exclusively; no flush.
template <class F>
auto with_tree(F&& op) -> std::invoke_result_t<F&, TreeInterface&> {
  auto held = thread_state().tree.write();
  if (!*held) zun::panic(kNoTree);
  return op(**held);
}

// The same, answering none (false for operations without a result) at once, without running or
// flushing anything, when the tree is held, not installed, or the thread's context is gone.
template <class F, class R = std::invoke_result_t<F&, TreeInterface&>>
auto try_with_tree(F&& op) -> std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> {
  using Answer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  ThreadState* ts = thread_state_try();
  if (!ts) return Answer{};
  auto held = ts->tree.try_write();
  if (!held || !**held) return Answer{};
  TreeInterface& tree = ***held;
  if constexpr (std::is_void_v<R>) {
    op(tree);
    return true;
  } else {
    return std::optional<R>(op(tree));
  }
}

// Takes and clears events_pending and runs the event pump when it was set; then, always, runs
// the deferred callbacks.
void flush_after_tree_call();

// Family F and T forms of the primitives.
template <class F>
auto facade_call(F&& op) -> std::invoke_result_t<F&, TreeInterface&> {
  if constexpr (std::is_void_v<std::invoke_result_t<F&, TreeInterface&>>) {
    with_tree(op);
    flush_after_tree_call();
  } else {
    auto result = with_tree(op);
    flush_after_tree_call();
    return result;
  }
}
template <class F>
auto tolerant_call(F&& op) {
  auto result = try_with_tree(op);
  if (result) flush_after_tree_call();
  return result;
}

// Installs a tree: takes `tree` exclusively (a broken rule while it is held), destroys the tree
// installed before while still holding it, stores the new one, releases.
void install_tree_slot(std::unique_ptr<TreeInterface> tree);

// Window activation's install: resets navigation's per-window state, installs the tree, then
// re-reads the window-dependent appearance from it (dark style, palette, reduced motion).
void install_tree(std::unique_ptr<TreeInterface> tree);

// True while a tree call is in progress or a tree is installed; false without a context.
bool has_tree();
// Asks for the event pump to run when the current tree call ends.
void mark_tree_dirty();
std::uint64_t pump_turn();
// The node that last gained keyboard focus and has not lost it.
std::optional<NodeId> focused_node();

// --- family F ---

void mark_layout_dirty();
void layout_if_needed();
void publish_route(std::string_view route);
Size set_root_size(double width, double height);
void link_node_keys(NodeId node, NodeId target);
std::vector<Monitor> monitors();
std::shared_ptr<const tree_driver::TreeDriver> tree_driver(NodeId outline);
std::shared_ptr<const list::ListDriver> list_driver(NodeId list);
std::optional<NodeId> first_child(NodeId node);
std::optional<std::string> node_kind(NodeId node);
BytesOrError snapshot_window_png();
NodeId first_root();
// The label of the node's accessibility record; none without one or for a stale key.
std::optional<std::string> accessibility_label(NodeId node);
// The node's element ID, the identifier automation finds it by; none without one or for a stale
// key.
std::optional<std::string> element_id_of(NodeId node);
// Whether the node is a text field that hides what is typed (false for a stale key), so that
// what is typed there is never written down or shown.
bool is_secure_text(NodeId node);
bool op158();
bool is_dark();
bool lifecycle_state_check(std::uint8_t state);
Size set_root_entry_size(NodeId node, double width, double height);
void measure_tree_row(NodeId outline, std::uint64_t row);
void attach_child(NodeId parent, NodeId child);
void set_window_state(NodeId node, std::shared_ptr<const WindowStateRequest> request);
void close_window(NodeId node);
void set_window_title(NodeId node, std::string title);
// Packs the items into the header bar of the node's window; 0 when it has none.
std::int32_t pack_header_bar(NodeId node, std::vector<std::shared_ptr<HeaderItem>> items);
void reload_list(NodeId list);
void set_application_menu(std::vector<menu::MenuEntry> entries);
// The launcher menu goes through the same operation (117), which this tree ignores.
void set_launcher_menu(std::vector<menu::MenuEntry> entries);
void hold_application(bool hold);
void quit_application();
void remove_node(NodeId node);
void remove_root(NodeId node);
// Removes the node's root entries and then the node, within one hold.
void remove_root_entry(NodeId node);
void set_text_and_flush(NodeId node, std::string text);
std::uint8_t capability_support(std::uint8_t capability);
// Notes the URI in the opened-URL log while that records, then offers it to the application's own
// link routing; opens it with the desktop when that does not take it.
void open_uri(std::string uri, std::string_view extra);

// --- family T ---

std::optional<NodeId> first_root_tolerant();
std::optional<RowCell> tree_cell(NodeId outline, std::uint64_t row, Widget cell_widget);
std::optional<RowCell> list_cell(NodeId list, std::uint64_t row, Widget cell_widget,
                                 RowKind row_kind, std::uint64_t item_key);

// The backend's palette: the dark flag, then the colour of each theme role, in role order.
using ThemePalette = zun_spec::theme::ThemePalette;
std::optional<ThemePalette> theme_palette();
std::optional<bool> prefers_reduced_motion();
std::optional<bool> is_dark_tolerant();
std::optional<double> tree_row_height(NodeId outline, std::uint64_t row);
std::optional<double> list_row_height(NodeId list, std::uint64_t row);
bool remove_list_row(NodeId list, std::uint64_t row);
bool park_tree_row(NodeId outline, std::uint64_t row);
bool set_tree_row_width(NodeId outline, std::uint64_t row, double width);
bool set_tree_row_size(NodeId outline, std::uint64_t row, double width, double height);
bool set_list_row_width(NodeId list, std::uint64_t row, double width);
bool unbind_list_row(NodeId list, std::uint64_t row);
bool invalidate_and_layout();
// The accessibility identifier of a node.
std::optional<std::string> try_node_string(NodeId node);
// The text of a node's inspection values.
std::optional<std::string> try_node_props_string(NodeId node);

// --- family P (the caller flushes) ---

// Installs zun_core::root_window_event for the root as the root's node handler.
void install_root_event_handler(NodeId root);
void install_node_handler(NodeId node, NodeHandler handler);
// Sets the accessibility identifier on the node the key links to.
void set_node_accessibility(NodeId node, std::string id);
frames::FrameHandle request_frame(NodeId node, frames::TickCallback callback);
void update_props(NodeId node, PieceUpdate props);
// The props change of a node whose window closes: its cover is dismissed.
void update_props_on_close(NodeId node);
std::optional<NodeId> find_node_by_text(std::string_view text);
std::optional<Rect> first_root_frame();
// The next enclosing node that handles the kind and the offset from the node's coordinates to
// that node's.
struct AncestorOffset {
  NodeId ancestor{};
  double dx = 0.0;
  double dy = 0.0;
};
std::optional<AncestorOffset> gesture_ancestor_offset(NodeId node, gesture::GestureKind kind);
// A "zun.layout" node without a widget, owned by the reactive runtime's current owner; a barrier
// byte other than 0 makes it an invalidation barrier.
NodeId create_layout_node(std::shared_ptr<const LayoutBehavior> behavior, LayoutProps layout,
                          std::uint8_t barrier = 0);
// A node of the kind with a native widget made by the backend from the props.
NodeId create_node_with_handle(std::string_view kind, const PieceUpdate& props);
bool toolbar_action(NodeId node, zun_spec::ToolbarUpdate update);
// Measures a list row; with flag 1 the row is then parked (it was bound only to be sized).
void measure_list_row(NodeId list, std::uint64_t row, std::uint8_t flag);
void bind_list_row(NodeId list, std::uint64_t row, NodeId cell, list::RowContent content,
                   RowKind row_kind, std::uint64_t item_key);
void bind_tree_row(NodeId outline, std::uint64_t row, NodeId cell, list::RowContent content);
// Appends the handlers of the node's widgetless single-child ancestors, nearest first.
void ancestor_handlers(NodeId node, std::vector<NodeHandler>& out);
// Sets the text of a text field or text area; other nodes (and stale keys) get the text as a
// synthesized-text event, which the caller's flush delivers.
void set_text(NodeId node, std::string text);
void set_menu_bar(std::vector<menu::MenuEntry> entries);

inline constexpr const char* kSynthesizedText = "zun:synthesized-text";

// --- windows, roots and popovers (family F) ---

OpenWindowOutcome open_window(std::shared_ptr<const WindowDescriptor> descriptor, bool dialog);
// The node's laid-out frame.
std::optional<Rect> node_frame(NodeId node);
// The window's frame in screen coordinates, when the toolkit reports it.
std::optional<Rect> window_frame(NodeId node);
// The live node the node's link record names; none without one.
std::optional<NodeId> linked_node(NodeId node);
BytesOrError snapshot_window(NodeId node);
CaptureAnswer capture_after_paint(std::optional<NodeId> window,
                                  std::shared_ptr<const CaptureArgument> argument);

// --- child creation ---

// Create a node and attach it at the end of the parent's children in one step: the node is
// created (create_layout_node, respectively create_node_with_handle), the events the backend
// queued meanwhile are pumped and the deferred callbacks run, and then the node is attached
// (attach_child, which flushes again). Answer the new node.
NodeId append_layout_node(NodeId parent, std::shared_ptr<const LayoutBehavior> behavior,
                          LayoutProps layout, std::uint8_t barrier);
NodeId append_native_node(NodeId parent, std::string_view kind, const PieceUpdate& props);

// --- family Q ---

struct NodeDetails {
  std::optional<zun_spec::Accessibility> accessibility;
  NodeInfo info;
};
std::optional<NodeDetails> node_info(NodeId node);

// (capability 68 supported, capability 69 supported, format 0 listed).
struct ImageCapabilities {
  bool first = false;
  bool second = false;
  bool format0 = false;
  friend bool operator==(const ImageCapabilities&, const ImageCapabilities&) = default;
};
std::optional<ImageCapabilities> image_capabilities();

}  // namespace zun_core::tree
