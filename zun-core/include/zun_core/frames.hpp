#pragma once

// Frames of two kinds. Animation frames: per-frame callbacks of nodes, driven by the toolkit's
// frame clock through a frame scheduler; the default scheduler attaches the callback to the
// node's native widget through the installed tree. Remembered window frames: the positions and
// sizes of windows kept across runs (below).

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
using FrameHandle = zun::UniqueFunction<void()>;

// Schedules one tick callback for a node and answers the handle that cancels it.
using FrameScheduler = zun::SharedFn<FrameHandle(tree::NodeId node, TickCallback callback)>;

// Installs zun_core::attach_frame_callback as the thread's frame scheduler.
void install_tree_scheduler();

// The thread's frame scheduler, or null.
FrameScheduler scheduler();

// Lets a window's node go: cancels its pending tick.
void drop_node_frames(tree::NodeId node);

// Pausing: while the application is in the background no tick stays requested.
bool paused();
// Stores the paused state; when it changed, answers the nodes that have a tick entry, else
// nothing.
std::vector<tree::NodeId> set_paused(bool paused);
// Takes the node's pending tick handle out (empty when it has none); the caller calls it.
FrameHandle release_if_idle(tree::NodeId node);
// The lifecycle's pause and resume: set_paused, then every returned node's pending tick is
// cancelled.
void apply_pause(bool paused);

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

// Animation frames: subscriptions and their bookkeeping, the scheduler, and the tick times.
struct FrameSubscription;
struct FramesBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::shared_ptr<FrameSubscription>>>
      subscriptions;
  zun::GuardedCell<std::unordered_map<std::uint64_t, FrameHandle>> node_handles;
  zun::GuardedCell<std::unordered_map<std::uint64_t, TickCallback>> tick_callbacks;
  zun::GuardedCell<FrameScheduler> scheduler;
  bool first_tick_seen = false;
  double first_tick_time = 0.0;
  double current_tick_time = 0.0;
  // Frames are paused while the application is in the background.
  bool paused = false;
};

}  // namespace zun_core::frames
