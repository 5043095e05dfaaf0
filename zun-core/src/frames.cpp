// The thread's frame scheduler.

#include <memory>
#include <utility>

#include <zun_core/frames.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/thread_state.hpp>

namespace zun_core::frames {

void install_tree_scheduler() {
  FrameScheduler scheduler =
      std::make_shared<std::function<FrameHandle(tree::NodeId, TickCallback)>>(
          [](tree::NodeId node, TickCallback callback) {
            return attach_frame_callback(node, std::move(callback));
          });
  FrameScheduler previous =
      std::exchange(*tree::thread_state().frames.scheduler.write(), std::move(scheduler));
}

FrameScheduler scheduler() {
  return *tree::thread_state().frames.scheduler.read();
}

void drop_node_frames(tree::NodeId node) {
  FrameHandle handle;
  {
    auto handles = tree::thread_state().frames.node_handles.write();
    auto it = handles->find(node.to_u64());
    if (it == handles->end()) return;
    handle = std::move(it->second);
    handles->erase(it);
  }
  if (handle) handle.call_once();  // outside the borrow: the backend may re-enter
}

}  // namespace zun_core::frames
