#pragma once

// The toolkit seam: every native effect of the element tree goes through this interface, which
// the toolkit backend implements (one backend object per window's tree, handed in at creation).
// Calls are synchronous and may re-enter the framework, which defers what needs the tree.
//
// Operations that take the tree get the tree on whose behalf they run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/frames.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/list.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_driver.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_geometry/color.hpp>
#include <zun_spec/accessibility.hpp>

namespace zun_core {

class Backend {
 public:
  virtual ~Backend() = default;

  // --- native hierarchy ---

  // Puts child into parent at that position among the parent's managed children.
  virtual void attach_child(const Widget& parent, const Widget& child, std::uint64_t position) = 0;
  // Takes child out of its parent container.
  virtual void detach_child(tree::ElementTree& tree, const Widget& parent, const Widget& child) = 0;
  // Closes the popover that contains the widget and releases its content.
  virtual void dismiss_popover(const Widget& widget) = 0;
  // Detaches a removed node's widget, disconnects its handlers and drops its per-widget records;
  // consumes the reference.
  virtual void remove_widget(tree::ElementTree& tree, Widget widget) = 0;
  // Runs the unmount operation of the piece renderer registered for the kind, if any.
  virtual void unmount_piece(tree::ElementTree& tree, std::string_view kind,
                             const Widget& widget) = 0;
  // Applies a change record to the widget of a node of that kind.
  virtual void update_piece(tree::ElementTree& tree, const Widget& widget, std::string_view kind,
                            PieceUpdate update,
                            const std::optional<tree::Transition>& transition) = 0;

  // --- geometry ---

  // Moves and sizes the widget inside its parent widget (rect relative to the parent).
  virtual void place_widget(const Widget& widget, const tree::Rect& rect,
                            const std::optional<tree::Transition>& transition) = 0;
  // Sets the size request of a node's widget (rounded, limited to 32 bits, NaN as 0).
  virtual void set_widget_size_request(const Widget& widget, double width, double height) = 0;
  // Sets the requested minimum size of the widget (same rounding).
  virtual void set_size_request(const Widget& widget, double width, double height) = 0;
  // Scrolls a scrolled window so that the rectangle is visible.
  virtual void scroll_reveal(tree::ElementTree& tree, const Widget& widget, const tree::Rect& rect,
                             bool animated) = 0;
  // Sets the text direction of the widget and its descendants (container kinds are left alone).
  virtual void set_text_direction(const Widget& widget, std::string_view kind,
                                  std::uint8_t direction) = 0;

  // --- measurement ---

  // The size of a label widget for a proposal.
  virtual tree::Size measure_label(const Widget& widget, std::string_view kind,
                                   const tree::SizeProposal& proposal) = 0;
  // The widget's baseline when measured at that size, if it has one.
  virtual std::optional<double> has_baseline_at_width(const Widget& widget, std::string_view kind,
                                                      double width, double height) = 0;

  // --- node widgets ---

  // A new owned widget for a node of that kind, built from its props.
  virtual Widget create_widget(tree::ElementTree& tree, std::string_view kind,
                               const PieceUpdate& props, tree::NodeId node) = 0;
  // Sets the widget's sensitivity.
  virtual void set_sensitive(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                             bool sensitive) = 0;
  // Attaches the event controllers that report the gesture kind for the node.
  virtual void add_scroll_controllers(tree::ElementTree& tree, const Widget& widget,
                                      tree::NodeId node, gesture::GestureKind kind) = 0;
  // Registers a one-shot frame callback on the widget; calling the handle cancels it.
  virtual frames::FrameHandle request_frame(tree::ElementTree& tree, const Widget& widget,
                                            frames::TickCallback callback) = 0;
  // The widget's live state, for inspection; none for widgets it does not know.
  virtual std::optional<tree::NativeState> native_state(const Widget& widget) = 0;
  // Shows or hides the sidebar of a columns container; false when the widget is none.
  virtual bool toggle_sidebar(const Widget& widget) = 0;
  virtual void show_toast(const Widget& widget, std::string_view text) = 0;
  // Applies the item update to the native toolbar of the window holding the widget.
  virtual void toolbar_action(tree::ElementTree& tree, const Widget& widget,
                              zun_spec::ToolbarUpdate update) = 0;
  virtual void watch_edge_overshot(const Widget& widget,
                                   std::shared_ptr<const tree::EdgeWatch> watch) = 0;

  // --- lists and trees ---

  // Stores the binding for a list (respectively tree) widget in place of the previous one and
  // refreshes the view; the stored binding is what the widget's callbacks call.
  virtual void set_list_row_source(tree::ElementTree& tree, const Widget& widget,
                                   std::shared_ptr<const list::ListBinding> binding) = 0;
  virtual void set_tree_callbacks(tree::ElementTree& tree, const Widget& widget,
                                  std::shared_ptr<const tree_driver::TreeBinding> binding) = 0;
  // Asks a list view to scroll to a display row or to its end; false when the widget is no list
  // view.
  virtual bool glide_list(tree::ElementTree& tree, const Widget& widget,
                          const tree::ListScrollRequest& request) = 0;
  // Tells the toolkit which node a row cell it made itself (a list or tree row's cell) shows:
  // from a bind (shown) until the row is unbound or its cell node goes (not shown, which leaves
  // an entry naming another node alone). The toolkit's row drags carry that node.
  virtual void set_row_cell_node(tree::ElementTree& tree, const Widget& cell, tree::NodeId node,
                                 bool shown) = 0;

  // --- node state and interaction declarations ---

  // Sets the widget's tooltip; an empty text clears it.
  virtual void set_tooltip(tree::ElementTree& tree, const Widget& widget,
                           std::string_view text) = 0;
  // Applies the name, label, description, value text and expanded/selected states.
  virtual void apply_accessibility(tree::ElementTree& tree, const Widget& widget,
                                   const zun_spec::Accessibility& record) = 0;
  // Makes a label selectable; a new owned widget when it had to be rebuilt as another class.
  virtual std::optional<Widget> set_label_selectable(tree::ElementTree& tree, const Widget& widget,
                                                     bool selectable) = 0;
  // Applies text-field options; a new owned widget when the entry had to be rebuilt.
  virtual std::optional<Widget> configure_entry(
      tree::ElementTree& tree, const Widget& widget,
      std::shared_ptr<const tree::TextFieldOptions> options) = 0;
  // Sets or animates the widget's opacity.
  virtual void set_opacity(tree::ElementTree& tree, const Widget& widget,
                           const std::optional<tree::Transition>& transition, double opacity) = 0;
  // Applies a transform about an origin relative to the given size (widgets in fixed parents).
  virtual void set_transform(tree::ElementTree& tree, const Widget& widget,
                             std::shared_ptr<const tree::NodeTransform> transform,
                             const std::optional<tree::Transition>& transition, double width,
                             double height) = 0;
  // Replaces a drawing widget's commands and queues a redraw.
  virtual void replace_draw_state(tree::ElementTree& tree, const Widget& widget,
                                  std::vector<zun_spec::paint::DrawCommand> commands, double width,
                                  double height) = 0;
  virtual void set_visible(tree::ElementTree& tree, const Widget& widget, bool visible) = 0;
  // For inspection: opacity, bounds, translation within a fixed parent, clip.
  virtual tree::VisualState visual_state(const Widget& widget) = 0;
  // True: focus the widget now when mapped, else once mapped; false: clear the window's focus
  // when the widget or a descendant holds it.
  virtual void focus_widget(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                            bool focus) = 0;
  // Makes a drawing widget focusable and reports its focus and presses for the node.
  virtual void set_drawing_focusable(tree::ElementTree& tree, const Widget& widget,
                                     tree::NodeId node, bool focusable) = 0;
  // Stores the drag axis (0 horizontal, 1 vertical, 2 free) in the widget's input state.
  virtual void set_drag_axis(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                             std::uint8_t axis) = 0;
  // Grows the widget's hit area by the insets (widgets with hit-test data only).
  virtual void set_hit_slop(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                            const tree::HitSlop& insets) = 0;
  // Sets the pointer cursor by name ("default" when none) and makes the widget targetable.
  virtual void set_cursor(tree::ElementTree& tree, const Widget& widget,
                          const std::optional<std::string>& cursor) = 0;
  // Makes the widget a window drag handle, or stops it being one.
  virtual void set_window_drag_region(tree::ElementTree& tree, const Widget& widget,
                                      bool region) = 0;
  // Builds the menu and opens it from a secondary click on the widget.
  virtual void show_context_menu(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                                 const std::vector<menu::MenuEntry>& entries) = 0;
  // Adds a press gesture that opens the provider's menu.
  virtual void enable_press_gesture(tree::ElementTree& tree, const Widget& widget,
                                    tree::NodeId node,
                                    std::shared_ptr<tree::MenuProvider> provider) = 0;
  // Records the provider for a button widget (other widgets are left alone).
  virtual void set_button_menu(tree::ElementTree& tree, const Widget& widget, tree::NodeId node,
                               std::shared_ptr<tree::MenuProvider> provider) = 0;
  // Makes the widget targetable and adds a drag source fed by the provider.
  virtual void enable_drag_source(tree::ElementTree& tree, const Widget& widget,
                                  std::shared_ptr<tree::PayloadProvider> provider) = 0;
  // Makes the widget accept drops of the transfer type and the target's types.
  virtual void enable_drop_target(tree::ElementTree& tree, const Widget& widget,
                                  std::shared_ptr<tree::DropTarget> target) = 0;

  // --- appearance ---

  virtual bool is_dark() = 0;
  // The colour of a theme role (0..15) as the current theme renders it.
  virtual zun_geometry::Rgba resolve_role_color(std::uint8_t role) = 0;
  virtual bool prefers_reduced_motion() = 0;
  virtual void set_color_scheme(std::uint8_t appearance) = 0;
  virtual double text_scale_factor() = 0;
  virtual std::uint8_t capability_support(std::uint8_t capability) = 0;
  virtual std::vector<std::string> list_font_families() = 0;
  virtual std::shared_ptr<const tree::FontMetrics> font_metrics(
      std::shared_ptr<const tree::FontRequest> request) = 0;
  // True when no mapped widget animates and no list view has pending work.
  virtual bool is_idle(std::uint64_t first, std::uint64_t second) = 0;

  // --- application and windows ---

  virtual void set_menu_bar(std::vector<menu::MenuEntry> entries) = 0;
  virtual void announce(std::string_view text, std::uint8_t priority) = 0;
  virtual void close_window(const Widget& widget) = 0;
  virtual void quit_application() = 0;
  virtual void present_window(const Widget& widget) = 0;
  virtual void set_window_title(const Widget& widget, std::string_view title) = 0;
  virtual void set_window_state(const Widget& widget,
                                std::shared_ptr<const tree::WindowStateRequest> request) = 0;
  virtual void hold_application(bool hold) = 0;
  virtual std::vector<tree::Monitor> monitors() = 0;
  virtual void prompt_text(std::shared_ptr<const tree::PromptRequest> request) = 0;
  virtual void cancel_request(std::uint64_t request_id) = 0;
  virtual void open_uri(std::string_view uri) = 0;
  virtual tree::BytesOrError snapshot_window_png(tree::ElementTree& tree) = 0;
  virtual tree::BytesOrError snapshot_root_png(tree::ElementTree& tree) = 0;
  // PNG bytes of the presented dialog holding the widget, or "dialog not presented".
  virtual tree::BytesOrError snapshot_dialog_png(tree::ElementTree& tree, const Widget& widget) = 0;
  // The decoration insets of the window's picture; none when the picture is the content alone.
  virtual std::optional<tree::WindowInsets> window_insets(const Widget& window) = 0;
  // The capture of the window (the main window without a widget) for the argument's revision:
  // begins it on the first call of a revision (a repaint is asked for) and then answers how it
  // stands, until a frame has been painted for it.
  virtual tree::CaptureAnswer capture_after_paint(
      tree::ElementTree& tree, const std::optional<Widget>& window,
      std::shared_ptr<const tree::CaptureArgument> argument) = 0;

  // --- desktop shell ---

  // Clear: count hidden and 0; a count: shown when not 0; a text changes nothing.
  virtual void set_launcher_badge(const tree::LauncherBadge& badge) = 0;
  virtual void set_status_item(std::shared_ptr<const tree::StatusItem> item) = 0;
  virtual void set_launcher_progress(std::shared_ptr<const tree::LauncherProgress> progress) = 0;

  // --- images ---

  virtual void decode_image(std::shared_ptr<const tree::ImageRequest> request) = 0;
  virtual tree::ImageInfo image_info(std::uint64_t handle) = 0;
  virtual void encode_image(std::shared_ptr<const tree::EncodeRequest> request) = 0;
  // The image format codes the backend reads and writes.
  virtual std::vector<std::uint8_t> image_formats() = 0;
  virtual void release_image(std::uint64_t handle) = 0;
  virtual void export_image(std::shared_ptr<const tree::ExportRequest> request) = 0;
  virtual void export_pdf(std::shared_ptr<const tree::ExportRequest> request) = 0;

  // --- further windows, adopted roots, popovers and header bars ---

  // What showing a window gave: shown with its content widget (the window node's widget from then
  // on), shown by a toolkit that keeps the content to itself, or failed (no application runs).
  struct ShownWindow {
    tree::OpenWindowOutcome::Kind kind = tree::OpenWindowOutcome::kFailed;
    Widget content;
  };
  // Shows a new window for the node (as a dialog of the active or a visible window when asked
  // and there is one).
  virtual ShownWindow show_window(tree::ElementTree& tree, tree::NodeId node,
                                  std::shared_ptr<const tree::WindowDescriptor> descriptor,
                                  bool dialog) = 0;
  // A reference of the framework's own on a native view handed to it (sinking a floating one).
  virtual Widget native_ref_sink(tree::ElementTree& tree, const Widget& widget) = 0;
  // Sets the default size of the window holding the widget.
  virtual void set_window_default_size(tree::ElementTree& tree, const Widget& widget, double width,
                                       double height) = 0;
  // Shows the content in a popover at the anchor; whether it was shown.
  virtual bool popup_popover(tree::ElementTree& tree, const Widget& anchor, const Widget& content,
                             tree::NodeId content_node, double width, double height) = 0;
  // Packs the items into the header bar of the window holding the widget; a status.
  virtual std::int32_t pack_header_bar(tree::ElementTree& tree, const Widget& widget,
                                       std::vector<std::shared_ptr<tree::HeaderItem>> items) = 0;
};

}  // namespace zun_core
