#pragma once

// The Tree interface: the one operation set through which the framework core, the standard
// pieces, the application and the automation host act on a window's element tree and, through it,
// on the toolkit backend. Operations are known by number (TreeOp); the order of the interface is
// part of it. The interface is shared with the framework's other toolkits, so several operations
// answer a constant or do nothing in this one.
//
// Most operations take a NodeId first and do nothing, or answer the absent form of their result,
// when the key is stale.
//
// Framework code never holds a reference to the installed tree: it reaches it through the
// accessors of the thread's framework context (tree_access.hpp), which take the tree exclusively
// for one call. Events the backend reports during an operation are queued, not pumped.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun/result.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/list.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_geometry/color.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_spec/accessibility.hpp>
#include <zun_spec/font_classes.hpp>
#include <zun_spec/image.hpp>
#include <zun_spec/paint.hpp>

namespace zun_core::tree {

// --- records handed through the interface ---

// Records whose members belong to the modules that build them (text fields, windows,
// status items, images, fonts, lists, outlines, drag and drop); the tree passes them through.
struct TextFieldOptions;
struct NodeTransform;
struct HeaderItem;
struct WindowDescriptor;
struct WindowStateRequest;
struct StatusItem;
struct LauncherProgress;
struct PromptRequest;
struct PayloadProvider;

// A request to hear of pulls past a scrolled window's top edge: the node that hears of them.
struct EdgeWatch {
  NodeId node{};
};

// A text to measure in a font: the font's family (the default font without one), weight class and
// slant, its size in pixels (the default size when 0 or less), and the text.
struct FontRequest {
  zun_spec::Font font{};
  double pixel_size = 0.0;
  std::string text{};
};

// What a font request measures, in pixels: the text's ink rectangle (against the layout's
// origin), its logical width and height, its first line's baseline, and the font's cap height
// (the height of "H" above the baseline).
struct FontMetrics {
  Rect ink{};
  double width = 0.0;
  double height = 0.0;
  double baseline = 0.0;
  double cap_height = 0.0;
  friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

// A toolbar item placed in a window's header bar: its element identifier when it carries one,
// and the item as the backend builds its widget from it.
struct HeaderItem {
  std::optional<std::string> identifier;
  PieceUpdate item;
};

// The launcher's badge: cleared, a count, or a text.
struct LauncherBadge {
  std::variant<std::monostate, std::uint32_t, std::string> value;
  friend bool operator==(const LauncherBadge&, const LauncherBadge&) = default;
};

// Where a scroll goes: an edge, a point, or the element with an identifier.
struct ScrollTarget {
  struct Top {};
  struct Bottom {};
  struct LeadingEdge {};
  struct TrailingEdge {};
  struct Point {
    double x = 0.0;
    double y = 0.0;
  };
  struct ElementId {
    std::string id;
  };
  std::variant<Top, Bottom, LeadingEdge, TrailingEdge, Point, ElementId> value;
};

// A widget's live state as the toolkit reads it from the native widget, for inspection. An
// optional field the toolkit does not report stays unset.
struct NativeState {
  std::optional<double> number;  // a scale's value, a progress bar's fraction
  std::optional<Rect> bounds;    // relative to its window, while the widget is mapped
  // The native accessibility label, value and identifier.
  std::optional<std::string> label;
  std::optional<std::string> value;
  std::optional<std::string> identifier;
  std::optional<std::string> text;  // the text the widget shows
  // The native accessibility role, with the level of a heading.
  zun_spec::AccessibilityRole role = zun_spec::AccessibilityRole::None;
  std::uint8_t heading_level = 0;
  // Whether the toolkit reports the native view's accessibility properties and visibility.
  bool exposed = false;
  std::optional<bool> checked;  // a toggle's active state
  bool enabled = true;          // the widget is sensitive
  std::optional<bool> visible;  // unknown when the toolkit cannot tell
  friend bool operator==(const NativeState&, const NativeState&) = default;
};

// The inspection values of a node.
struct NodeInfo {
  std::optional<zun_spec::LabelRecord> label_record;
  std::string text;
  std::optional<std::string> tooltip;
  std::vector<std::string> options;
  double value = 0.0;
  std::int64_t index = 0;
  bool checked = false;
  bool enabled = true;  // false also when an ancestor is disabled
  bool focused = false;
  friend bool operator==(const NodeInfo&, const NodeInfo&) = default;
};

// What a widget shows, as the toolkit reads it from that widget. Operation 82 folds the records
// of a node's widget and its ancestors' into the node's effective one; displayed_state is the
// record of the node's own widget alone.
struct VisualState {
  std::optional<double> opacity;
  Rect bounds;  // the widget's own bounds record (a widgetless node's laid-out frame in 82)
  std::optional<std::pair<double, double>> translation;  // the widget's own offset (tx, ty)
  std::optional<Rect> clip;
  std::optional<Rect> frame;  // the widget's bounds relative to its window, when known
  // The background colour the widget paints (red, green and blue from 0 to 1; alpha unused).
  std::optional<zun_geometry::Rgba> background;
  friend bool operator==(const VisualState&, const VisualState&) = default;
};
using DisplayedState = VisualState;

// A node that carries an accessibility identifier and a widget.
struct IdentifiedNode {
  std::string accessibility_id;
  std::string kind;
  zun_spec::Accessibility accessibility;
  std::optional<NativeState> native_state;
};

// A display as the toolkit lists it, in logical pixels.
struct Monitor {
  std::string id;    // the connector name, else the display's number in the list
  std::string name;  // what the user knows it by; may be empty
  Rect geometry;
  Rect work_area;
  double scale_factor = 1.0;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// A row delta of a list: kind 2 (move) uses both positions, the other kinds the first.
struct RowDelta {
  std::uint64_t kind = 0;
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend bool operator==(const RowDelta&, const RowDelta&) = default;
};

// The change records of a list widget ("zun.list"), in the variant order the backend dispatches
// on. Rows are display rows; a row height names the row by its handle.
struct ListUpdate {
  struct Reload {};
  struct Splice {
    std::vector<RowDelta> deltas;
  };
  struct RowHeight {
    std::uint64_t row = 0;
    double height = 0.0;
  };
  struct ScrollToEnd {};
  struct ScrollToRow {
    std::uint64_t row = 0;
  };
  struct Selection {
    std::vector<std::uint64_t> rows;
  };
  struct Option {
    std::uint8_t option = 0;
  };
  std::variant<Reload, Splice, RowHeight, ScrollToEnd, ScrollToRow, Selection, Option> change;
};

// The item keys a tree update carries.
struct TreeItems {
  std::vector<std::uint64_t> keys;
};

// The change records of a tree widget ("zun.tree"); the backend gives them their meaning.
struct TreeUpdate {
  struct Reload {};
  struct ItemFlag {
    std::uint64_t item_key = 0;
    std::uint8_t flag = 0;
  };
  struct Items {
    std::shared_ptr<const TreeItems> items;
  };
  struct Item {
    std::uint64_t item_key = 0;
  };
  std::variant<Reload, ItemFlag, Items, Item> change;
};

// A list or outline cell: the content already built for it (when reused) and its node.
struct RowCell {
  std::shared_ptr<const list::RowBuilder> content;
  NodeId cell = kNullNode;  // null when the list or outline has no entry
};

// A bound list row.
struct BoundRow {
  std::shared_ptr<const list::RowBuilder> content;
  std::uint64_t row_handle = 0;
  std::uint64_t item_key = 0;
  RowKind kind = RowKind::kItem;
};

struct OpenWindowOutcome {
  enum Kind : std::uint8_t { kShown = 0, kShownElsewhere = 1, kFailed = 2 };
  Kind kind = kFailed;
  NodeId node{};
};

// The 32-byte record that describes an image the backend holds, in native byte order: width,
// height and scale as f64 at offsets 0, 8 and 16, the format code (zun_spec::image::ImageFormat)
// at 24 and the has-alpha byte at 25 (0 or 1; 2 with every other byte 0 when nothing is held).
using ImageInfo = std::array<std::uint8_t, 32>;

// --- image requests: each is answered once by an event to the application (kNoTarget) ---

// Decode the bytes (any format the toolkit reads) and hold the image under the handle; answered
// by ImageDecoded with the handle.
struct ImageRequest {
  std::uint64_t request_id = 0;
  std::uint64_t image_handle = 0;
  std::vector<std::uint8_t> bytes;
};

// Encode the image held under the handle in the format; answered by ImageEncoded with the bytes.
// The quality (0 to 1) is used for JPEG only; with a maximum size the image is scaled down,
// keeping its proportions, to fit in it.
struct EncodeRequest {
  std::uint64_t request_id = 0;
  std::uint64_t image_handle = 0;
  zun_spec::image::ImageFormat format = zun_spec::image::ImageFormat::Png;
  std::optional<double> quality{};
  std::optional<Size> max_size{};
};

// Drawing commands over an area of the given size: an exported image's logical size, or a PDF
// page's size in points.
struct ExportPage {
  std::vector<zun_spec::paint::DrawCommand> commands;
  double width = 0.0;
  double height = 0.0;
};

// A drawing rendered at the scale (pixels per unit) and held under the handle; answered by
// ImageExported with the handle.
struct ImageExport {
  std::uint64_t image_handle = 0;
  ExportPage drawing;
  double scale = 1.0;
};

// Pages rendered into one PDF document with an optional title and author; answered by
// PdfExported with the document's bytes.
struct PdfExport {
  std::vector<ExportPage> pages;
  std::optional<std::string> title;
  std::optional<std::string> author;
};

struct ExportRequest {
  std::uint64_t request_id = 0;
  std::variant<ImageExport, PdfExport> output{};
};
using Bytes = std::vector<std::uint8_t>;
using BytesOrError = zun::Result<Bytes, std::string>;

// The decoration between a window's picture and its content: the picture's content begins
// `left` logical pixels from its left edge and `top` from its top.
struct WindowInsets {
  double left = 0;
  double top = 0;
  friend bool operator==(const WindowInsets&, const WindowInsets&) = default;
};

// What operation 88 is asked: the revision of the capture request. A window captures once per
// revision; asking again with the same revision polls that capture, a new one begins another.
struct CaptureArgument {
  std::uint32_t revision = 0;
  friend bool operator==(const CaptureArgument&, const CaptureArgument&) = default;
};

// Operation 88's answer: the capture is still waiting for a painted frame; a frame was painted
// for the revision (the caller takes its picture now); the backend captured the image itself;
// no capture is in flight; or the error text.
struct CapturePending {
  friend bool operator==(const CapturePending&, const CapturePending&) = default;
};
struct CapturePainted {
  friend bool operator==(const CapturePainted&, const CapturePainted&) = default;
};
struct CaptureBytes {
  Bytes image;
  friend bool operator==(const CaptureBytes&, const CaptureBytes&) = default;
};
struct CaptureIdle {
  friend bool operator==(const CaptureIdle&, const CaptureIdle&) = default;
};
struct CaptureError {
  std::string text;
  friend bool operator==(const CaptureError&, const CaptureError&) = default;
};
using CaptureAnswer =
    std::variant<CapturePending, CapturePainted, CaptureBytes, CaptureIdle, CaptureError>;

// Completion of operation 137.
using EmptyCompletion = zun::UniqueFunction<void(std::vector<std::string>)>;

// The fixed metrics table of operation 126.
using PlatformMetrics = std::array<double, 12>;

// --- operation numbers ---

enum class TreeOp : std::uint8_t {
  create_node = 0,
  append_child = 1,
  move_node = 2,
  op3 = 3,
  op4 = 4,
  op5 = 5,
  op6 = 6,
  insert_child = 7,
  set_children = 8,
  remove_node = 9,
  is_live = 10,
  is_dark = 11,
  resolve_role_color = 12,
  prefers_reduced_motion = 13,
  set_color_scheme = 14,
  set_launcher_badge = 15,
  add_handler = 16,
  handlers = 17,
  native_view_id = 18,
  wrapper_ancestors = 19,
  gesture_target = 20,
  link = 21,
  link_both = 22,
  resolve_link = 23,
  record_cell_target = 24,
  op25 = 25,
  set_accessibility_id = 26,
  set_element_id = 27,
  element_id_bases = 28,
  set_layout_props = 29,
  copy_layout_flag = 30,
  set_tooltip = 31,
  op32 = 32,
  popup_popover = 33,
  dismiss_popover = 34,
  show_toast = 35,
  update_accessibility = 36,
  announce = 37,
  enable_gesture = 38,
  focus = 39,
  set_focusable = 40,
  set_focused = 41,
  set_index = 42,
  set_text_value = 43,
  set_menu_bar = 44,
  context_menu = 45,
  pack_header_bar = 46,
  toolbar_action = 47,
  frame_and_content_size = 48,
  accessibility_ids_with_y = 49,
  scroll_to = 50,
  scroll_reveal = 51,
  update_props = 52,
  set_drawing = 53,
  request_frame = 54,
  set_transition = 55,
  set_opacity = 56,
  set_transform = 57,
  set_selectable = 58,
  set_direction = 59,
  effective_direction = 60,
  text_scale_factor = 61,
  configure_text_field = 62,
  set_cursor = 63,
  window_drag_region = 64,
  mark_tweaked = 65,
  invalidate = 66,
  request_layout = 67,
  invalidate_all = 68,
  layout_if_needed = 69,
  set_window_size = 70,
  op71 = 71,
  child_count = 72,
  first_child = 73,
  parent = 74,
  kind = 75,
  accessibility_id = 76,
  native_handle = 77,
  frame = 78,
  node_info = 79,
  accessibility = 80,
  native_state = 81,
  visual_state = 82,
  identified_nodes = 83,
  find_by_text = 84,
  toggle_sidebar = 85,
  op86 = 86,
  op87 = 87,
  capture_after_paint = 88,
  snapshot_window_png = 89,
  window_insets = 90,
  snapshot_root_png = 91,
  decode_image = 92,
  image_info = 93,
  op94 = 94,
  encode_image = 95,
  image_formats = 96,
  release_image = 97,
  export_image = 98,
  export_pdf = 99,
  op100 = 100,
  list_font_families = 101,
  font_metrics = 102,
  is_idle = 103,
  first_root = 104,
  open_window = 105,
  adopt_root = 106,
  remove_root = 107,
  set_root_size = 108,
  set_window_default_size = 109,
  add_root = 110,
  remove_root_entry = 111,
  close_window = 112,
  quit_application = 113,
  present_window = 114,
  set_window_title = 115,
  set_window_state = 116,
  op117 = 117,
  set_status_item = 118,
  set_launcher_progress = 119,
  op120 = 120,
  hold_application = 121,
  op122 = 122,
  monitors = 123,
  op124 = 124,
  snapshot_window = 125,
  platform_metrics = 126,
  capability_support = 127,
  watch_edge_overshot = 128,
  set_visible = 129,
  lifecycle_state_check = 130,
  prompt_text = 131,
  cancel_request = 132,
  open_uri = 133,
  op134 = 134,
  op135 = 135,
  op136 = 136,
  op137 = 137,
  op138 = 138,
  op139 = 139,
  set_list_driver = 140,
  list_cell = 141,
  bind_list_row = 142,
  measure_list_row = 143,
  set_list_row_width = 144,
  list_row_height = 145,
  bound_row_handles = 146,
  unbind_list_row = 147,
  remove_list_row = 148,
  park_list_row = 149,
  reload_list = 150,
  update_list_items = 151,
  splice_list = 152,
  bound_rows = 153,
  op154 = 154,
  op155 = 155,
  op156 = 156,
  op157 = 157,
  op158 = 158,
  hit_slop = 159,
  hit_slop_of = 160,
  set_drag_axis = 161,
  set_enabled = 162,
  disabled_ancestor = 163,
  drop_target = 164,
  gesture_ancestor = 165,
  offset_in = 166,
  scroll_list_to_row = 167,
  set_list_selection = 168,
  set_list_option = 169,
  list_driver = 170,
  set_tree_driver = 171,
  tree_cell = 172,
  bind_tree_row = 173,
  measure_tree_row = 174,
  set_tree_row_width = 175,
  set_tree_row_size = 176,
  tree_row_height = 177,
  park_tree_row = 178,
  reload_tree = 179,
  set_tree_item_flag = 180,
  update_tree_items = 181,
  send_tree_item = 182,
  tree_driver = 183,
  enable_drag_source = 184,
  enable_drop_target = 185,
  context_menu_fn = 186,
  set_button_menu = 187,
  menu_provider_for = 188,
};

inline constexpr std::size_t kTreeOpCount = 189;
static_assert(static_cast<std::size_t>(TreeOp::menu_provider_for) + 1 == kTreeOpCount);

// --- the interface ---

// Every operation in interface order; the comment before each gives its number.
class TreeInterface {
 public:
  using GestureKind = gesture::GestureKind;

  virtual ~TreeInterface() = default;

  // 0: inserts a detached node; with the flag set the backend creates its widget.
  virtual NodeId create_node(std::string_view kind, const PieceUpdate& props,
                             std::shared_ptr<const LayoutBehavior> behavior, LayoutProps layout,
                             bool create_widget, bool invalidation_barrier,
                             zun_reactive::OwnerKey owner) = 0;
  // 1
  virtual void append_child(NodeId parent, NodeId child) = 0;
  // 2
  virtual bool move_node(NodeId node, NodeId new_parent) = 0;
  // 3: constant false.
  virtual bool op3() = 0;
  // 4: constant true.
  virtual bool op4() = 0;
  // 5: looks the nodes' widgets up and releases them again.
  virtual void op5(std::vector<NodeId> nodes) = 0;
  // 6: constant empty list.
  virtual std::vector<NodeId> op6() = 0;
  // 7
  virtual void insert_child(NodeId parent, NodeId child, std::uint64_t position) = 0;
  // 8
  virtual void set_children(NodeId node, std::vector<NodeId> children) = 0;
  // 9
  virtual void remove_node(NodeId node) = 0;
  // 10
  virtual bool is_live(NodeId node) = 0;
  // 11
  virtual bool is_dark() = 0;
  // 12
  virtual zun_geometry::Rgba resolve_role_color(std::uint8_t role) = 0;
  // 13
  virtual bool prefers_reduced_motion() = 0;
  // 14
  virtual void set_color_scheme(std::uint8_t appearance) = 0;
  // 15
  virtual void set_launcher_badge(LauncherBadge badge) = 0;
  // 16
  virtual void add_handler(NodeId node, NodeHandler handler) = 0;
  // 17
  virtual std::vector<NodeHandler> handlers(NodeId node) = 0;
  // 18
  virtual std::optional<NodeId> native_view_id(NodeId node) = 0;
  // 19: at most 16 widgetless single-child ancestors, nearest first.
  virtual std::vector<NodeId> wrapper_ancestors(NodeId node) = 0;
  // 20
  virtual std::optional<NodeId> gesture_target(NodeId node, GestureKind kind) = 0;
  // 21
  virtual void link(NodeId node, NodeId target) = 0;
  // 22
  virtual void link_both(NodeId node, NodeId target) = 0;
  // 23
  virtual NodeId resolve_link(NodeId node) = 0;
  // 24
  virtual void record_cell_target(NodeId node) = 0;
  // 25: no effect.
  virtual void op25() = 0;
  // 26
  virtual void set_accessibility_id(NodeId node, std::string id) = 0;
  // 27
  virtual void set_element_id(NodeId node, std::string id) = 0;
  // 28
  virtual std::vector<std::string> element_id_bases() = 0;
  // 29
  virtual void set_layout_props(NodeId node, std::uint64_t packed) = 0;
  // 30
  virtual void copy_layout_flag(NodeId node, NodeId source) = 0;
  // 31
  virtual void set_tooltip(NodeId node, std::string text) = 0;
  // 32: constant false.
  virtual bool op32() = 0;
  // 33
  virtual bool popup_popover(NodeId anchor, NodeId content) = 0;
  // 34
  virtual void dismiss_popover(NodeId anchor, NodeId content) = 0;
  // 35
  virtual void show_toast(NodeId node, std::string text) = 0;
  // 36
  virtual void update_accessibility(NodeId node, zun_spec::Accessibility update) = 0;
  // 37: noted in the announcement log while that records, then handed to the toolkit.
  virtual void announce(std::string text, std::uint8_t priority) = 0;
  // 38
  virtual void enable_gesture(NodeId node, GestureKind kind) = 0;
  // 39
  virtual void focus(NodeId node, bool focus) = 0;
  // 40
  virtual void set_focusable(NodeId node, bool focusable) = 0;
  // 41
  virtual void set_focused(NodeId node, bool focused) = 0;
  // 42
  virtual void set_index(NodeId node, std::optional<std::int64_t> index) = 0;
  // 43
  virtual void set_text_value(NodeId node, std::string text, double value) = 0;
  // 44
  virtual void set_menu_bar(std::vector<menu::MenuEntry> entries) = 0;
  // 45
  virtual void context_menu(NodeId node, std::vector<menu::MenuEntry> entries) = 0;
  // 46
  virtual std::int32_t pack_header_bar(NodeId node,
                                       std::vector<std::shared_ptr<HeaderItem>> items) = 0;
  // 47: the update of one item of the native toolbar of the node's window.
  virtual bool toolbar_action(NodeId node, zun_spec::ToolbarUpdate update) = 0;
  // 48: (frame width, frame height, content width, content height).
  virtual std::optional<std::array<double, 4>> frame_and_content_size(NodeId node) = 0;
  // 49
  virtual std::vector<std::pair<std::string, double>> accessibility_ids_with_y(NodeId node) = 0;
  // 50
  virtual bool scroll_to(NodeId node, ScrollTarget target, bool animated) = 0;
  // 51
  virtual bool scroll_reveal(NodeId node, bool animated) = 0;
  // 52
  virtual void update_props(NodeId node, PieceUpdate props, bool relayout) = 0;
  // 53
  virtual void set_drawing(NodeId node, std::vector<zun_spec::paint::DrawCommand> commands) = 0;
  // 54
  virtual frames::FrameHandle request_frame(NodeId node, frames::TickCallback callback) = 0;
  // 55
  virtual void set_transition(NodeId node, std::optional<Transition> transition) = 0;
  // 56
  virtual void set_opacity(NodeId node, double opacity) = 0;
  // 57
  virtual void set_transform(NodeId node, std::shared_ptr<const NodeTransform> transform) = 0;
  // 58
  virtual void set_selectable(NodeId node, bool selectable) = 0;
  // 59: 0 left to right, 1 right to left, 2 remove the override.
  virtual void set_direction(NodeId node, std::uint8_t direction) = 0;
  // 60
  virtual std::uint8_t effective_direction(NodeId node) = 0;
  // 61
  virtual double text_scale_factor() = 0;
  // 62
  virtual void configure_text_field(NodeId node,
                                    std::shared_ptr<const TextFieldOptions> options) = 0;
  // 63
  virtual void set_cursor(NodeId node, std::optional<std::string> cursor) = 0;
  // 64
  virtual void window_drag_region(NodeId node, bool region) = 0;
  // 65
  virtual void mark_tweaked(NodeId node) = 0;
  // 66
  virtual void invalidate(NodeId node) = 0;
  // 67
  virtual void request_layout() = 0;
  // 68
  virtual void invalidate_all() = 0;
  // 69
  virtual void layout_if_needed() = 0;
  // 70
  virtual Size set_window_size(double width, double height) = 0;
  // 71: no effect (the route or launch link the framework publishes).
  virtual void op71(std::string_view route) = 0;
  // 72
  virtual std::uint64_t child_count(NodeId node) = 0;
  // 73
  virtual std::optional<NodeId> first_child(NodeId node) = 0;
  // 74
  virtual std::optional<NodeId> parent(NodeId node) = 0;
  // 75: the kind string, valid while the node lives and the tree is held.
  virtual std::optional<std::string_view> kind(NodeId node) = 0;
  // 76
  virtual std::optional<std::string> accessibility_id(NodeId node) = 0;
  // 77
  virtual std::optional<Widget> native_handle(NodeId node) = 0;
  // 78
  virtual std::optional<Rect> frame(NodeId node) = 0;
  // 79
  virtual std::optional<NodeInfo> node_info(NodeId node) = 0;
  // 80
  virtual std::optional<zun_spec::Accessibility> accessibility(NodeId node) = 0;
  // 81
  virtual std::optional<NativeState> native_state(NodeId node) = 0;
  // 82
  virtual std::optional<VisualState> visual_state(NodeId node) = 0;
  // Beside 82, with no number of its own: the record of the node's own widget, not folded over
  // its ancestors; none for a node without a widget or a stale key.
  virtual std::optional<DisplayedState> displayed_state(NodeId node) = 0;
  // 83
  virtual std::vector<IdentifiedNode> identified_nodes() = 0;
  // 84
  virtual std::optional<NodeId> find_by_text(std::string_view text) = 0;
  // 85
  virtual bool toggle_sidebar(NodeId node) = 0;
  // 86: constant 0.
  virtual std::uint64_t op86() = 0;
  // 87: whether the framework handles system back now; no effect in this tree (toolkits with a
  // system back gesture tell the platform).
  virtual void op87(bool back_enabled) = 0;
  // 88
  virtual CaptureAnswer capture_after_paint(std::optional<NodeId> window,
                                            std::shared_ptr<const CaptureArgument> argument) = 0;
  // 89
  virtual BytesOrError snapshot_window_png() = 0;
  // 90: the decoration insets of the first window's picture, as the backend reports them for
  // the first root's widget; none without that widget.
  virtual std::optional<WindowInsets> window_insets() = 0;
  // 91
  virtual BytesOrError snapshot_root_png() = 0;
  // 92
  virtual void decode_image(std::shared_ptr<const ImageRequest> request) = 0;
  // 93
  virtual ImageInfo image_info(std::uint64_t handle) = 0;
  // 94: constant none.
  virtual std::optional<std::uint64_t> op94() = 0;
  // 95
  virtual void encode_image(std::shared_ptr<const EncodeRequest> request) = 0;
  // 96
  virtual std::vector<std::uint8_t> image_formats() = 0;
  // 97
  virtual void release_image(std::uint64_t handle) = 0;
  // 98
  virtual void export_image(std::shared_ptr<const ExportRequest> request) = 0;
  // 99
  virtual void export_pdf(std::shared_ptr<const ExportRequest> request) = 0;
  // 100: the support level of capability 33.
  virtual std::uint8_t op100() = 0;
  // 101
  virtual std::vector<std::string> list_font_families() = 0;
  // 102
  virtual std::shared_ptr<const FontMetrics> font_metrics(
      std::shared_ptr<const FontRequest> request) = 0;
  // 103: the two words go to the backend unchanged.
  virtual bool is_idle(std::uint64_t first, std::uint64_t second) = 0;
  // 104: fatal without roots.
  virtual NodeId first_root() = 0;
  // 105
  virtual OpenWindowOutcome open_window(std::shared_ptr<const WindowDescriptor> descriptor,
                                        bool dialog) = 0;
  // 106
  virtual bool adopt_root(NodeId node, Widget widget, double width, double height) = 0;
  // 107
  virtual void remove_root(NodeId node) = 0;
  // 108
  virtual Size set_root_size(NodeId node, double width, double height) = 0;
  // 109
  virtual Size set_window_default_size(NodeId node, double width, double height) = 0;
  // 110
  virtual Size add_root(NodeId node, double width, double height) = 0;
  // 111
  virtual void remove_root_entry(NodeId node) = 0;
  // 112
  virtual void close_window(NodeId node) = 0;
  // 113
  virtual void quit_application() = 0;
  // 114
  virtual void present_window(NodeId node) = 0;
  // 115
  virtual void set_window_title(NodeId node, std::string title) = 0;
  // 116
  virtual void set_window_state(NodeId node, std::shared_ptr<const WindowStateRequest> request) = 0;
  // 117: no effect (another toolkit's application menu).
  virtual void op117(std::vector<menu::MenuEntry> entries) = 0;
  // 118
  virtual void set_status_item(std::shared_ptr<const StatusItem> item) = 0;
  // 119
  virtual void set_launcher_progress(std::shared_ptr<const LauncherProgress> progress) = 0;
  // 120: no effect.
  virtual void op120() = 0;
  // 121
  virtual void hold_application(bool hold) = 0;
  // 122: constant none, after checking that the node has a widget.
  virtual std::optional<std::uint64_t> op122(NodeId node) = 0;
  // 123
  virtual std::vector<Monitor> monitors() = 0;
  // 124: no effect.
  virtual void op124() = 0;
  // 125
  virtual BytesOrError snapshot_window(NodeId node) = 0;
  // 126
  virtual const PlatformMetrics& platform_metrics() = 0;
  // 127
  virtual std::uint8_t capability_support(std::uint8_t capability) = 0;
  // 128
  virtual void watch_edge_overshot(NodeId node, std::shared_ptr<const EdgeWatch> watch) = 0;
  // 129
  virtual void set_visible(NodeId node, bool visible) = 0;
  // 130
  virtual bool lifecycle_state_check(std::uint8_t state) = 0;
  // 131
  virtual void prompt_text(std::shared_ptr<const PromptRequest> request) = 0;
  // 132
  virtual void cancel_request(std::uint64_t request_id) = 0;
  // 133
  virtual void open_uri(std::string uri) = 0;
  // 134: constant 2.
  virtual std::uint8_t op134() = 0;
  // 135: constant 0, after checking the node's widget.
  virtual std::uint64_t op135(NodeId node) = 0;
  // 136: constant empty record.
  virtual std::optional<std::string> op136() = 0;
  // 137: calls the completion at once with an empty result.
  virtual void op137(std::uint64_t argument, EmptyCompletion completion) = 0;
  // 138, 139: no effect.
  virtual void op138() = 0;
  virtual void op139() = 0;
  // 140
  virtual void set_list_driver(NodeId node, std::shared_ptr<const list::ListDriver> driver) = 0;
  // 141
  virtual RowCell list_cell(NodeId list, std::uint64_t row, Widget cell_widget, RowKind row_kind,
                            std::uint64_t item_key) = 0;
  // 142
  virtual void bind_list_row(NodeId list, std::uint64_t row, NodeId cell, list::RowContent content,
                             RowKind row_kind, std::uint64_t item_key) = 0;
  // 143
  virtual void measure_list_row(NodeId list, std::uint64_t row) = 0;
  // 144
  virtual void set_list_row_width(NodeId list, std::uint64_t row, double width) = 0;
  // 145
  virtual double list_row_height(NodeId list, std::uint64_t row) = 0;
  // 146
  virtual std::vector<std::uint64_t> bound_row_handles(NodeId list) = 0;
  // 147
  virtual void unbind_list_row(NodeId list, std::uint64_t row) = 0;
  // 148
  virtual void remove_list_row(NodeId list, std::uint64_t row) = 0;
  // 149
  virtual void park_list_row(NodeId list, std::uint64_t row) = 0;
  // 150
  virtual void reload_list(NodeId list) = 0;
  // 151
  virtual void update_list_items(NodeId list, std::vector<RowDelta> deltas) = 0;
  // 152
  virtual void splice_list(NodeId list, std::vector<RowDelta> deltas) = 0;
  // 153
  virtual std::vector<BoundRow> bound_rows(NodeId list) = 0;
  // 154, 155: no effect.
  virtual void op154() = 0;
  virtual void op155() = 0;
  // 156, 157: constant 0.
  virtual std::uint64_t op156() = 0;
  virtual std::uint64_t op157() = 0;
  // 158: constant true.
  virtual bool op158() = 0;
  // 159
  virtual void hit_slop(NodeId node, HitSlop insets) = 0;
  // 160
  virtual HitSlop hit_slop_of(NodeId node) = 0;
  // 161
  virtual void set_drag_axis(NodeId node, std::uint8_t axis, std::uint64_t first,
                             std::uint64_t second) = 0;
  // 162
  virtual void set_enabled(NodeId node, bool enabled) = 0;
  // 163
  virtual bool disabled_ancestor(NodeId node) = 0;
  // 164
  virtual std::shared_ptr<DropTarget> drop_target(NodeId node) = 0;
  // 165
  virtual std::optional<NodeId> gesture_ancestor(NodeId node, GestureKind kind) = 0;
  // 166: (dx, dy) from the node's coordinates to the ancestor's.
  virtual std::optional<std::pair<double, double>> offset_in(NodeId node, NodeId ancestor) = 0;
  // 167
  virtual void scroll_list_to_row(NodeId list, bool to_row, std::uint64_t row,
                                  std::uint8_t position, bool animated) = 0;
  // 168
  virtual void set_list_selection(NodeId list, std::vector<std::uint64_t> rows) = 0;
  // 169
  virtual void set_list_option(NodeId list, std::uint8_t option) = 0;
  // 170
  virtual std::shared_ptr<const list::ListDriver> list_driver(NodeId list) = 0;
  // 171
  virtual void set_tree_driver(NodeId node,
                               std::shared_ptr<const tree_driver::TreeDriver> driver) = 0;
  // 172
  virtual RowCell tree_cell(NodeId outline, std::uint64_t row, Widget cell_widget) = 0;
  // 173
  virtual void bind_tree_row(NodeId outline, std::uint64_t row, NodeId cell,
                             list::RowContent content) = 0;
  // 174
  virtual void measure_tree_row(NodeId outline, std::uint64_t row) = 0;
  // 175
  virtual void set_tree_row_width(NodeId outline, std::uint64_t row, double width) = 0;
  // 176
  virtual void set_tree_row_size(NodeId outline, std::uint64_t row, double width,
                                 double height) = 0;
  // 177
  virtual double tree_row_height(NodeId outline, std::uint64_t row) = 0;
  // 178
  virtual void park_tree_row(NodeId outline, std::uint64_t row) = 0;
  // 179
  virtual void reload_tree(NodeId outline) = 0;
  // 180
  virtual void set_tree_item_flag(NodeId outline, std::uint64_t item_key, std::uint8_t flag) = 0;
  // 181
  virtual void update_tree_items(NodeId outline, std::shared_ptr<const TreeItems> items) = 0;
  // 182
  virtual void send_tree_item(NodeId outline, std::uint64_t item_key) = 0;
  // 183
  virtual std::shared_ptr<const tree_driver::TreeDriver> tree_driver(NodeId outline) = 0;
  // 184
  virtual void enable_drag_source(NodeId node, std::shared_ptr<PayloadProvider> provider) = 0;
  // 185
  virtual void enable_drop_target(NodeId node, std::shared_ptr<DropTarget> target) = 0;
  // 186
  virtual void context_menu_fn(NodeId node, std::shared_ptr<MenuProvider> provider) = 0;
  // 187
  virtual void set_button_menu(NodeId node, std::shared_ptr<MenuProvider> provider) = 0;
  // 188
  virtual std::shared_ptr<MenuProvider> menu_provider_for(NodeId node) = 0;

  // --- queries outside the numbered table ---

  // A window's frame in screen coordinates, when the toolkit can report it; the element tree's
  // toolkit cannot (none).
  virtual std::optional<Rect> window_frame(NodeId) { return std::nullopt; }
};

// The element-id base of an element-id text: the text before the first ":" that is not part of
// a "::" pair (the whole text when there is none).
std::string_view element_id_base(std::string_view id);

}  // namespace zun_core::tree
