#pragma once

// The window registry of the UI thread: one WindowRecord per open or pending window, kept in
// ThreadState in opening order, with each window's reactive state, its closing flag, its owner
// scope and the callbacks run when it goes away. On top of it: registering the main window at
// activation, the native window events of window nodes, title and state updates, close requests,
// the removal of a window whose native window is gone (and the decision to end the application
// after the last one), quitting, and the window queries views and the automation host use.
//
// A window is known by the NodeId of its root node. Every operation runs on the UI thread, finds
// ThreadState (a broken rule without one), and holds the registry only for its own bookkeeping:
// never across a tree call, a signal write or a callback.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>
#include <zun_spec/app_descriptor.hpp>

namespace zun_core::tree {
struct StatusItem;
}

namespace zun_core::windows {

using WindowId = tree::NodeId;

// The state of a native window, as the toolkit reports it and as the application asks for it.
enum class WindowState : std::uint8_t {
  Normal = 0,
  Minimized = 1,
  Maximized = 2,
  Fullscreen = 3,
};

// What a record stands for: an open native window (the main window kind, which carries the
// closing flag), a window still pending (its title is kept until it opens), or the tree's first
// root.
struct Open {
  bool closing = false;
  friend bool operator==(const Open&, const Open&) = default;
};
struct Pending {
  std::string title;
  friend bool operator==(const Pending&, const Pending&) = default;
};
struct Root {
  friend bool operator==(const Root&, const Root&) = default;
};
using RecordState = std::variant<Open, Pending, Root>;

// What runs when the user asks to close a window (the editor spawns its quit task from it).
using CloseHandler = zun::SharedFn<void()>;
// Callbacks run, in order, when the window is removed.
using CloseCallbacks = std::vector<zun::SharedFn<void()>>;

struct WindowRecord {
  // Lets the application or the automation host find the window; none for the main window.
  std::optional<std::string> id;
  // The key its frame is remembered under; none until set.
  std::optional<std::string> remember_key;
  RecordState state = Open{};
  tree::NodeId node{};         // the window's root node
  tree::NodeId second_node{};  // a second node given at registration (here: the root again)
  std::shared_ptr<CloseCallbacks> shared = std::make_shared<CloseCallbacks>();
  std::optional<zun_reactive::Signal<WindowState>> state_signal;
  // The last state the toolkit reported.
  std::shared_ptr<WindowState> state_cell = std::make_shared<WindowState>(WindowState::Normal);
  // Set on the window the toolkit reports active and on a newly registered one.
  bool active = false;
  // An auxiliary window never keeps the application alive and its removal never ends it.
  bool auxiliary = false;
  zun_reactive::OwnerKey owner{};
  CloseHandler close_handler;
};

// What a registration gives.
struct Registration {
  std::optional<std::string> id;
  std::optional<std::string> remember_key;
  RecordState state = Open{};
  tree::NodeId node{};
  tree::NodeId second_node{};
  zun_reactive::OwnerKey owner{};
  bool auxiliary = false;
};

// A display of the toolkit, in logical pixels.
struct DisplayInfo {
  std::string name;
  std::string second_name;
  tree::Rect bounds;
  tree::Rect work_area;
  double scale_factor = 1.0;
  bool primary = false;
  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// --- registry accessors ---

// The node of every record, in registry order.
std::vector<tree::NodeId> window_nodes();
// The first record with that id that is not an open window being closed.
std::optional<tree::NodeId> find_by_id(std::string_view id);
// The same lookup; a root record answers the tree's first root.
std::optional<tree::NodeId> resolve_by_id(std::string_view id);
// Takes the node's record out; the later records keep their order.
std::shared_ptr<WindowRecord> take_record(tree::NodeId node);
// Open record: true (the caller sends the title to the native window). Pending record: stores the
// title, false. Root record or none: false.
bool store_pending_title(tree::NodeId node, std::string title);
void set_remember_key(tree::NodeId node, std::string key);
// Clears the active flag of every record, then appends the new one with its state signal (made
// by create_window_state under the registration's owner) and the active flag set.
void register_record(Registration registration);
// A deep copy, replacing the one stored before.
void store_app_descriptor(zun_spec::AppDescriptor descriptor);
// A copy of the stored descriptor.
std::optional<zun_spec::AppDescriptor> app_descriptor();
// Node and remember key of every open record that has a key, in registry order.
std::vector<std::pair<tree::NodeId, std::string>> remembered_windows();

// Stores the handler in the record of the window with that node, releasing the one stored
// before; without such a window the handler is released unused.
void set_close_handler(tree::NodeId node, CloseHandler handler);
// Whether a close request of the window goes to the application's close handler: the window has
// one and is not being closed already. The toolkit keeps such a window open when the user asks to
// close it, so that the application decides (and no unsaved work is lost).
bool has_close_handler(tree::NodeId node);
// Appends a callback run when the window is removed; nothing without a record.
void add_close_callback(tree::NodeId node, zun::SharedFn<void()> callback);

// --- signals ---

// Notified whenever window activity changes (created on first use).
zun_reactive::Signal<std::monostate> active_window_signal();
// A counter incremented on every registration, close request, activity change and removal
// (created on first use under the root owner). Views that list windows read it.
zun_reactive::Signal<std::uint64_t> revision_signal();

// --- window events ---

// The handler every window node gets: resize (root entry size and size classes), close request
// (the close procedure on a later turn, through the main-thread poster; a broken rule without
// one), activity and window state. Other events are ignored.
struct on_window_event {
  tree::NodeId node;
  void operator()(const NativeEvent& event) const;
};

// --- opening, state, closing ---

// Registers the main window at activation and restores its remembered frame when the installed
// descriptor names a frame key.
void register_main_window(WindowId window, zun_reactive::OwnerKey owner);
// The registry insert, then one increment of the revision signal.
void register_window(WindowId window, std::optional<std::string> name, RecordState kind,
                     zun_reactive::OwnerKey owner, bool auxiliary);
// Opens a further window as a root of the tree, registers it (under a child owner of the root
// owner), remembers its frame under the key when given and installs the window event handler.
// None when the window could not be shown.
std::optional<WindowId> open_window(std::shared_ptr<const tree::WindowDescriptor> descriptor,
                                    bool dialog, std::optional<std::string> id,
                                    std::optional<std::string> remember_key);

// The state signal and the native state cell of a window, with the effect that pushes state
// written by the application to the native window (never echoing what the toolkit reported).
struct WindowStateHandles {
  zun_reactive::Signal<WindowState> signal;
  std::shared_ptr<WindowState> cell;
};
WindowStateHandles create_window_state(WindowId window, zun_reactive::OwnerKey owner);
// The state effect's body.
void apply_window_state(const zun_reactive::Signal<WindowState>& signal,
                        const std::shared_ptr<WindowState>& cell, WindowId window,
                        WindowState& last_seen);

// Writes the window's state signal (an unregistered window writes a signal of its own).
void set_window_state(WindowId window, WindowState state);
// Sends the title to an open native window; a pending window keeps it.
void set_window_title(WindowId window, std::string title);

// A close request: marks the window closing and asks the toolkit to close it (once); the record
// stays until the toolkit reports the window closed.
void close_window(WindowId window);
// The native window is gone: removes the window (saving its frame, disposing its owner,
// forgetting its ambient values, tearing down its nodes, running its callbacks) and, after the
// last window the application keeps, ends the application as the keep-alive policy allows.
void window_closed(WindowId window);
// Removes every window in registry order, then emits WillTerminate and quits.
void quit_app();

// Whether the application goes on after its last window: automatic (a registered status item
// keeps it running), keep running, or end with the last window.
enum class KeepAlivePolicy : std::uint8_t {
  kAutomatic = 0,
  kKeepRunning = 1,
  kEndWithLastWindow = 2,
};
void set_keep_alive_policy(KeepAlivePolicy policy);
// How many status items the application has registered.
void set_status_item_count(std::size_t count);

// --- queries ---

// The recorded main window while it is registered.
std::optional<WindowId> main_window();
// The first active window that is not closing.
std::optional<WindowId> front_window();
// front_window, else the tree's first root.
WindowId front_window_or_root();
// The tree's first root when it is registered, else front_window, else main_window.
std::optional<WindowId> current_window();
// The toolkit's displays; without any, one display "0" the size of the first root's frame.
std::vector<DisplayInfo> displays();

// Saves the remembered frame of every window that has a key.
void save_remembered_frames();

// The window registry and the status item.
struct WindowsBlock {
  zun::GuardedCell<std::vector<std::shared_ptr<WindowRecord>>> registry;
  zun::GuardedCell<std::shared_ptr<const tree::StatusItem>> status_item;
  bool status_item_shown = false;
  // The installed application descriptor, the main window, the quitting flag, the signals of
  // window activity and of registry changes (created on first use), and the keep-alive policy
  // with the number of status items registered.
  zun::GuardedCell<std::optional<zun_spec::AppDescriptor>> app_descriptor;
  std::optional<tree::NodeId> main_window;
  bool quitting = false;
  std::optional<zun_reactive::Signal<std::monostate>> active_window;
  std::optional<zun_reactive::Signal<std::uint64_t>> revision;
  KeepAlivePolicy keep_alive_policy = KeepAlivePolicy::kAutomatic;
  std::size_t status_item_count = 0;
};

}  // namespace zun_core::windows

namespace zun_core::tree {

// What the window state operation asks of a native window: a state, or a frame (a size, and a
// position when the remembered one is visible).
struct WindowStateRequest {
  struct State {
    windows::WindowState state = windows::WindowState::Normal;
    friend bool operator==(const State&, const State&) = default;
  };
  struct Frame {
    std::optional<std::pair<double, double>> position;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const Frame&, const Frame&) = default;
  };
  std::variant<State, Frame> request;
  friend bool operator==(const WindowStateRequest&, const WindowStateRequest&) = default;
};

// A window the tree opens as a further root: its title and window settings, as the application
// descriptor gives them for the main window. Its default size is the root's initial size.
struct WindowDescriptor {
  std::string title;
  zun_spec::WindowSize default_size{480.0, 640.0};
  std::optional<zun_spec::WindowSize> min_size;
  bool start_hidden = false;
  bool decorated = true;
  bool resizable = true;
  zun_spec::TitleBarStyle title_bar_style = zun_spec::TitleBarStyle::Standard;
  // 4 makes the window transparent.
  std::uint8_t background = 3;
};

}  // namespace zun_core::tree
