// The thread's frame scheduler.

#include <memory>
#include <utility>
#include <vector>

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
      std::exchange(*tree::thread_block<FramesBlock>().scheduler.write(), std::move(scheduler));
}

FrameScheduler scheduler() {
  return *tree::thread_block<FramesBlock>().scheduler.read();
}

void drop_node_frames(tree::NodeId node) {
  FrameHandle handle;
  {
    auto handles = tree::thread_block<FramesBlock>().node_handles.write();
    auto it = handles->find(node.to_u64());
    if (it == handles->end()) return;
    handle = std::move(it->second);
    handles->erase(it);
  }
  if (handle) handle.call_once();  // outside the borrow: the backend may re-enter
}

bool paused() {
  return tree::thread_block<FramesBlock>().paused;
}

std::vector<tree::NodeId> set_paused(bool paused) {
  FramesBlock& frames = tree::thread_block<FramesBlock>();
  if (frames.paused == paused) return {};
  frames.paused = paused;
  std::vector<tree::NodeId> nodes;
  for (const auto& [node, handle] : *frames.node_handles.read())
    nodes.push_back(tree::NodeId::from_u64(node));
  return nodes;
}

FrameHandle release_if_idle(tree::NodeId node) {
  auto handles = tree::thread_block<FramesBlock>().node_handles.write();
  auto it = handles->find(node.to_u64());
  if (it == handles->end()) return FrameHandle();
  FrameHandle handle = std::move(it->second);
  handles->erase(it);
  return handle;
}

void apply_pause(bool paused) {
  for (tree::NodeId node : set_paused(paused)) {
    if (FrameHandle handle = release_if_idle(node)) handle.call_once();
  }
}

}  // namespace zun_core::frames
