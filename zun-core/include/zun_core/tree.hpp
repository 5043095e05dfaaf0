#pragma once

// The element tree of one window: a retained tree of nodes mirroring the elements the framework
// builds, with the native widgets that some nodes own. Widgetless nodes are skipped in the native
// hierarchy: a node's widget lives in the widget of its nearest ancestor that has one, at the
// position a depth-first walk gives it. The tree measures and places nodes itself; how a node
// sizes and arranges its children is up to its LayoutBehavior.
//
// Everything here runs on the UI thread. The tree reaches the toolkit only through its Backend;
// it never holds a reference into its node store across a call out (backend, behaviour, owner
// cleanups), because those may change the store.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <zun/slot_map.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/node_id.hpp>
#include <zun_geometry/rect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/accessibility.hpp>
#include <zun_spec/animation.hpp>
#include <zun_spec/props.hpp>
#include <zun_spec/transfer.hpp>

namespace zun_core {
class Backend;
}
namespace zun_core::list {
struct ListDriver;
struct ListRowModel;
struct RowBuilder;
}  // namespace zun_core::list
namespace zun_core::tree_driver {
struct TreeDriver;
}

namespace zun_core::tree {

// --- geometry (the node keys are in node_id.hpp) ---

using zun_geometry::Rect;

struct Size {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const Size&, const Size&) = default;
};

// What a parent offers a child to measure against; an absent dimension is unconstrained.
struct SizeProposal {
  std::optional<double> width;
  std::optional<double> height;
};

// The animation used when a node's widget changes (placement, opacity, transform).
using Transition = zun_spec::animation::AnimationTiming;

// Layout direction bytes.
inline constexpr std::uint8_t kLeftToRight = 0;
inline constexpr std::uint8_t kRightToLeft = 1;

// Geometry comparisons use this tolerance.
inline constexpr double kTolerance = 0.25;

// Quantised size key of a proposal dimension: tenths, rounded half away from zero; negative and
// NaN give 0, values beyond the range the maximum; an absent dimension is the maximum.
std::uint64_t size_key(std::optional<double> dimension);

// Insets and minimum height offered to list cells.
struct CellInsets {
  double top = 0.0;
  double leading = 0.0;
  double bottom = 0.0;
  double trailing = 0.0;
  double min_height = 0.0;
  friend bool operator==(const CellInsets&, const CellInsets&) = default;
};

// Per-node layout properties, 24 bytes. What they mean is up to the node's layout behaviour; the
// tree keeps the record given at creation and applies the Tree interface's two updates to it,
// which is what the names below tell.
struct LayoutProps {
  static constexpr std::uint8_t kUnset = 255;
  // Flags the tree itself writes.
  static constexpr std::size_t kRaisedFlag = 0;  // raised by set_layout_props, never cleared
  static constexpr std::size_t kCopiedFlag = 7;  // copied from another node by copy_layout_flag

  std::uint64_t behavior_data = 0;      // given at creation; no update changes it
  std::uint16_t value = 0;              // set_layout_props bits 0-15, when not 0
  std::uint8_t first_option = kUnset;   // set_layout_props bits 16-23, when not kUnset
  std::uint8_t second_option = kUnset;  // set_layout_props bits 24-31, when not kUnset
  std::array<std::uint8_t, 12> flags{};
  friend bool operator==(const LayoutProps&, const LayoutProps&) = default;
};

// First and last text baselines of a label, when the toolkit reports them.
struct LabelMetrics {
  double first_baseline = 0.0;
  double last_baseline = 0.0;
  friend bool operator==(const LabelMetrics&, const LabelMetrics&) = default;
};

// What the cached label metrics or baseline of a node hold: none, a value, or nothing computed yet.
enum class MetricsTag : std::uint8_t { kNone = 0, kSome = 1, kNotComputed = 2 };

struct LabelMetricsSlot {
  MetricsTag tag = MetricsTag::kNotComputed;
  LabelMetrics value{};
};

struct BaselineCache {
  std::uint64_t width_key = 0;
  std::uint64_t height_key = 0;
  MetricsTag tag = MetricsTag::kNotComputed;
  double value = 0.0;
};

struct MeasureEntry {
  std::uint64_t width_key = 0;
  std::uint64_t height_key = 0;
  double width = 0.0;
  double height = 0.0;
};

inline constexpr std::size_t kMeasureCacheSize = 4;

struct ElementTree;
struct LayoutContext;

// How a node sizes and arranges its children. Shared by the nodes that use it; it sees the tree
// only through the context it is given.
class LayoutBehavior {
 public:
  virtual ~LayoutBehavior() = default;
  virtual Size measure(LayoutContext& cx, const std::vector<NodeId>& children,
                       const SizeProposal& proposal) const = 0;
  // Places the children through the context; bounds have origin (0, 0) and the node's size.
  virtual void arrange(LayoutContext& cx, const std::vector<NodeId>& children,
                       const Rect& bounds) const = 0;
  // Whether, for a node with exactly one child, label metrics are taken from that child.
  virtual bool passes_label_metrics() const = 0;
  virtual std::optional<double> baseline(LayoutContext& cx, const std::vector<NodeId>& children,
                                         double width, double height) const = 0;
};

// --- the store ---

struct Node {
  Node() = default;
  Node(std::string kind, std::shared_ptr<const LayoutBehavior> behavior, LayoutProps props = {},
       bool invalidation_barrier = false, zun_reactive::OwnerKey owner = {})
      : layout_props(props),
        kind(std::move(kind)),
        behavior(std::move(behavior)),
        owner(owner),
        invalidation_barrier(invalidation_barrier) {}

  // The last laid-out frame, relative to the origin of the nearest ancestor that has a widget.
  std::optional<Rect> frame;
  std::optional<Size> content_size;
  BaselineCache baseline_cache;
  std::optional<Transition> transition;
  // Property block, as the element's properties give it.
  std::optional<zun_spec::LabelRecord> label_record;  // a label's layout and colour part
  std::string text;
  std::vector<std::string> options;
  std::optional<std::string> tooltip;
  double value = 0.0;
  std::int64_t index = 0;
  bool checked = false;
  bool enabled = true;  // the node's own setting; disabled ancestors are not folded in
  bool focused = false;
  bool secure = false;  // a text field that hides what is typed
  std::vector<NodeId> children;
  std::vector<MeasureEntry> measure_cache;  // at most kMeasureCacheSize entries
  std::optional<std::string> accessibility_id;
  std::optional<std::string> parked_id;  // holds accessibility_id while a list row is released
  std::optional<std::string> element_id;
  zun_spec::Accessibility accessibility;
  LayoutProps layout_props;
  std::string kind;
  NodeId parent = kNullNode;
  std::shared_ptr<const LayoutBehavior> behavior;
  zun_reactive::OwnerKey owner{};
  Widget widget;
  // The rectangle last handed to the backend for the current widget; forgotten with the frame or
  // the widget (use clear_frame and replace_widget).
  std::optional<Rect> placed;
  LabelMetricsSlot label_metrics;
  bool tooltip_host = false;
  bool dirty = true;          // measurement is stale
  bool subtree_dirty = true;  // this node or a descendant needs placing
  bool invalidation_barrier = false;
  bool tweaked = false;

  void clear_frame() {
    frame.reset();
    placed.reset();
  }
  void replace_widget(Widget w) {
    widget = std::move(w);
    placed.reset();
  }
};

// A root of the tree: the window root (entry 0), a popover content (anchored), or a further
// window. A popover's size follows the window that holds its anchor.
struct RootEntry {
  NodeId node{};
  std::optional<NodeId> anchor;
  double width = 0.0;
  double height = 0.0;
};

// A widget whose node was removed; unmounted and removed by the next layout pass.
struct DeadWidget {
  std::string kind;
  Widget widget;
};

struct HitSlop {
  double top = 0.0;
  double leading = 0.0;
  double bottom = 0.0;
  double trailing = 0.0;
};

// What a row of a list shows. The numbers are part of the contract with the backend's list view;
// the first five are the list's decoration rows.
enum class RowKind : std::uint8_t {
  kTopSpace = 0,
  kHeader = 1,
  kFill = 2,  // the empty-state row: at least as tall as the room the list has left
  kFooter = 3,
  kBottomSpace = 4,
  kItem = 5,
  kSectionHeader = 6,
};

// What list and outline rows record alike: the row's own root node (its "zun.list_cell"),
// hosted by the list or outline through its driver state, the content built under it and the
// geometry the native view gave and the tree measured.
struct RowRecord {
  bool width_known = false;
  double width = 0.0;  // the width the native view last gave the row
  bool height_known = false;
  double height = 0.0;  // the height last measured for the row
  NodeId cell{};
  zun_reactive::OwnerKey owner{};                   // the reactive owner of the row's content
  std::shared_ptr<const list::RowBuilder> content;  // kept for rebinding a recycled row
  std::uint64_t item_key = 0;                       // identity of the shown item
};

struct ListRowRecord : RowRecord {
  bool bound = false;        // the row currently shows content
  bool sizing_only = false;  // the row serves only for measuring; its identifiers stay parked
  RowKind kind = RowKind::kItem;
};

// A list's entry: the driver the application set, its display-row model when the driver needs
// one, and one record per native row object, keyed by the row handle (the identity of that
// object).
struct ListDriverState {
  std::shared_ptr<const list::ListDriver> driver;
  std::shared_ptr<list::ListRowModel> model;
  // The list showed its empty-state row at the last reload (set while the driver has one).
  bool empty = true;
  std::unordered_map<std::uint64_t, ListRowRecord> rows;
};

struct OutlineRowRecord : RowRecord {
  bool view_height_known = false;  // a height set by the outline view itself
  double view_height = 0.0;
};

struct TreeDriverState {
  std::shared_ptr<const tree_driver::TreeDriver> driver;
  std::unordered_map<std::uint64_t, OutlineRowRecord> rows;
};

// Records owned by other parts of the framework; the tree only keeps and drops them per node.
using DropTarget = zun_spec::transfer::DropTarget;
struct ContextMenu;
struct MenuProvider;

using NodeHandler = zun::SharedFn<void(const NativeEvent&)>;

// Where host_of last found a row cell's record: the list or outline node and the row handle.
struct RowPlace {
  NodeId host{};
  std::uint64_t row = 0;
  bool outline = false;
};

// One window's tree. Fields in this order; the maps are keyed by the whole NodeId.
//
// The passes below are members because the framework core's tree accessors of the same names
// (zun_core::tree::first_root() and its siblings) reach the installed tree through the thread's
// context; these work on the tree they are called on.
struct ElementTree {
  ElementTree() = default;
  ElementTree(ElementTree&&) = default;
  ElementTree& operator=(ElementTree&&) = default;
  ElementTree(const ElementTree&) = delete;
  ElementTree& operator=(const ElementTree&) = delete;

  // The key of the first root entry; a tree without roots is a broken rule.
  NodeId first_root() const;

  // Links child under parent at min(position, child count) and inserts its widgets into the native
  // ancestor. Panics "attach to missing parent" or "attach missing child" for stale keys (the
  // parent is then unchanged) and "native ancestor" when the native ancestor has no widget.
  void attach_child(NodeId parent, NodeId child, std::uint64_t position);

  // The layout pass, when needs_layout is set: sizes popovers, measures and places every root,
  // re-measures rows whose cells need placing and releases dead widgets.
  void layout_if_needed();

  // Measures an outline row (measure_outline_row) at the row's known width, else the outline's
  // frame width, else the window's width.
  void measure_tree_row(NodeId outline, std::uint64_t row);

  std::shared_ptr<Backend> backend;
  zun::SlotMap<Node, NodeId> nodes;
  std::vector<RootEntry> roots;
  std::vector<DeadWidget> dead_widgets;
  std::unordered_map<NodeId, NodeId> popovers;  // anchor -> popover content root
  std::unordered_map<NodeId, std::vector<NodeHandler>> handlers;
  std::unordered_map<NodeId, std::vector<std::uint8_t>> gesture_kinds;
  std::unordered_set<NodeId> disabled;
  std::unordered_map<NodeId, HitSlop> hit_slop;
  std::unordered_map<NodeId, std::shared_ptr<DropTarget>> drop_targets;
  std::unordered_map<NodeId, NodeId> back_links;
  std::unordered_map<NodeId, NodeId> links;
  std::unordered_map<NodeId, NodeId> cell_targets;
  std::unordered_map<NodeId, std::shared_ptr<ListDriverState>> list_drivers;
  std::unordered_map<NodeId, std::shared_ptr<TreeDriverState>> tree_drivers;
  std::unordered_map<NodeId, std::shared_ptr<ContextMenu>> context_menus;
  std::unordered_map<NodeId, std::shared_ptr<MenuProvider>> menu_providers;
  std::unordered_map<NodeId, std::uint8_t> direction_overrides;
  std::unordered_map<NodeId, std::uint8_t> applied_directions;
  std::set<std::string> element_id_bases;
  std::uint64_t transition_count = 0;
  bool needs_layout = true;
  // host_of's index of the row records by cell; an entry counts only while the record it names
  // still holds that cell, else the rows are scanned and the index rebuilt.
  mutable std::unordered_map<NodeId, RowPlace> row_places;
};

// The context a behaviour gets for one measure, arrange or baseline call of its node.
struct LayoutContext {
  ElementTree& tree;
  NodeId node;
  double origin_x = 0.0;  // added to every child frame placed through the context
  double origin_y = 0.0;
  double width = 0.0;  // the node's size; 0 while measuring
  double height = 0.0;
  std::uint8_t direction = kLeftToRight;

  // The operations, in slot order.
  double zero_metric() const { return 0.0; }
  std::optional<LabelMetrics> label_metrics(NodeId key);
  CellInsets default_insets() const { return CellInsets{6.0, 16.0, 6.0, 16.0, 44.0}; }
  void touch_widget();
  Size measure_child(NodeId key, const SizeProposal& proposal);
  // Mirrors x in a right-to-left context before placing.
  void place_child(NodeId key, Rect rect);
  void place_child_unmirrored(NodeId key, const Rect& rect);
  LayoutProps layout_props_of(NodeId key) const;
  std::vector<NodeId> children_of(NodeId key) const;
  Size measure_own_label(const SizeProposal& proposal);
  std::optional<double> baseline_of(NodeId key, double width, double height);
  void set_content_size(double width, double height);
  double native_metric();
  void noop() {}
  std::optional<double> optional_metric() const { return std::nullopt; }
};

// The framework's default direction for nodes without an override.
std::uint8_t global_direction();

// Creates a window's tree: the root node ("zun.container", the root behaviour, the reactive root
// owner, the root view as its widget) at index 1, version 1, and its root entry.
ElementTree new_tree(std::shared_ptr<Backend> backend, Widget root_view, double width,
                     double height);

// Inserts a detached node and answers its key. A full store is a broken rule.
NodeId insert_node(ElementTree& tree, Node node);

// The root node's behaviour: measures as its first child, and gives that child the full size.
std::shared_ptr<const LayoutBehavior> root_behavior();
Size root_measure(LayoutContext& cx, const std::vector<NodeId>& children,
                  const SizeProposal& proposal);
void root_arrange(LayoutContext& cx, const std::vector<NodeId>& children, const Rect& bounds);

// The widget that shows a node: its own, else that of its chain of only children (at most 16
// nodes looked at), with the key of the node holding it.
struct NativeView {
  Widget widget;
  NodeId node;
};
std::optional<NativeView> native_view(const ElementTree& tree, NodeId key);

// Appends the nearest widget-owning descendants of a node, in depth-first child order.
void native_descendants(const ElementTree& tree, NodeId key, std::vector<NodeId>& out);

// Whether key is subtree_root or lies below it.
bool contains(const ElementTree& tree, NodeId subtree_root, NodeId key);

// Walks from `from` up through the parents, the node itself first, calling visit(key, node) for
// each live node until visit answers true or the chain ends at a root, a stale key or a node that
// names itself as its parent. At most as many steps as the store has nodes are taken, so a parent
// chain that loops cannot hang the walk. Answers the key at which visit answered true. A Tree that
// is not const gives visit a Node it may change.
template <class Tree, class Visit>
requires std::is_same_v<std::remove_const_t<Tree>, ElementTree> std::optional<NodeId>
for_each_ancestor(Tree& tree, NodeId from, Visit&& visit) {
  NodeId current = from;
  for (std::uint64_t steps = 0; steps <= tree.nodes.size(); ++steps) {
    auto* node = tree.nodes.get(current);
    if (!node) break;
    if (visit(current, *node)) return current;
    if (is_null(node->parent) || node->parent == current) break;
    current = node->parent;
  }
  return std::nullopt;
}

// The parent of a live node; the null key for roots and stale keys.
NodeId parent_of(const ElementTree& tree, NodeId key);

// Whether the node or one of its ancestors is in `disabled`.
bool in_disabled_subtree(const ElementTree& tree, NodeId key);

// The list or outline node hosting a row root (a "zun.list_cell" node that a row record names),
// through the tree's index of rows.
std::optional<NodeId> host_of(const ElementTree& tree, NodeId key);

// The node's layout direction: its own override, else its parent's (a row's host's), else the
// global direction.
std::uint8_t effective_direction(const ElementTree& tree, NodeId key);
// Records and pushes a direction to the node's widget when it changed.
void apply_direction(ElementTree& tree, NodeId key, std::uint8_t direction);

// Marks the node and its ancestors for placing and clears their measurement caches, stopping the
// clearing above a barrier node whose baseline was not cached. The caller sets needs_layout.
void mark_chain_dirty(ElementTree& tree, NodeId key);
// Clears the measurement caches of a whole subtree.
void mark_subtree_dirty(ElementTree& tree, NodeId key);

// Appends (identifier, y) for the identified nodes below key that have a frame, not entering
// lists, scroll views or identified nodes.
void collect_accessibility_ids(const ElementTree& tree, NodeId key, double y_offset,
                               std::vector<std::pair<std::string, double>>& out);
// Hides, respectively restores, the identifiers of a subtree (released list rows).
void park_ids(ElementTree& tree, NodeId key);
void unpark_ids(ElementTree& tree, NodeId key);

// --- attachment and removal ---

// Unlinks a node, takes its widgets out of the native ancestor and removes its subtree.
void detach_node(ElementTree& tree, NodeId key);

// Removes a node and everything it owns (popover content, list and outline rows, map entries,
// per-node state elsewhere). Leaves the parent's children and the native hierarchy alone.
void remove_subtree(ElementTree& tree, NodeId key);

// Pushes the effective enabled state to the widgets of a subtree.
void apply_enabled(ElementTree& tree, NodeId key);

// The change record that sets only the enabled state of a built-in control; none for kinds
// without one.
std::optional<PieceUpdate> enabled_update(std::string_view kind, bool enabled);

// Whether a change record turns a built-in control on: the enabled-with-true change of a button,
// toggle, slider, picker or text field.
bool is_enable_update(const PieceUpdate& update);

// --- layout ---

// Measures a node for a proposal (cached per proposal while the node is clean).
Size measure_node(ElementTree& tree, NodeId key, const SizeProposal& proposal);

// Gives a node its frame (rect relative to the origin) and places its widget and children.
void layout_node(ElementTree& tree, NodeId key, const Rect& rect, bool root, double origin_x,
                 double origin_y);

// The size of a popover's content root, from the window that holds its anchor.
Size anchored_root_size(ElementTree& tree, NodeId anchor, NodeId content_root);

// The animation for a change of the node's widget: none when motion is reduced, else the
// framework's current transition, else the node's own or its nearest ancestor's.
std::optional<Transition> transition_in_force(const ElementTree& tree, NodeId key);

// --- rows of lists and outlines ---

// Measures a bound list row at a width and lays out its cell. The row's kind gives its height:
// spacers take the driver's insets, item rows the driver's item height unless it measures them,
// the fill row at least the room the list has left; other rows are measured. A height that moved
// by more than the tolerance is reported to the list widget, and a header or footer that did
// measures the fill row again.
void measure_list_row(ElementTree& tree, NodeId list, std::uint64_t row, double width);
// The same at the row's known width, else the list's frame width, else the window's width.
void measure_list_row(ElementTree& tree, NodeId list, std::uint64_t row);
// Measures an outline row at a width and lays out its cell: the height the outline view set, else
// the driver's row height unless it measures rows.
void measure_outline_row(ElementTree& tree, NodeId outline, std::uint64_t row, double width);

// What a list view is asked to scroll to: a display row, or the end without one.
struct ListScrollRequest {
  bool to_row = false;
  std::uint64_t row = 0;
  bool animated = false;
  std::uint8_t position = 0;  // where the row goes; the list view gives it its meaning
};

// Asks the list widget to scroll (not animated while motion is reduced); when the widget does not
// handle it, sends the list update that does. Nothing for a list without a widget.
void scroll_list_to(ElementTree& tree, NodeId list, ListScrollRequest request);

// The insets offered to a list cell of the row kind: the standard ones under a list with a
// widget (without top, bottom and minimum height for section headers, none for decoration rows),
// the horizontal ones taken from the driver's leading and trailing insets plus the list's
// standard extra.
CellInsets cell_insets(const ElementTree& tree, NodeId node, RowKind kind);

}  // namespace zun_core::tree
