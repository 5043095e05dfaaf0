#pragma once

// The framework services the step handlers use. The automation host's documents name them
// apart from the framework; this header is the one place where those names meet the framework's
// own. Where a framework operation does exactly what a step needs, the table only points at it
// and handlers call it under its own name; the functions below exist where something has to be
// adapted: the tree accessors, and services whose arguments or results differ.
//
// Tree accessors. Each one borrows the installed tree for one operation of the tree interface,
// releases it, runs the event pump when the operation marked the tree dirty and always the
// deferred callbacks (zun_core::tree::facade_call). Without an installed tree they panic with
// zun_core::tree::kNoTree: the dispatcher only runs steps on a thread that has one.
//
//   find_by_text             find_by_text below (operation 84; zun_core::tree::find_node_by_text
//                            does the same without the flush)
//   probe                    probe below (operation 79, node_info). The element probe is the
//                            tree's NodeInfo: its `checked` is the element's flag, `options` its
//                            list of texts, `tooltip` its optional text; the frame is node_frame.
//   node_frame               zun_core::tree::node_frame (operation 78); none both for a node never
//                            laid out and for a stale key
//   parent                   parent below (operation 74)
//   first_root               zun_core::tree::first_root (operation 104)
//   kind of a node           zun_core::tree::node_kind (operation 75)
//   focus                    focus below (operation 39)
//   drop_target_of           drop_target_of below (operation 164, copied)
//   transitions_settled      transitions_settled below (operation 103 is_idle, then
//                            zun_spec::host_frames_settled); views_idle below is operation 103
//                            alone, for the steps that tell the two apart
//   native widget of a node  has_native_widget below (operation 77, native_handle)
//   native_state             native_state below (operation 81)
//   displayed_state          displayed_state below (the tree's displayed_state: the record of
//                            the node's own widget; operation 82 folds the ancestors' in)
//   accessibility_records    accessibility_records below (operation 83, identified_nodes)
//   mounted_element_ids      mounted_element_ids below (operation 28, element_id_bases)
//   scroll_node_to           scroll_node_to below (operation 50, scroll_to)
//   reveal_node              reveal_node below (operation 51, scroll_reveal)
//   context_menu_source      context_menu_source below (operation 188, menu_provider_for: the
//                            node's own menu or its nearest ancestor's; a fixed menu comes
//                            wrapped as a provider)
//   window_picture           window_picture below (operation 125, snapshot_window)
//   render_checkpoint        render_checkpoint below (operation 88, capture_after_paint, read
//                            as a checkpoint)
//   window_insets            window_insets below (operation 90)
//   capability_support       zun_core::tree::capability_support (operation 127)
//   native_back              the tree interface has no platform back navigation: this toolkit
//                            never performs one, so the step sees false
//   tree_model_at            zun_core::list::tree_driver_of (null for a node that is no tree);
//                            the TreeModel is the tree's TreeDriver, its row_index is
//                            TreeDriver::find_row and its move guard and handler are
//                            TreeDriver::Moving. These give the driver's row ids, not flat
//                            positions; RowExpansion.row and move_tree_node take the same ids
//   ScrollTarget::Leading / Trailing   ScrollTarget::LeadingEdge / TrailingEdge
//   element_options          the probe's `options`
//
// Reactive runtime:
//   zun_reactive::post_to_main                    zun_reactive::post_main
//   zun_reactive::main_poster_installed,
//   zun_reactive::flush_effects                   the same names
//
// Framework core:
//   zun_core::enter_text                          zun_core::synthesize_text_input
//   zun_core::undo_redo                           undo_redo below (zun_core::send_history_command)
//   zun_core::focused_node                        zun_core::tree::focused_node
//   zun_core::set_scripted_modifiers              zun_core::set_synthetic_modifiers
//   zun_core::standard_actions                    standard_actions below
//   zun_core::menu::menu_snapshot                 zun_core::menu::app_menu (the applied menu, its
//                                                 standard items completed)
//   zun_core::nav::pop                            zun_core::nav::navigate_back
//   zun_core::nav::on_route_change                the same name; its observer gets the route only
//   zun_core::windows::window_id_by_name          zun_core::windows::find_by_id (a window id is
//                                                 its root NodeId)
//   zun_core::windows::window_root_by_name        zun_core::windows::resolve_by_id
//   zun_core::windows::current_window_id          zun_core::windows::current_window
//   zun_core::ambient::set_scripted_size_class    zun_core::ambient::override_size_classes
//   zun_core::ambient::clear_scripted_size_class  zun_core::ambient::clear_size_class_override
//   zun_core::ambient::window_size_class          window_size_class below
//   zun_core::piece_ops::invoke_piece_op          zun_core::pieces::dispatch_piece_command
//   zun_core::piece_ops::register_piece_op        zun_core::pieces::register_piece_command
//   zun_core::present::PresentAnswer              zun_core::present::Answer (Text is its string,
//                                                 Files its list of texts)
//   the NativeEvent kinds of the control steps    RowSelected is zun_core::Selected (6);
//                                                 ValueChanged, ValueCommitted, Toggled,
//                                                 ItemActivated, RowExpansion, SearchChanged and
//                                                 SearchSubmitted keep their names
//   zun_core::conformance::registered_tests       zun_core::conformance::check_test_names
//   zun_core::conformance::mount_test_page        zun_core::conformance::mount_test_case
//   zun_core::conformance::clear_test_page        zun_core::conformance::unmount_test_case
//   zun_core::conformance::opened_urls,
//   zun_core::conformance::announcements          the same names; none while not recording, which
//                                                 the steps read as an empty log
//   zun_core::toolbar::ToolbarItemEvent           zun_core::toolbar::ItemEvent
//   zun_core::tree::post_event, pump_events, run_deferred, pump_turn, has_tree,
//   set_event_observer, accessibility_label, element_id_of, zun_core::reduced_motion,
//   zun_core::menu::run_action, zun_core::nav::apply_route, current_route,
//   zun_core::toolbar::items_snapshot, handle_item_event, perform_item_action,
//   zun_core::conformance::test_cases, take_panic_message, panic_message, run_body, shot,
//   wait_idle, first_unsupported_probe,
//   zun_core::urls::queue_incoming_url, zun_core::windows::close_window,
//   zun_core::present::*, zun_core::memory_profile::sample_rss   the same names
//
// Backend contract:
//   zun_spec::accepts_text_input                  zun_spec::has_both_marks (the marks that give a
//                                                 node the input method)
//   zun_spec::route_of_link                       zun_spec::strip_scheme
//   zun_spec::transfer::DropTarget::hover         the same; it answers the chosen operation,
//                                                 zun_spec::transfer::kRefuse when refused
//   zun_spec::key_from_name_string                the same; none for a name that is no key.
//                                                 The key steps' own names go through
//                                                 named_key below, which takes only the exact
//                                                 names of the steps' list
//   zun_spec::host_frames_settled, temp_dir, base64_encode, base64_decode,
//   zun_spec::placeholder::missing_renderer_kinds, KeyEvent::with_phase   the same names
//
// Localisation: zun_localization::strip_isolation_marks, zun_localization_ui::text and
// zun_localization_ui::lookup_tracked, under those names.
//
// Web view piece: the script evaluation is the piece command "zun.webview.eval", which the web
// view piece registers (zun_piece_webview::kEvalCommand, a library above this one) and a step
// runs on a node with zun_core::pieces::dispatch_piece_command.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun/result.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_interaction.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_spec/accessibility.hpp>
#include <zun_spec/input.hpp>
#include <zun_spec/transfer.hpp>

namespace zun_script::services {

using zun_core::tree::NodeId;

// --- tree accessors ---

// The live node whose element ID (or accessibility identifier) is the text, preferring one under
// the front-most window; also the present/absent test of the steps.
std::optional<NodeId> find_by_text(std::string_view text);

// The node's inspection values; none for a stale key.
std::optional<zun_core::tree::NodeInfo> probe(NodeId node);

std::optional<NodeId> parent(NodeId node);

// Asks the toolkit to give the node's widget the keyboard focus, or to take it away; the toolkit
// reports the new state later.
void focus(NodeId node, bool focused);

// A copy of the node's drop target (sharing its callbacks and hovering state), or none.
std::optional<zun_spec::transfer::DropTarget> drop_target_of(NodeId node);

// False while the toolkit runs a view transition; else whether every registered host has
// delivered its pending frames.
bool transitions_settled();
// Only the first half: false while the toolkit runs a view transition.
bool views_idle();

// Whether the node has a native widget of its own; false for a stale key.
bool has_native_widget(NodeId node);

std::optional<zun_core::tree::NativeState> native_state(NodeId node);
std::optional<zun_core::tree::DisplayedState> displayed_state(NodeId node);
// A node that has both an element ID and a native widget, as the accessibility audit reads it:
// what the element declares beside what its native view reports.
struct AccessibilityAuditRecord {
  std::string element_id;
  std::optional<std::string> label;
  std::optional<std::string> value;
  zun_spec::AccessibilityRole role = zun_spec::AccessibilityRole::None;
  std::uint8_t heading_level = 0;
  zun_core::tree::NativeState native;
};
// In the tree's node order.
std::vector<AccessibilityAuditRecord> accessibility_records();
// The element-ID bases nodes of the tree have been given, ascending, each once.
std::vector<std::string> mounted_element_ids();

bool scroll_node_to(NodeId node, zun_core::tree::ScrollTarget target, bool animate);
bool reveal_node(NodeId node, bool animate);

// The builder of the node's context menu, or of its nearest ancestor's; null when none has one.
std::shared_ptr<zun_core::tree::MenuProvider> context_menu_source(NodeId node);

// The PNG of a window as the toolkit renders it: the main window for none (or the first root),
// the presented dialog that holds another window; "window is gone" for a stale window.
zun_core::tree::BytesOrError window_picture(std::optional<NodeId> window);

// Where a window's capture for a revision stands: a frame was asked for and none painted since;
// a frame was painted for the revision (or the toolkit captured it outright); no capture is in
// flight.
enum class Checkpoint : std::uint8_t { kPending = 0, kReached = 1, kIdle = 2 };

// The render checkpoint of a window (none: the first window) for the capture revision: asks the
// toolkit to repaint the window on the first call of a revision, then reads how far it is; or
// the error text ("window is gone" for a window without its widget).
zun::Result<Checkpoint, std::string> render_checkpoint(std::optional<NodeId> window,
                                                       std::uint32_t revision);

// The decoration insets of the first window's picture; none when the picture is the content
// alone, which is what the GTK backend captures.
std::optional<zun_core::tree::WindowInsets> window_insets();

// --- framework core ---

// Sends undo (false) or redo (true) to the application's history receiver; false when it has
// none.
bool undo_redo(bool redo);

// The action ids the application registered for the standard commands (0: none).
struct StandardActions {
  std::uint64_t about = 0;
  std::uint64_t new_window = 0;
  std::uint64_t preferences = 0;
  std::uint64_t check_for_updates = 0;
  friend bool operator==(const StandardActions&, const StandardActions&) = default;
};
StandardActions standard_actions();

// The current window's size classes as last measured or scripted; none before any was.
std::optional<zun_core::ambient::SizeClasses> window_size_class();

// --- keys and modifiers ---
//
// The steps describe keys by name and modifiers by a mask byte; the framework's key events carry
// a zun_spec::Key and zun_spec::Modifiers, as the toolkit's real key presses do.

// Bits of the steps' modifier mask.
inline constexpr std::uint8_t kShiftBit = 1;
inline constexpr std::uint8_t kPrimaryBit = 2;
inline constexpr std::uint8_t kAltBit = 4;
inline constexpr std::uint8_t kControlBit = 8;

// Where modifier names are read: pointer steps know no "control"; the key step gives it bit 8.
enum class ModifierUse : std::uint8_t { kPointer = 0, kKey = 1 };

// The mask of modifier names, compared ignoring ASCII case: "shift" 1; "primary", "ctrl", "cmd"
// and "meta" 2; "alt" and "option" 4; "control" 8 for the key step. Other names add nothing.
std::uint8_t modifier_mask(const std::vector<std::string>& names, ModifierUse use);

// The framework's modifiers for a mask: shift 1 is shift, primary 2 and control 8 are both
// control (a real Ctrl press reaches the framework as control), alt 4 is alt; meta never.
zun_spec::Modifiers key_modifiers(std::uint8_t mask);

// Whether the name is one of the keys that are never typed as text: "F1" to "F12", "Tab",
// "End", "Home", "Enter", "Escape", "Delete", "PageUp", "Insert", "ArrowUp", "PageDown",
// "ArrowLeft", "ArrowDown", "Backspace", "ArrowRight" (exact). "Space" is not among them.
bool is_untyped_key_name(std::string_view name);

// The key value of typed text: the character key of its first code point (0 for the empty
// text), as the input method's commits of several characters carry.
zun_spec::Key text_key(std::string_view text);

// The key value of a named key: one of the exact names above or "Space" is that key; any other
// text of one character is that character; a longer text is the text key of its first
// character ("F05" and "F+3" are not names here).
zun_spec::Key named_key(std::string_view name);

// Whether the backend registered the node as taking text input.
bool accepts_text_input(NodeId node);

}  // namespace zun_script::services
