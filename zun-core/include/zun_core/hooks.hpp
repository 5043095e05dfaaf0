#pragma once

// The framework core's hooks into the reactive runtime and the root window: when reactive work
// runs on the UI thread, how the runtime starts local tasks, what follows every drain of effects
// (layout, route publication), how frame callbacks reach a node's widget, and how window-level
// events of the root become framework actions.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/tree.hpp>
#include <zun_reactive/future.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core {

// The runtime's drain poster: posts drain_task to the main loop.
void schedule_drain();
// The posted task: hands the effect drain to run_or_defer, so that a drain that finds the tree
// held waits for the end of that tree call.
void drain_task();

// The runtime's local spawner: starts the future as a local task and answers the handle that
// cancels it (a handle of task 0 cancels nothing).
zun_reactive::CancelHandle spawn_for_reactive(std::unique_ptr<zun_reactive::LocalFuture> future);
// The cancel handle's body.
void cancel_spawned_task(std::uint64_t task_id);

// A hook that runs after every drain of effects for as long as the subscription lives: it is
// registered with the reactive runtime when the subscription is made and removed when the
// subscription is reset or destroyed (a moved-from subscription removes nothing).
class AfterDrainSubscription {
 public:
  AfterDrainSubscription() = default;
  explicit AfterDrainSubscription(zun::SharedFn<void()> hook);
  AfterDrainSubscription(AfterDrainSubscription&& other) noexcept = default;
  AfterDrainSubscription& operator=(AfterDrainSubscription&& other) noexcept;
  AfterDrainSubscription(const AfterDrainSubscription&) = delete;
  AfterDrainSubscription& operator=(const AfterDrainSubscription&) = delete;
  ~AfterDrainSubscription();

  // Removes the hook now (from the next drain on).
  void reset() noexcept;

 private:
  zun::SharedFn<void()> hook_;
};

// After-drain hook of the window: a layout pass when the tree needs one.
void layout_after_drain();

// After-drain hook of the launch: hands the current route to the tree once per change (the
// first call always publishes, also the empty route). Copies share the last published route.
struct publish_route_after_drain {
  void operator()() const;

  std::shared_ptr<zun::GuardedCell<std::optional<std::string>>> last_published =
      std::make_shared<zun::GuardedCell<std::optional<std::string>>>();
};

// The default frame scheduler: requests the frame through the tree, flushes, answers the handle.
frames::FrameHandle attach_frame_callback(tree::NodeId node, frames::TickCallback callback);

// The root window's event handler: undo/redo and window requests go to their signals, a content
// size change to the tree and the window's size classes, a route request to the navigation;
// other events are ignored.
struct root_window_event {
  tree::NodeId root;
  void operator()(const NativeEvent& event) const;
};

// Launch: installs the drain poster, the local spawner and the frame scheduler of the thread,
// and the recording of contained panics.
void install_launch_hooks();

// Window activation, after the first layout: installs the root's event handler and the layout
// hook, once per window: activating the window again installs nothing more. A window's hooks go
// when the window is removed, and those of every window when another tree is installed.
void install_window_hooks(tree::NodeId root);
// Removes the window's layout hook; nothing for a window without hooks. The root's event handler
// goes with the root node.
void remove_window_hooks(tree::NodeId root);
void remove_all_window_hooks();

// The windows that have their hooks, with their layout subscriptions.
struct WindowHooksBlock {
  zun::GuardedCell<std::vector<std::pair<tree::NodeId, AfterDrainSubscription>>> windows;
};

}  // namespace zun_core
