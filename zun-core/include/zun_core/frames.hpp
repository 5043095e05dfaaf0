#pragma once

// Animation frames: per-frame callbacks of nodes, driven by the toolkit's frame clock through a
// frame scheduler. The default scheduler attaches the callback to the node's native widget
// through the installed tree.

#include <cstdint>
#include <optional>

#include <zun/unique_function.hpp>
#include <zun_core/tree.hpp>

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

}  // namespace zun_core::frames
