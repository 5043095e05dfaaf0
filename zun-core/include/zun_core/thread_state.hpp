#pragma once

// ThreadState: the one per-thread value that holds every piece of mutable state the framework
// core keeps for the thread it runs on (in practice the UI thread): the installed element tree,
// the event pump's queue and flags, deferred callbacks, local tasks and presentations, and one
// block per module of the framework core. Each member is its own guarded cell, so one module may
// hold its member while another holds a different one; only a conflicting access to the same
// member is refused ("already borrowed"). The guards catch re-entrant misuse on the one thread;
// they do not synchronise threads.
//
// The value is built on the first access of a thread and destroyed at thread exit, first marking
// the thread's slot destroyed: accesses from then on find no value. Most operations treat that as
// a broken rule; the tolerant ones give their neutral answer.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/gesture.hpp>
#include <zun_core/image.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/present.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/future.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_spec/animation.hpp>
#include <zun_spec/app_descriptor.hpp>
#include <zun_spec/theme.hpp>

namespace zun_core::tree {

inline constexpr const char* kNoTree = "zun: no tree installed on this thread";
inline constexpr const char* kThreadStateGone =
    "zun: the thread's framework context was used after it was destroyed";

// An event waiting for the pump: the target node's wire id (kNoTarget: the application) and the
// event.
struct QueuedEvent {
  std::uint64_t target = kNoTarget;
  NativeEvent event;
  friend bool operator==(const QueuedEvent&, const QueuedEvent&) = default;
};

using SharedEventObserver = zun::SharedFn<void(std::uint64_t target, const NativeEvent& event)>;
using Deferred = zun::UniqueFunction<void()>;

// Local tasks and presentations.
struct TaskBlock {
  // An entry without a future is a task being polled now.
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::unique_ptr<zun_reactive::LocalFuture>>>
      tasks;
  std::uint64_t next_task_id = 1;
  zun::GuardedCell<std::vector<std::uint64_t>> repoll;
  zun::GuardedCell<std::unordered_map<std::uint64_t, present::PendingPresentation>> presentations;
  std::uint64_t next_presentation_id = 1;
  bool shutting_down = false;
  present::StoredDialogMode dialog_mode = present::StoredDialogMode::kNotRead;
};

// Navigation: the registries of route stacks, route targets and back handlers (each entry with
// the id that removes it), what the last applied route left, and the route reporting.
struct NavBlock {
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<nav::RouteStack>>>>
      route_stacks;
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<nav::RouteStack>>>>
      route_targets;
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, std::shared_ptr<nav::BackHandler>>>>
      back_handlers;
  zun::GuardedCell<std::optional<std::string>> pending_deep_link;
  zun::GuardedCell<std::vector<std::string>> pending_route_segments;
  // Bumped whenever an application of a route replaces the pending segments.
  std::uint64_t pending_generation = 0;
  zun::GuardedCell<std::string> last_reported_route;
  zun::GuardedCell<std::shared_ptr<nav::RouteParams>> route_parameters{
      std::make_shared<nav::RouteParams>()};
  zun::GuardedCell<std::shared_ptr<nav::NavKeyStore>> key_store;
  zun::GuardedCell<zun::SharedFn<void(const std::string&)>> route_observer;
  bool back_enabled = false;
  // The id of the next registered entry (ids are never reused on a thread).
  std::uint64_t next_entry_id = 1;
};

// The writing direction of the interface language, as far as it is known yet.
enum class LocaleDirection : std::uint8_t { kLeftToRight = 0, kRightToLeft = 1, kNotYetKnown = 2 };

// Ambient values and appearance.
struct AmbientBlock {
  // Per window (root node wire id), searched linearly.
  zun::GuardedCell<std::vector<std::pair<std::uint64_t, ambient::AmbientRecord>>> records;
  zun::GuardedCell<std::vector<ambient::SizeAdjustment>> size_adjustments;
  std::optional<ambient::SafeAreaInsets> safe_area_override;
  std::optional<zun_spec::animation::AnimationTiming> current_transition;
  // Created on first use.
  std::optional<zun_reactive::Signal<bool>> dark_appearance;
  std::optional<zun_reactive::Signal<zun_spec::theme::ThemePalette>> palette_signal;
  bool reduced_motion_flag = false;
  std::optional<zun_reactive::Signal<bool>> reduced_motion_signal;
  LocaleDirection locale_direction = LocaleDirection::kNotYetKnown;
  // The application's receivers of the standard edit (0 cut .. 3 select all) and history (0 undo,
  // 1 redo) commands, and the menu action ids of the commands (0: not yet registered).
  std::optional<zun_reactive::Signal<std::uint8_t>> edit_command;
  std::optional<zun_reactive::Signal<std::uint8_t>> history_command;
  std::array<std::uint64_t, 4> edit_command_ids{};
  std::array<std::uint64_t, 2> history_command_ids{};
  // The modifiers of a scripted tap.
  SyntheticModifiers synthetic_modifiers;
  std::optional<zun_reactive::Signal<std::uint8_t>> window_request;
};

// The list module's row models, by list node.
struct ListRowModel;
struct ListsBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::shared_ptr<ListRowModel>>> models;
};

// Menu actions, the installed menu bar, the launcher menu and launcher shortcuts.
struct MenuBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, menu::ActionHandler>> menu_actions;
  std::uint64_t next_action_id = 1;
  zun::GuardedCell<std::vector<menu::MenuEntry>> menu_entries;
  zun::GuardedCell<std::vector<std::uint64_t>> menu_action_ids;
  zun::GuardedCell<std::optional<std::vector<menu::MenuEntry>>> launcher_menu{
      std::vector<menu::MenuEntry>{}};
  bool launcher_menu_shown = false;
  // The first application menu always reaches the tree, also an empty one.
  bool menu_bar_installed = false;
  // The action id of each launcher-shortcut link, and the application's shortcuts (link, title
  // key), in registration order.
  zun::GuardedCell<std::vector<std::pair<std::string, std::uint64_t>>> launcher_shortcuts;
  zun::GuardedCell<std::vector<std::pair<std::string, std::string>>> launcher_shortcut_titles;
};

// The action ids of the application's handlers for the standard commands About, New Window,
// Preferences and Check for Updates (0: none).
struct StandardCommandsBlock {
  std::array<std::uint64_t, 4> handlers{};
};

// Gesture recognisers, by node id.
struct GestureBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, gesture::GestureState>> states;
};

// Animation frames: subscriptions and their bookkeeping, the scheduler, and the tick times.
struct FrameSubscription;
struct FramesBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::shared_ptr<FrameSubscription>>>
      subscriptions;
  zun::GuardedCell<std::unordered_map<std::uint64_t, frames::FrameHandle>> node_handles;
  zun::GuardedCell<std::unordered_map<std::uint64_t, frames::TickCallback>> tick_callbacks;
  zun::GuardedCell<frames::FrameScheduler> scheduler;
  bool first_tick_seen = false;
  double first_tick_time = 0.0;
  double current_tick_time = 0.0;
  // Frames are paused while the application is in the background.
  bool paused = false;
};

// Toolbar item handlers and command aliases.
struct ToolbarBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, toolbar::ItemHandler>> handlers;
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::uint64_t>> action_aliases;
};

// The window registry and the status item.
struct WindowsBlock {
  zun::GuardedCell<std::vector<std::shared_ptr<windows::WindowRecord>>> registry;
  zun::GuardedCell<std::shared_ptr<const StatusItem>> status_item;
  bool status_item_shown = false;
  // The installed application descriptor, the main window, the quitting flag, the signals of
  // window activity and of registry changes (created on first use), and the keep-alive policy
  // with the number of status items registered.
  zun::GuardedCell<std::optional<zun_spec::AppDescriptor>> app_descriptor;
  std::optional<NodeId> main_window;
  bool quitting = false;
  std::optional<zun_reactive::Signal<std::monostate>> active_window;
  std::optional<zun_reactive::Signal<std::uint64_t>> revision;
  windows::KeepAlivePolicy keep_alive_policy = windows::KeepAlivePolicy::kAutomatic;
  std::size_t status_item_count = 0;
};

// Image requests in flight and native images waiting for release.
struct ImagesBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, image::DecodeCompletion>> decode_requests;
  zun::GuardedCell<std::unordered_map<std::uint64_t, image::EncodeCompletion>> encode_requests;
  zun::GuardedCell<std::unordered_map<std::uint64_t, image::ImageExportCompletion>>
      image_export_requests;
  zun::GuardedCell<std::unordered_map<std::uint64_t, image::PdfExportCompletion>>
      pdf_export_requests;
  zun::GuardedCell<std::vector<std::uint64_t>> images_awaiting_release;
};

// The application's open-documents handler and URL handlers.
struct DocumentsBlock {
  zun::GuardedCell<zun::SharedFn<void(std::vector<std::string>)>> open_documents_handler;
  zun::GuardedCell<std::vector<zun::SharedFn<bool(const std::string&)>>> url_handlers;
};

// Lifecycle handlers, by phase, and the phases already warned about.
struct LifecycleBlock {
  zun::GuardedCell<std::unordered_map<std::uint8_t, std::vector<lifecycle::Handler>>> handlers;
  zun::GuardedCell<std::set<std::uint8_t>> warned;
};

// Conformance recording.
struct ConformanceBlock {
  zun::GuardedCell<std::vector<conformance::Declaration>> runtime_declarations;
  zun::GuardedCell<std::optional<std::string>> recorded_panic;
  zun::GuardedCell<std::optional<std::vector<std::string>>> opened_urls;
  zun::GuardedCell<std::optional<std::vector<std::string>>> announcements;
  zun::GuardedCell<std::optional<conformance::CaseRecord>> current_case;
  zun::GuardedCell<zun::SharedFn<void()>> hook;
};

struct ThreadState {
  ThreadState() = default;
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
  // Members go in declaration order: the installed tree first (with its widgets), then the
  // queued events and deferred callbacks (not run), the tasks (not polled again) and the modules'
  // registries.
  ~ThreadState();

  // --- element tree and event delivery ---
  zun::GuardedCell<std::unique_ptr<TreeInterface>> tree;
  // Whether a tree is installed, readable while `tree` is held.
  bool tree_installed = false;
  // Events were queued while `tree` was held: the pump runs when the holder lets go.
  bool events_pending = false;
  // The event pump is running.
  bool pumping = false;
  zun::GuardedCell<std::vector<Deferred>> deferred;
  zun::GuardedCell<std::deque<QueuedEvent>> pending_events;
  zun::GuardedCell<SharedEventObserver> event_observer;
  std::uint64_t pump_turn = 0;
  std::optional<NodeId> focused_node;
  std::optional<zun_reactive::Signal<std::uint8_t>> input_kind;

  TaskBlock tasks;
  NavBlock nav;
  AmbientBlock ambient;
  ListsBlock lists;
  MenuBlock menus;
  StandardCommandsBlock standard_commands;
  GestureBlock gestures;
  FramesBlock frames;
  ToolbarBlock toolbar;
  WindowsBlock windows;
  ImagesBlock images;
  DocumentsBlock documents;
  LifecycleBlock lifecycle;
  ConformanceBlock conformance;
};

// The calling thread's ThreadState, built on first use. A broken rule once it was destroyed.
ThreadState& thread_state();
// The same, or null once it was destroyed.
ThreadState* thread_state_try();

}  // namespace zun_core::tree
