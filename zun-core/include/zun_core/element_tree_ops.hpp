/*
 * Puts one window's element tree behind the virtual TreeInterface, so framework code can build,
 * change and query nodes without knowing the concrete tree. The class owns its ElementTree by
 * value, and that member is the one piece of state its operations share. Nodes go in and out as
 * NodeId values: create_node answers an ID, separate calls attach that node to a parent, and later
 * calls name it by the same ID. List and outline rows follow a similar path, from a driver to a
 * cell and then to content bound to a row.
 */
#pragma once

// The element tree as the installed Tree interface: the operation table over one window's
// ElementTree and its backend. Operations that other toolkits implement answer their constants
// here; operations whose work belongs to the toolkit are forwarded to the backend, with the node's
// widget where they concern a node.

#include <zun_core/tree.hpp>
#include <zun_core/tree_interface.hpp>

namespace zun_core::tree {

// Each operation is marked override, so a signature changed in TreeInterface but not here, or the
// reverse, stops the build instead of silently creating a second function. A pure virtual added to
// the interface needs an override here too, or this class becomes abstract and can no longer be
// constructed.
class ElementTreeOps : public TreeInterface {
 public:
  // Takes the tree by value and moves it in, so the caller hands over ownership with std::move. In
  // the initializer the name before the parenthesis is the member and the one inside is the
  // parameter; a constructor body that said tree would mean the parameter, already moved from.
  // Being explicit, it keeps an ElementTree from turning into an operation table by accident.
  explicit ElementTreeOps(ElementTree tree) : tree(std::move(tree)) {}
  // Deleting the copy operations also keeps the compiler from generating move operations. An
  // instance therefore stays where it was constructed and is best held through a pointer; a
  // std::vector of these objects could not grow.
  ElementTreeOps(const ElementTreeOps&) = delete;
  ElementTreeOps& operator=(const ElementTreeOps&) = delete;

  // Public, so code that holds the concrete type can reach the tree without a virtual call. It
  // lives exactly as long as this object, so a reference taken to it must not be kept longer.
  ElementTree tree;

  // There is no parent parameter: the new node is placed by a later append_child, insert_child or
  // set_children. The kind is a view and the props a reference, so whatever is needed after the
  // call has to be copied during it. The behavior is shared and const, so several nodes can use
  // one object.
  NodeId create_node(std::string_view kind, const PieceUpdate& props,
                     std::shared_ptr<const LayoutBehavior> behavior, LayoutProps layout,
                     bool create_widget, bool invalidation_barrier,
                     zun_reactive::OwnerKey owner) override;
  void append_child(NodeId parent, NodeId child) override;
  bool move_node(NodeId node, NodeId new_parent) override;
  bool op3() override;
  bool op4() override;
  void op5(std::vector<NodeId> nodes) override;
  std::vector<NodeId> op6() override;
  // The position is unsigned, so a caller cannot pass -1 to mean the end: it would convert to the
  // largest 64-bit value. append_child is the call that needs no position.
  void insert_child(NodeId parent, NodeId child, std::uint64_t position) override;
  void set_children(NodeId node, std::vector<NodeId> children) override;
  void remove_node(NodeId node) override;
  bool is_live(NodeId node) override;
  bool is_dark() override;
  // The role is a bare byte, not an enum, so the compiler does not stop a caller from passing a
  // number that names no role.
  zun_geometry::Rgba resolve_role_color(std::uint8_t role) override;
  bool prefers_reduced_motion() override;
  void set_color_scheme(std::uint8_t appearance) override;
  void set_launcher_badge(LauncherBadge badge) override;
  void add_handler(NodeId node, NodeHandler handler) override;
  // Answers a vector of the caller's own. A handler that adds another handler while the caller
  // walks the result does not invalidate that walk.
  std::vector<NodeHandler> handlers(NodeId node) override;
  std::optional<NodeId> native_view_id(NodeId node) override;
  std::vector<NodeId> wrapper_ancestors(NodeId node) override;
  std::optional<NodeId> gesture_target(NodeId node, GestureKind kind) override;
  void link(NodeId node, NodeId target) override;
  void link_both(NodeId node, NodeId target) override;
  NodeId resolve_link(NodeId node) override;
  void record_cell_target(NodeId node) override;
  void op25() override;
  void set_accessibility_id(NodeId node, std::string id) override;
  void set_element_id(NodeId node, std::string id) override;
  std::vector<std::string> element_id_bases() override;
  void set_layout_props(NodeId node, std::uint64_t packed) override;
  void copy_layout_flag(NodeId node, NodeId source) override;
  void set_tooltip(NodeId node, std::string text) override;
  bool op32() override;
  bool popup_popover(NodeId anchor, NodeId content) override;
  void dismiss_popover(NodeId anchor, NodeId content) override;
  void show_toast(NodeId node, std::string text) override;
  void update_accessibility(NodeId node, zun_spec::Accessibility update) override;
  void announce(std::string text, std::uint8_t priority) override;
  void enable_gesture(NodeId node, GestureKind kind) override;
  void focus(NodeId node, bool focus) override;
  void set_focusable(NodeId node, bool focusable) override;
  void set_focused(NodeId node, bool focused) override;
  // An empty optional and 0 are different arguments: 0 is an index, empty is the absence of one.
  void set_index(NodeId node, std::optional<std::int64_t> index) override;
  void set_text_value(NodeId node, std::string text, double value) override;
  void set_menu_bar(std::vector<menu::MenuEntry> entries) override;
  void context_menu(NodeId node, std::vector<menu::MenuEntry> entries) override;
  std::int32_t pack_header_bar(NodeId node,
                               std::vector<std::shared_ptr<HeaderItem>> items) override;
  bool toolbar_action(NodeId node, zun_spec::ToolbarUpdate update) override;
  std::optional<std::array<double, 4>> frame_and_content_size(NodeId node) override;
  std::vector<std::pair<std::string, double>> accessibility_ids_with_y(NodeId node) override;
  bool scroll_to(NodeId node, ScrollTarget target, bool animated) override;
  bool scroll_reveal(NodeId node, bool animated) override;
  // Takes its own copy of the update, unlike create_node, which borrows its props for the call.
  void update_props(NodeId node, PieceUpdate props, bool relayout) override;
  void set_drawing(NodeId node, std::vector<zun_spec::paint::DrawCommand> commands) override;
  frames::FrameHandle request_frame(NodeId node, frames::TickCallback callback) override;
  void set_transition(NodeId node, std::optional<Transition> transition) override;
  void set_opacity(NodeId node, double opacity) override;
  void set_transform(NodeId node, std::shared_ptr<const NodeTransform> transform) override;
  void set_selectable(NodeId node, bool selectable) override;
  void set_direction(NodeId node, std::uint8_t direction) override;
  std::uint8_t effective_direction(NodeId node) override;
  double text_scale_factor() override;
  void configure_text_field(NodeId node, std::shared_ptr<const TextFieldOptions> options) override;
  void set_cursor(NodeId node, std::optional<std::string> cursor) override;
  void window_drag_region(NodeId node, bool region) override;
  void mark_tweaked(NodeId node) override;
  void invalidate(NodeId node) override;
  void request_layout() override;
  void invalidate_all() override;
  void layout_if_needed() override;
  Size set_window_size(double width, double height) override;
  void op71(std::string_view route) override;
  std::uint64_t child_count(NodeId node) override;
  std::optional<NodeId> first_child(NodeId node) override;
  std::optional<NodeId> parent(NodeId node) override;
  // A view, not a copy: it is valid only while the text it points to lives. Copy it into a
  // std::string to keep it; accessibility_id, by contrast, answers an owned string.
  std::optional<std::string_view> kind(NodeId node) override;
  std::optional<std::string> accessibility_id(NodeId node) override;
  std::optional<Widget> native_handle(NodeId node) override;
  std::optional<Rect> frame(NodeId node) override;
  std::optional<NodeInfo> node_info(NodeId node) override;
  std::optional<zun_spec::Accessibility> accessibility(NodeId node) override;
  std::optional<NativeState> native_state(NodeId node) override;
  std::optional<VisualState> visual_state(NodeId node) override;
  std::optional<DisplayedState> displayed_state(NodeId node) override;
  std::vector<IdentifiedNode> identified_nodes() override;
  std::optional<NodeId> find_by_text(std::string_view text) override;
  bool toggle_sidebar(NodeId node) override;
  std::uint64_t op86() override;
  void op87(bool back_enabled) override;
  CaptureAnswer capture_after_paint(std::optional<NodeId> window,
                                    std::shared_ptr<const CaptureArgument> argument) override;
  BytesOrError snapshot_window_png() override;
  std::optional<WindowInsets> window_insets() override;
  BytesOrError snapshot_root_png() override;
  // Returns nothing, so the caller cannot read a result or an error from the call itself.
  void decode_image(std::shared_ptr<const ImageRequest> request) override;
  ImageInfo image_info(std::uint64_t handle) override;
  std::optional<std::uint64_t> op94() override;
  void encode_image(std::shared_ptr<const EncodeRequest> request) override;
  std::vector<std::uint8_t> image_formats() override;
  // An image handle is a plain number with no destructor, so letting the variable go out of scope
  // releases nothing; the release has to be asked for by this call.
  void release_image(std::uint64_t handle) override;
  void export_image(std::shared_ptr<const ExportRequest> request) override;
  void export_pdf(std::shared_ptr<const ExportRequest> request) override;
  std::uint8_t op100() override;
  std::vector<std::string> list_font_families() override;
  std::shared_ptr<const FontMetrics> font_metrics(
      std::shared_ptr<const FontRequest> request) override;
  bool is_idle(std::uint64_t first, std::uint64_t second) override;
  NodeId first_root() override;
  OpenWindowOutcome open_window(std::shared_ptr<const WindowDescriptor> descriptor,
                                bool dialog) override;
  bool adopt_root(NodeId node, Widget widget, double width, double height) override;
  void remove_root(NodeId node) override;
  Size set_root_size(NodeId node, double width, double height) override;
  Size set_window_default_size(NodeId node, double width, double height) override;
  Size add_root(NodeId node, double width, double height) override;
  void remove_root_entry(NodeId node) override;
  void close_window(NodeId node) override;
  void quit_application() override;
  void present_window(NodeId node) override;
  void set_window_title(NodeId node, std::string title) override;
  void set_window_state(NodeId node, std::shared_ptr<const WindowStateRequest> request) override;
  void op117(std::vector<menu::MenuEntry> entries) override;
  void set_status_item(std::shared_ptr<const StatusItem> item) override;
  void set_launcher_progress(std::shared_ptr<const LauncherProgress> progress) override;
  void op120() override;
  void hold_application(bool hold) override;
  std::optional<std::uint64_t> op122(NodeId node) override;
  std::vector<Monitor> monitors() override;
  void op124() override;
  BytesOrError snapshot_window(NodeId node) override;
  // Answers a const reference, so reading the metrics copies nothing; bind it to a reference as
  // well, since a plain auto variable would copy the whole structure.
  const PlatformMetrics& platform_metrics() override;
  std::uint8_t capability_support(std::uint8_t capability) override;
  void watch_edge_overshot(NodeId node, std::shared_ptr<const EdgeWatch> watch) override;
  void set_visible(NodeId node, bool visible) override;
  bool lifecycle_state_check(std::uint8_t state) override;
  void prompt_text(std::shared_ptr<const PromptRequest> request) override;
  void cancel_request(std::uint64_t request_id) override;
  void open_uri(std::string uri) override;
  std::uint8_t op134() override;
  std::uint64_t op135(NodeId node) override;
  std::optional<std::string> op136() override;
  void op137(std::uint64_t argument, EmptyCompletion completion) override;
  void op138() override;
  void op139() override;
  void set_list_driver(NodeId node, std::shared_ptr<const list::ListDriver> driver) override;
  // The row and the item key are both std::uint64_t, so swapping them compiles without a warning.
  // Check the argument order here and in bind_list_row, where the cell and content stand between
  // the two.
  RowCell list_cell(NodeId list, std::uint64_t row, Widget cell_widget, RowKind row_kind,
                    std::uint64_t item_key) override;
  void bind_list_row(NodeId list, std::uint64_t row, NodeId cell, list::RowContent content,
                     RowKind row_kind, std::uint64_t item_key) override;
  void measure_list_row(NodeId list, std::uint64_t row) override;
  void set_list_row_width(NodeId list, std::uint64_t row, double width) override;
  double list_row_height(NodeId list, std::uint64_t row) override;
  std::vector<std::uint64_t> bound_row_handles(NodeId list) override;
  void unbind_list_row(NodeId list, std::uint64_t row) override;
  void remove_list_row(NodeId list, std::uint64_t row) override;
  void park_list_row(NodeId list, std::uint64_t row) override;
  void reload_list(NodeId list) override;
  void update_list_items(NodeId list, std::vector<RowDelta> deltas) override;
  // Has the same signature as update_list_items, so the compiler cannot tell when one is called in
  // place of the other.
  void splice_list(NodeId list, std::vector<RowDelta> deltas) override;
  std::vector<BoundRow> bound_rows(NodeId list) override;
  void op154() override;
  void op155() override;
  std::uint64_t op156() override;
  std::uint64_t op157() override;
  bool op158() override;
  void hit_slop(NodeId node, HitSlop insets) override;
  HitSlop hit_slop_of(NodeId node) override;
  void set_drag_axis(NodeId node, std::uint8_t axis, std::uint64_t first,
                     std::uint64_t second) override;
  void set_enabled(NodeId node, bool enabled) override;
  bool disabled_ancestor(NodeId node) override;
  std::shared_ptr<DropTarget> drop_target(NodeId node) override;
  std::optional<NodeId> gesture_ancestor(NodeId node, GestureKind kind) override;
  // The pair is empty-able as a whole: test the optional before reading either number, because an
  // offset of 0, 0 is a real answer.
  std::optional<std::pair<double, double>> offset_in(NodeId node, NodeId ancestor) override;
  void scroll_list_to_row(NodeId list, bool to_row, std::uint64_t row, std::uint8_t position,
                          bool animated) override;
  void set_list_selection(NodeId list, std::vector<std::uint64_t> rows) override;
  void set_list_option(NodeId list, std::uint8_t option) override;
  std::shared_ptr<const list::ListDriver> list_driver(NodeId list) override;
  void set_tree_driver(NodeId node, std::shared_ptr<const tree_driver::TreeDriver> driver) override;
  // Outline cells are asked for by row alone, without the row kind and item key that list_cell
  // takes.
  RowCell tree_cell(NodeId outline, std::uint64_t row, Widget cell_widget) override;
  void bind_tree_row(NodeId outline, std::uint64_t row, NodeId cell,
                     list::RowContent content) override;
  void measure_tree_row(NodeId outline, std::uint64_t row) override;
  void set_tree_row_width(NodeId outline, std::uint64_t row, double width) override;
  void set_tree_row_size(NodeId outline, std::uint64_t row, double width, double height) override;
  double tree_row_height(NodeId outline, std::uint64_t row) override;
  void park_tree_row(NodeId outline, std::uint64_t row) override;
  void reload_tree(NodeId outline) override;
  // Addresses the item by its key, as send_tree_item does, while the row operations above take a
  // row number. Both are std::uint64_t, so a row passed here by mistake still compiles.
  void set_tree_item_flag(NodeId outline, std::uint64_t item_key, std::uint8_t flag) override;
  void update_tree_items(NodeId outline, std::shared_ptr<const TreeItems> items) override;
  void send_tree_item(NodeId outline, std::uint64_t item_key) override;
  std::shared_ptr<const tree_driver::TreeDriver> tree_driver(NodeId outline) override;
  // The provider is shared, not handed over: the caller may keep its own pointer, and the object
  // lives until the last holder lets go. A provider that captures an owner of this table by shared
  // pointer would form a cycle if the pointer is stored.
  void enable_drag_source(NodeId node, std::shared_ptr<PayloadProvider> provider) override;
  void enable_drop_target(NodeId node, std::shared_ptr<DropTarget> target) override;
  void context_menu_fn(NodeId node, std::shared_ptr<MenuProvider> provider) override;
  void set_button_menu(NodeId node, std::shared_ptr<MenuProvider> provider) override;
  std::shared_ptr<MenuProvider> menu_provider_for(NodeId node) override;

  bool is_secure_text(NodeId node) override;
};

}  // namespace zun_core::tree
