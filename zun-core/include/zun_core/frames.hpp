#pragma once

// Frames of two kinds. Animation frames: per-frame callbacks of nodes, driven by the toolkit's
// frame clock through a frame scheduler; the default scheduler attaches the callback to the
// node's native widget through the installed tree. Remembered window frames: the positions and
// sizes of windows kept across runs (below).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/tree.hpp>

namespace zun_core::windows {
struct WindowRecord;
}

namespace zun_core::frames {

// What one tick passes: the target presentation time when the toolkit knows it, and the frame
// clock's time in seconds.
struct FrameTickArgs {
  std::optional<double> target_time;
  double frame_time = 0.0;
  friend bool operator==(const FrameTickArgs&, const FrameTickArgs&) = default;
};

// The callback of one requested frame.
using TickCallback = zun::UniqueFunction<void(const FrameTickArgs&)>;

// Calling the handle cancels the request (unregisters its callback); it may be called once.
// Dropping it uncalled only lets it go.
using FrameHandle = zun::UniqueFunction<void()>;

// Schedules one tick callback for a node and answers the handle that cancels it.
using FrameScheduler = zun::SharedFn<FrameHandle(tree::NodeId node, TickCallback callback)>;

// --- frame subscriptions ---
//
// A subscription runs its callback once per display frame for as long as the callback answers
// false, tied to a node: while a node has an active subscription exactly one one-shot tick is
// requested for it from the toolkit, and each tick runs the node's active subscriptions in the
// order they were made. Ticks stop when no subscription of the node is active, while frames are
// paused (the application is in the background), and when the node goes away. Generations make
// ticks stale: a node's request generation moves on with every request and release, and each
// subscription's with every pause and resume, so a tick still in flight then runs nothing.

using FrameDuration = std::chrono::duration<double>;  // seconds

// What a subscription sees of one frame: the frame clock's time, the time since the frame it saw
// before (0 for its first frame, and for the first after a pause), and the target presentation
// time when the toolkit gave one that is not earlier than the frame.
struct FrameInfo {
  std::optional<FrameDuration> target_time;
  FrameDuration time{};
  FrameDuration delta{};
  friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

// Answers true when the subscription is finished.
using FrameCallback = zun::UniqueFunction<bool(const FrameInfo&)>;

struct FrameSubscription {
  std::optional<double> last_time;  // the frame time it saw last
  tree::NodeId node{};
  // Shared with the tick that runs it; a callback found running (re-entered) counts as finished.
  std::shared_ptr<zun::GuardedCell<FrameCallback>> callback;
  std::uint64_t generation = 0;
  bool active = true;
};

// The tick bookkeeping of one node.
struct NodeTickEntry {
  FrameHandle handle;  // of the tick requested now, if any
  std::uint64_t generation = 0;
  bool requested = false;  // a tick is requested and has not run
  bool in_tick = false;    // the node's subscriptions are running
};

// A subscription a tick is about to run.
struct TickRun {
  std::uint64_t key = 0;
  std::uint64_t generation = 0;
  std::shared_ptr<zun::GuardedCell<FrameCallback>> callback;
};

// Makes a subscription on the node and requests its tick; answers its key. Keys increase, so
// that the order of keys is the order subscriptions were made in.
std::uint64_t subscribe(tree::NodeId node, FrameCallback callback);

// Installs zun_core::attach_frame_callback as the thread's frame scheduler, dropping any other.
void install_tree_scheduler();
// The thread's frame scheduler, or null.
FrameScheduler scheduler();

// The tick callbacks a backend hands to its toolkit by id: registered when it adds a frame
// callback, fired once when the frame comes, or unregistered when the tick is cancelled.
std::uint64_t register_tick_callback(TickCallback callback);
void fire_tick_callback(std::uint64_t id, const FrameTickArgs& args);
void unregister_tick_callback(std::uint64_t id);

// Requests the node's tick when it has an active subscription, none is requested or running,
// frames are not paused and a scheduler is installed.
void request_tick(tree::NodeId node);
// A tick of the node fired with the request generation it was made with: runs the node's active
// subscriptions inside one reactive batch, flushes effects at once, then releases the request
// when nothing is active and requests the next tick. A stale or cancelled tick runs nothing.
void on_tick(tree::NodeId node, std::uint64_t generation, const FrameTickArgs& args);
// The node got a native view (adopted, or its widget rebuilt): a tick requested before went
// nowhere, or to the widget it replaced, so it is released and requested again.
void view_changed(tree::NodeId node);
// Whether the node has subscriptions or tick bookkeeping.
bool has_node_frames(tree::NodeId node);
// Lets a node go (its window closed, or it left the tree): its subscriptions are dropped and its
// pending tick is cancelled.
void drop_node_frames(tree::NodeId node);

// Pausing: while the application is in the background no tick stays requested.
bool paused();
// The lifecycle's pause and resume: set_paused, then every node it names has its request
// released when idle, and is requested again.
void apply_pause(bool paused);

// The steps the procedures above are made of; each borrows the frame store for its own
// duration only.
//
// The scheduler and the new request generation when a tick is to be requested (the entry is
// then marked requested).
std::optional<std::pair<FrameScheduler, std::uint64_t>> prepare_request(tree::NodeId node);
// Keeps the handle of the node's requested tick (dropping, not calling, the one it replaces).
void store_handle(tree::NodeId node, FrameHandle handle);
// Starts a tick: the node's active subscriptions by key, or nothing for a stale tick or a time
// that is negative, not a number or too large.
std::vector<TickRun> begin_tick(tree::NodeId node, std::uint64_t generation, double time);
// The frame a subscription sees at `now`; none when paused, or when it is gone, inactive or of
// another generation.
std::optional<FrameInfo> frame_info(std::uint64_t key, std::uint64_t generation, double now,
                                    std::optional<double> target);
void finish_subscription(std::uint64_t key, std::uint64_t generation);
void end_tick(tree::NodeId node);
// Takes the node's request out when frames are paused or none of its subscriptions is active;
// the caller calls (cancels) the handle. Empty when there was nothing to release.
FrameHandle release_if_idle(tree::NodeId node);
// Stores the paused state; when it changed, every subscription starts over (next delta 0) and
// the nodes with subscriptions or tick entries are answered, each once.
std::vector<tree::NodeId> set_paused(bool paused);
// Takes the node's subscriptions and tick entry out; the caller cancels the handle.
std::pair<FrameHandle, std::vector<FrameSubscription>> remove_node(tree::NodeId node);

// --- remembered window frames ---
//
// A window with a frame key has its position, size and maximized state remembered across runs
// in "zun-windows.txt" in the application's configuration directory: one line per key, six
// tab-separated fields (key, x, y, width, height, "1" or "0" for maximized), each line ending
// in "\n". The file is read afresh for every lookup and save, and rewritten whole by a save
// through a temporary file in the same directory. Lines that are not valid frames are never
// matched and are carried over unchanged.

// Position and size in logical pixels, and the maximized state.
struct RememberedFrame {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool maximized = false;
  friend bool operator==(const RememberedFrame&, const RememberedFrame&) = default;
};

inline constexpr const char* kFramesFileName = "zun-windows.txt";

// The lines of the file ("\r\n" read as "\n"); empty when there is no configuration directory
// or the file is missing or unreadable.
std::vector<std::string> read_frame_lines();
// The key and frame of a valid line: six or more fields, four finite numbers, a positive size,
// valid UTF-8.
std::optional<std::pair<std::string, RememberedFrame>> parse_frame_line(std::string_view line);
// The frame of the first valid line with that key.
std::optional<RememberedFrame> find_frame(std::string_view key);
// Replaces the key's lines with one for the frame; failures are logged, not returned. A frame
// that would not read back (a non-finite number, a size that is not positive) is not saved.
void save_frame(std::string_view key, const RememberedFrame& frame);
// Stores the key as the window's frame key and applies a remembered frame: its size always, its
// position when it overlaps some display's work area by at least 64 by 32, and the maximized
// state.
void restore_frame(tree::NodeId window, std::string_view key);
// Saves the frame of every open window that has a key (not while minimized or full screen, nor
// when the toolkit cannot report the window's frame).
void save_all_frames();
// The same for one window, from its record (also one already taken out of the registry).
void save_window_frame(const windows::WindowRecord& record);
// A number as a frames line writes it: the shortest text that reads back the same, without
// exponent, integral values without fraction ("100", "12.5", "-0").
std::string frame_number(double value);

// Animation frames of the thread: the frame store, behind one guard, and beside it the tick
// callbacks handed out by id; and the times of the first and the last tick.
struct FrameStore {
  std::unordered_map<std::uint64_t, FrameSubscription> subscriptions;
  std::unordered_map<std::uint64_t, NodeTickEntry> tick_entries;  // by node wire id
  FrameScheduler scheduler;
  bool paused = false;
  std::uint64_t last_key = 0;
};
struct TickRegistry {
  std::uint64_t counter = 0;
  std::unordered_map<std::uint64_t, TickCallback> callbacks;
};
struct FramesBlock {
  zun::GuardedCell<FrameStore> store;
  zun::GuardedCell<TickRegistry> tick_registry;
  std::optional<double> first_tick_time;
  std::optional<double> last_tick_time;
};

}  // namespace zun_core::frames
