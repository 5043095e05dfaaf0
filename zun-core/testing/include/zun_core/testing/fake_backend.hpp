#pragma once

// A recording stand-in for the toolkit backend: it logs every call with its arguments, hands out
// fake widgets with real reference counts, and answers the measuring calls as a test tells it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/backend.hpp>
#include <zun_core/native.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::testing {

// One recorded backend call.
struct FakeCall {
  std::string op;      // the operation's name, e.g. "attach_child"
  std::string text;    // "attach_child(box, label, 1)": widgets by name, numbers in shortest form
  PieceUpdate update;  // the change record handed to update_piece
};

class FakeBackend : public Backend {
 public:
  FakeBackend() = default;
  FakeBackend(const FakeBackend&) = delete;
  FakeBackend& operator=(const FakeBackend&) = delete;
  ~FakeBackend() override;

  // A new fake widget; the handle owns its only reference. Fake widgets outlive the backend
  // while handles to them remain.
  Widget make_widget(std::string name);
  // The name of a fake widget, "none" for an empty handle.
  static std::string name_of(const Widget& widget);
  // References still held on the most recent widget of that name (0 once all are released).
  int refs(std::string_view name) const;

  const std::vector<FakeCall>& calls() const { return calls_; }
  // The texts of all calls, or of the calls of one operation.
  std::vector<std::string> texts() const;
  std::vector<std::string> texts(std::string_view op) const;
  void clear() { calls_.clear(); }

  // Answers of the measuring calls; unset: (0, 0) and no baseline.
  std::function<tree::Size(const Widget&, std::string_view kind, const tree::SizeProposal&)>
      label_size;
  std::function<std::optional<double>(const Widget&, std::string_view kind, double, double)>
      baseline;

  // Called after every recorded call with the operation's name: a test re-enters the framework
  // from a backend call the way the toolkit does (signals emitted synchronously).
  std::function<void(std::string_view op)> on_call;

  // Answers of the query calls.
  bool dark = false;
  bool reduced_motion = false;
  double text_scale = 1.0;
  std::uint8_t capability_level = 2;
  bool idle = true;                               // is_idle: no view transition runs
  std::vector<std::uint8_t> formats{0, 1, 5, 4};  // what the GTK backend reads and writes
  // native_state answers widget_state for every widget, unless native_of gives a widget's own.
  std::optional<tree::NativeState> widget_state;
  std::function<std::optional<tree::NativeState>(const Widget&)> native_of;
  bool split_view = false;
  std::vector<tree::Monitor> monitor_list;
  std::function<zun_geometry::Rgba(std::uint8_t role)> role_color;
  // Tick callbacks handed to request_frame, in order, and how many frame handles were called.
  std::vector<frames::TickCallback> frame_callbacks;
  std::shared_ptr<int> frame_cancels = std::make_shared<int>(0);
  // The requests handed to prompt_text, in order (recorded before on_call runs).
  std::vector<std::shared_ptr<const tree::PromptRequest>> prompts;
  // The menu bars handed to set_menu_bar, in order.
  std::vector<std::vector<menu::MenuEntry>> menu_bars;
  // create_widget names the new widget after the kind unless this gives a name.
  std::function<std::string(std::string_view kind)> widget_name;
  // Answers of the window calls: how show_window ends (shown windows get a new widget
  // "window1", "window2", ...), whether popup_popover shows, the status of pack_header_bar.
  tree::OpenWindowOutcome::Kind show_window_kind = tree::OpenWindowOutcome::kShown;
  bool popover_shown = true;
  std::int32_t header_bar_status = 1;
  // The requests handed to set_window_state and the header items to pack_header_bar, in order.
  std::vector<std::shared_ptr<const tree::WindowStateRequest>> window_state_requests;
  std::vector<std::vector<std::shared_ptr<tree::HeaderItem>>> header_items;
  // Node state and interaction: the name of the new widget a rebuild ("set_label_selectable",
  // "configure_entry") hands back (none: adjusted in place); the visual state reported for a
  // widget (unset: an empty record); and the records handed over, in order.
  std::function<std::optional<std::string>(std::string_view op)> rebuilt_widget;
  std::function<tree::VisualState(const Widget&)> visual;
  std::vector<zun_spec::Accessibility> accessibility_records;
  std::vector<std::shared_ptr<tree::DropTarget>> drop_targets;
  std::vector<std::shared_ptr<tree::MenuProvider>> menu_providers;
  // Lists: the bindings handed over, in order, and whether glide_list handles the request
  // (false: the tree falls back to a list update).
  std::vector<std::shared_ptr<const list::ListBinding>> list_bindings;
  std::vector<std::shared_ptr<const tree_driver::TreeBinding>> tree_bindings;
  bool list_scrolls = true;
  // The node each row cell shows, by the cell widget's name (set_row_cell_node; kept apart from
  // the recorded calls, which binding rows would otherwise crowd).
  std::map<std::string, tree::NodeId> row_cell_nodes;
  // Window pictures: snapshot_window_png answers window_picture (unset: the four bytes of a PNG
  // signature), snapshot_dialog_png answers dialog_picture (unset: "dialog not presented"), and
  // capture_after_paint answers what capture gives for the window (none: the main window) and
  // the argument's revision (unset: painted).
  std::optional<tree::BytesOrError> window_picture;
  std::optional<tree::WindowInsets> insets;  // window_insets
  std::optional<tree::BytesOrError> dialog_picture;
  std::function<tree::CaptureAnswer(const std::optional<Widget>& window, std::uint32_t revision)>
      capture;

  // A readable form of a change record: the built-in enabled records as "ButtonUpdate.enabled(0)"
  // and the like, anything else by type name.
  static std::string describe(const PieceUpdate& update);

  // --- Backend ---
  void attach_child(const Widget& parent, const Widget& child, std::uint64_t position) override;
  void detach_child(tree::ElementTree& tree, const Widget& parent, const Widget& child) override;
  void dismiss_popover(const Widget& widget) override;
  void remove_widget(tree::ElementTree& tree, Widget widget) override;
  void unmount_piece(tree::ElementTree& tree, std::string_view kind, const Widget& widget) override;
  void update_piece(tree::ElementTree& tree, const Widget& widget, std::string_view kind,
                    PieceUpdate update, const std::optional<tree::Transition>& transition) override;
  void place_widget(const Widget& widget, const tree::Rect& rect,
                    const std::optional<tree::Transition>& transition) override;
  void set_widget_size_request(const Widget& widget, double width, double height) override;
  void set_size_request(const Widget& widget, double width, double height) override;
  void scroll_reveal(tree::ElementTree& tree, const Widget& widget, const tree::Rect& rect,
                     bool animated) override;
  void set_text_direction(const Widget& widget, std::string_view kind,
                          std::uint8_t direction) override;
  tree::Size measure_label(const Widget& widget, std::string_view kind,
                           const tree::SizeProposal& proposal) override;
  std::optional<double> has_baseline_at_width(const Widget& widget, std::string_view kind,
                                              double width, double height) override;
  Widget create_widget(tree::ElementTree& tree, std::string_view kind, const PieceUpdate& props,
                       tree::NodeId node) override;
  void set_sensitive(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                     bool sensitive) override;
  void add_scroll_controllers(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                              gesture::GestureKind kind) override;
  frames::FrameHandle request_frame(tree::ElementTree& tree, const Widget& widget,
                                    frames::TickCallback callback) override;
  std::optional<tree::NativeState> native_state(const Widget& widget) override;
  bool toggle_sidebar(const Widget& widget) override;
  void show_toast(const Widget& widget, std::string_view text) override;
  void toolbar_action(tree::ElementTree& tree, const Widget& widget,
                      zun_spec::ToolbarUpdate update) override;
  void watch_edge_overshot(const Widget& widget,
                           std::shared_ptr<const tree::EdgeWatch> watch) override;
  void set_list_row_source(tree::ElementTree& tree, const Widget& widget,
                           std::shared_ptr<const list::ListBinding> binding) override;
  void set_tree_callbacks(tree::ElementTree& tree, const Widget& widget,
                          std::shared_ptr<const tree_driver::TreeBinding> binding) override;
  bool glide_list(tree::ElementTree& tree, const Widget& widget,
                  const tree::ListScrollRequest& request) override;
  void set_row_cell_node(tree::ElementTree& tree, const Widget& cell, tree::NodeId node,
                         bool shown) override;
  void set_tooltip(tree::ElementTree& tree, const Widget& widget, std::string_view text) override;
  void apply_accessibility(tree::ElementTree& tree, const Widget& widget,
                           const zun_spec::Accessibility& record) override;
  std::optional<Widget> set_label_selectable(tree::ElementTree& tree, const Widget& widget,
                                             bool selectable) override;
  std::optional<Widget> configure_entry(
      tree::ElementTree& tree, const Widget& widget,
      std::shared_ptr<const tree::TextFieldOptions> options) override;
  void set_opacity(tree::ElementTree& tree, const Widget& widget,
                   const std::optional<tree::Transition>& transition, double opacity) override;
  void set_transform(tree::ElementTree& tree, const Widget& widget,
                     std::shared_ptr<const tree::NodeTransform> transform,
                     const std::optional<tree::Transition>& transition, double width,
                     double height) override;
  void replace_draw_state(tree::ElementTree& tree, const Widget& widget,
                          std::vector<zun_spec::paint::DrawCommand> commands, double width,
                          double height) override;
  void set_visible(tree::ElementTree& tree, const Widget& widget, bool visible) override;
  tree::VisualState visual_state(const Widget& widget) override;
  void focus_widget(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                    bool focus) override;
  void set_drawing_focusable(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                             bool focusable) override;
  void set_drag_axis(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                     std::uint8_t axis) override;
  void set_hit_slop(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                    const tree::HitSlop& insets) override;
  void set_cursor(tree::ElementTree& tree, const Widget& widget,
                  const std::optional<std::string>& cursor) override;
  void set_window_drag_region(tree::ElementTree& tree, const Widget& widget, bool region) override;
  void show_context_menu(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                         const std::vector<menu::MenuEntry>& entries) override;
  void enable_press_gesture(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                            std::shared_ptr<tree::MenuProvider> provider) override;
  void set_button_menu(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                       std::shared_ptr<tree::MenuProvider> provider) override;
  void enable_drag_source(tree::ElementTree& tree, const Widget& widget,
                          std::shared_ptr<tree::PayloadProvider> provider) override;
  void enable_drop_target(tree::ElementTree& tree, const Widget& widget,
                          std::shared_ptr<tree::DropTarget> target) override;
  bool is_dark() override;
  zun_geometry::Rgba resolve_role_color(std::uint8_t role) override;
  bool prefers_reduced_motion() override;
  void set_color_scheme(std::uint8_t appearance) override;
  double text_scale_factor() override;
  std::uint8_t capability_support(std::uint8_t capability) override;
  std::vector<std::string> list_font_families() override;
  std::shared_ptr<const tree::FontMetrics> font_metrics(
      std::shared_ptr<const tree::FontRequest> request) override;
  bool is_idle(std::uint64_t first, std::uint64_t second) override;
  void set_menu_bar(std::vector<menu::MenuEntry> entries) override;
  void announce(std::string_view text, std::uint8_t priority) override;
  void close_window(const Widget& widget) override;
  void quit_application() override;
  void present_window(const Widget& widget) override;
  void set_window_title(const Widget& widget, std::string_view title) override;
  void set_window_state(const Widget& widget,
                        std::shared_ptr<const tree::WindowStateRequest> request) override;
  void hold_application(bool hold) override;
  std::vector<tree::Monitor> monitors() override;
  void prompt_text(std::shared_ptr<const tree::PromptRequest> request) override;
  void cancel_request(std::uint64_t request_id) override;
  void open_uri(std::string_view uri) override;
  tree::BytesOrError snapshot_window_png(tree::ElementTree& tree) override;
  tree::BytesOrError snapshot_root_png(tree::ElementTree& tree) override;
  tree::BytesOrError snapshot_dialog_png(tree::ElementTree& tree, const Widget& widget) override;
  std::optional<tree::WindowInsets> window_insets(const Widget& window) override;
  tree::CaptureAnswer capture_after_paint(
      tree::ElementTree& tree, const std::optional<Widget>& window,
      std::shared_ptr<const tree::CaptureArgument> argument) override;
  void set_launcher_badge(const tree::LauncherBadge& badge) override;
  void set_status_item(std::shared_ptr<const tree::StatusItem> item) override;
  void set_launcher_progress(std::shared_ptr<const tree::LauncherProgress> progress) override;
  void decode_image(std::shared_ptr<const tree::ImageRequest> request) override;
  tree::ImageInfo image_info(std::uint64_t handle) override;
  void encode_image(std::shared_ptr<const tree::EncodeRequest> request) override;
  std::vector<std::uint8_t> image_formats() override;
  void release_image(std::uint64_t handle) override;
  void export_image(std::shared_ptr<const tree::ExportRequest> request) override;
  void export_pdf(std::shared_ptr<const tree::ExportRequest> request) override;
  ShownWindow show_window(tree::ElementTree& tree, tree::NodeId node,
                          std::shared_ptr<const tree::WindowDescriptor> descriptor,
                          bool dialog) override;
  Widget native_ref_sink(tree::ElementTree& tree, const Widget& widget) override;
  void set_window_default_size(tree::ElementTree& tree, const Widget& widget, double width,
                               double height) override;
  bool popup_popover(tree::ElementTree& tree, const Widget& anchor, const Widget& content,
                     tree::NodeId content_node, double width, double height) override;
  std::int32_t pack_header_bar(tree::ElementTree& tree, const Widget& widget,
                               std::vector<std::shared_ptr<tree::HeaderItem>> items) override;

  // The reference-counted record behind a fake widget handle.
  struct WidgetState;

 private:
  void record(std::string op, std::string text, PieceUpdate update = {});

  std::vector<WidgetState*> widgets_;
  std::vector<FakeCall> calls_;
  int windows_shown_ = 0;
};

}  // namespace zun_core::testing
