#pragma once

// The GTK backend value: the object through which an element tree drives GTK. It is made at
// start-up by register_renderers (application.hpp), goes into run_application, and is handed to
// the framework at activation, which gives it to the main window's tree.
//
// Every operation of zun_core::Backend is declared here once. Each module defines the operations
// it builds in its own source file (the application's in application.cpp); the ones no module
// builds yet answer their absent form in backend.cpp, grouped by the module that will build
// them, which moves them into its own file when it lands.
//
// Widget handles: the framework holds native widgets as zun_core::Widget with the GObject
// reference operations below; a handle made here owns one GObject reference.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <adwaita.h>
#include <gtk/gtk.h>

#include <zun_core/backend.hpp>
#include <zun_core/native.hpp>
#include <zun_spec/renderer.hpp>
#include <zun_toolkit_gtk/gobject.hpp>

namespace zun_toolkit_gtk {

// g_object_ref and g_object_unref, for the framework's widget handles.
extern const zun_core::WidgetRefOps kGObjectRefOps;

// A handle with a new reference of its own (null for none).
zun_core::Widget retain_widget(GtkWidget* widget);
// A handle that takes over the caller's reference, sinking a floating one.
zun_core::Widget adopt_widget(GtkWidget* widget);
// The GTK widget behind a handle, or null for an empty handle.
GtkWidget* gtk_widget_of(const zun_core::Widget& widget);

class GtkBackend final : public zun_core::Backend {
 public:
  explicit GtkBackend(zun_spec::RendererRegistry renderers);

  // The map from piece kind to renderer record, shared by every window's tree.
  const zun_spec::RendererRegistry& renderers() const { return *renderers_; }
  // What renderer operations are handed first: it points at this backend.
  zun_spec::RendererContext renderer_context() { return zun_spec::RendererContext{this}; }

  // From activation on: the running application and the main window's content root.
  GRef<AdwApplication> application;
  GRef<GtkWidget> content_root;

  // The further windows the shell opened for tree roots, in opening order.
  struct HostedWindow {
    GRef<GtkWindow> window;
    GRef<GtkWidget> content_root;
  };
  std::vector<HostedWindow> hosted_windows;

  // Windows shown on behalf of a node's widget: each is destroyed when that widget is removed.
  // The widget is held by identity only.
  struct HostingWindow {
    GRef<GtkWindow> window;
    const void* widget = nullptr;
  };
  std::vector<HostingWindow> hosting_windows;

  // The main window's menu bar (menus.hpp): the "zunmenu" action group of its items, the bar in
  // the window's toolbar view, and the actions it set application accelerators for.
  GRef<GSimpleActionGroup> menu_bar_group;
  GRef<GtkWidget> menu_bar;
  std::vector<std::string> menu_bar_accelerators;

  // --- zun_core::Backend ---
  void attach_child(const zun_core::Widget& parent, const zun_core::Widget& child,
                    std::uint64_t position) override;
  void detach_child(zun_core::tree::ElementTree& tree, const zun_core::Widget& parent,
                    const zun_core::Widget& child) override;
  void dismiss_popover(const zun_core::Widget& widget) override;
  void remove_widget(zun_core::tree::ElementTree& tree, zun_core::Widget widget) override;
  void unmount_piece(zun_core::tree::ElementTree& tree, std::string_view kind,
                     const zun_core::Widget& widget) override;
  void update_piece(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                    std::string_view kind, zun_core::PieceUpdate update,
                    const std::optional<zun_core::tree::Transition>& transition) override;
  void place_widget(const zun_core::Widget& widget, const zun_core::tree::Rect& rect,
                    const std::optional<zun_core::tree::Transition>& transition) override;
  void set_widget_size_request(const zun_core::Widget& widget, double width,
                               double height) override;
  void set_size_request(const zun_core::Widget& widget, double width, double height) override;
  void scroll_reveal(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                     const zun_core::tree::Rect& rect, bool animated) override;
  void set_text_direction(const zun_core::Widget& widget, std::string_view kind,
                          std::uint8_t direction) override;
  zun_core::tree::Size measure_label(const zun_core::Widget& widget, std::string_view kind,
                                     const zun_core::tree::SizeProposal& proposal) override;
  std::optional<double> has_baseline_at_width(const zun_core::Widget& widget, std::string_view kind,
                                              double width, double height) override;
  zun_core::Widget create_widget(zun_core::tree::ElementTree& tree, std::string_view kind,
                                 const zun_core::PieceUpdate& props,
                                 zun_core::tree::NodeId node) override;
  void set_sensitive(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                     zun_core::tree::NodeId node, bool sensitive) override;
  void add_scroll_controllers(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                              zun_core::tree::NodeId node,
                              zun_core::gesture::GestureKind kind) override;
  zun_core::frames::FrameHandle request_frame(zun_core::tree::ElementTree& tree,
                                              const zun_core::Widget& widget,
                                              zun_core::frames::TickCallback callback) override;
  std::optional<zun_core::tree::NativeState> native_state(const zun_core::Widget& widget) override;
  bool toggle_sidebar(const zun_core::Widget& widget) override;
  void show_toast(const zun_core::Widget& widget, std::string_view text) override;
  void toolbar_action(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                      zun_spec::ToolbarUpdate update) override;
  void watch_edge_overshot(const zun_core::Widget& widget,
                           std::shared_ptr<const zun_core::tree::EdgeWatch> watch) override;
  void set_list_row_source(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                           std::shared_ptr<const zun_core::list::ListBinding> binding) override;
  void set_tree_callbacks(
      zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
      std::shared_ptr<const zun_core::tree_driver::TreeBinding> binding) override;
  bool glide_list(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                  const zun_core::tree::ListScrollRequest& request) override;
  void set_row_cell_node(zun_core::tree::ElementTree& tree, const zun_core::Widget& cell,
                         zun_core::tree::NodeId node, bool shown) override;
  void set_tooltip(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                   std::string_view text) override;
  void apply_accessibility(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                           const zun_spec::Accessibility& record) override;
  std::optional<zun_core::Widget> set_label_selectable(zun_core::tree::ElementTree& tree,
                                                       const zun_core::Widget& widget,
                                                       bool selectable) override;
  std::optional<zun_core::Widget> configure_entry(
      zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
      std::shared_ptr<const zun_core::tree::TextFieldOptions> options) override;
  void set_opacity(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                   const std::optional<zun_core::tree::Transition>& transition,
                   double opacity) override;
  void set_transform(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                     std::shared_ptr<const zun_core::tree::NodeTransform> transform,
                     const std::optional<zun_core::tree::Transition>& transition, double width,
                     double height) override;
  void replace_draw_state(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                          std::vector<zun_spec::paint::DrawCommand> commands, double width,
                          double height) override;
  void set_visible(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                   bool visible) override;
  zun_core::tree::VisualState visual_state(const zun_core::Widget& widget) override;
  void focus_widget(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                    zun_core::tree::NodeId node, bool focus) override;
  void set_drawing_focusable(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                             zun_core::tree::NodeId node, bool focusable) override;
  void set_drag_axis(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                     zun_core::tree::NodeId node, std::uint8_t axis) override;
  void set_hit_slop(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                    zun_core::tree::NodeId node, const zun_core::tree::HitSlop& insets) override;
  void set_cursor(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                  const std::optional<std::string>& cursor) override;
  void set_window_drag_region(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                              bool region) override;
  void show_context_menu(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                         zun_core::tree::NodeId node,
                         const std::vector<zun_core::menu::MenuEntry>& entries) override;
  void enable_press_gesture(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                            zun_core::tree::NodeId node,
                            std::shared_ptr<zun_core::tree::MenuProvider> provider) override;
  void set_button_menu(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                       zun_core::tree::NodeId node,
                       std::shared_ptr<zun_core::tree::MenuProvider> provider) override;
  void enable_drag_source(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                          std::shared_ptr<zun_core::tree::PayloadProvider> provider) override;
  void enable_drop_target(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                          std::shared_ptr<zun_core::tree::DropTarget> target) override;
  bool is_dark() override;
  zun_geometry::Rgba resolve_role_color(std::uint8_t role) override;
  bool prefers_reduced_motion() override;
  void set_color_scheme(std::uint8_t appearance) override;
  double text_scale_factor() override;
  std::uint8_t capability_support(std::uint8_t capability) override;
  std::vector<std::string> list_font_families() override;
  std::shared_ptr<const zun_core::tree::FontMetrics> font_metrics(
      std::shared_ptr<const zun_core::tree::FontRequest> request) override;
  bool is_idle(std::uint64_t first, std::uint64_t second) override;
  void set_menu_bar(std::vector<zun_core::menu::MenuEntry> entries) override;
  void announce(std::string_view text, std::uint8_t priority) override;
  void close_window(const zun_core::Widget& widget) override;
  void quit_application() override;
  void present_window(const zun_core::Widget& widget) override;
  void set_window_title(const zun_core::Widget& widget, std::string_view title) override;
  void set_window_state(const zun_core::Widget& widget,
                        std::shared_ptr<const zun_core::tree::WindowStateRequest> request) override;
  void hold_application(bool hold) override;
  std::vector<zun_core::tree::Monitor> monitors() override;
  void prompt_text(std::shared_ptr<const zun_core::tree::PromptRequest> request) override;
  void cancel_request(std::uint64_t request_id) override;
  void open_uri(std::string_view uri) override;
  zun_core::tree::BytesOrError snapshot_window_png(zun_core::tree::ElementTree& tree) override;
  zun_core::tree::BytesOrError snapshot_root_png(zun_core::tree::ElementTree& tree) override;
  zun_core::tree::BytesOrError snapshot_dialog_png(zun_core::tree::ElementTree& tree,
                                                   const zun_core::Widget& widget) override;
  std::optional<zun_core::tree::WindowInsets> window_insets(
      const zun_core::Widget& window) override;
  zun_core::tree::CaptureAnswer capture_after_paint(
      zun_core::tree::ElementTree& tree, const std::optional<zun_core::Widget>& window,
      std::shared_ptr<const zun_core::tree::CaptureArgument> argument) override;
  void set_launcher_badge(const zun_core::tree::LauncherBadge& badge) override;
  void set_status_item(std::shared_ptr<const zun_core::tree::StatusItem> item) override;
  void set_launcher_progress(
      std::shared_ptr<const zun_core::tree::LauncherProgress> progress) override;
  void decode_image(std::shared_ptr<const zun_core::tree::ImageRequest> request) override;
  zun_core::tree::ImageInfo image_info(std::uint64_t handle) override;
  void encode_image(std::shared_ptr<const zun_core::tree::EncodeRequest> request) override;
  std::vector<std::uint8_t> image_formats() override;
  void release_image(std::uint64_t handle) override;
  void export_image(std::shared_ptr<const zun_core::tree::ExportRequest> request) override;
  void export_pdf(std::shared_ptr<const zun_core::tree::ExportRequest> request) override;
  ShownWindow show_window(zun_core::tree::ElementTree& tree, zun_core::tree::NodeId node,
                          std::shared_ptr<const zun_core::tree::WindowDescriptor> descriptor,
                          bool dialog) override;
  zun_core::Widget native_ref_sink(zun_core::tree::ElementTree& tree,
                                   const zun_core::Widget& widget) override;
  void set_window_default_size(zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
                               double width, double height) override;
  bool popup_popover(zun_core::tree::ElementTree& tree, const zun_core::Widget& anchor,
                     const zun_core::Widget& content, zun_core::tree::NodeId content_node,
                     double width, double height) override;
  std::int32_t pack_header_bar(
      zun_core::tree::ElementTree& tree, const zun_core::Widget& widget,
      std::vector<std::shared_ptr<zun_core::tree::HeaderItem>> items) override;

 private:
  std::shared_ptr<const zun_spec::RendererRegistry> renderers_;
};

}  // namespace zun_toolkit_gtk
