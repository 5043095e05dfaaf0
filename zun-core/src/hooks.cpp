// The framework core's hooks into the reactive runtime and the root window.

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <zun/log.hpp>
#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/conformance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/poster.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_core {

void schedule_drain() {
  // The backend's main poster runs it as an idle source at the default priority.
  zun_reactive::post_main([] { drain_task(); });
}

void drain_task() {
  tree::run_or_defer([] { zun_reactive::flush_effects(); });
}

zun_reactive::CancelHandle spawn_for_reactive(std::unique_ptr<zun_reactive::LocalFuture> future) {
  const std::uint64_t id = present::spawn_local(std::move(future));
  return [id] { cancel_spawned_task(id); };
}

void cancel_spawned_task(std::uint64_t task_id) {
  present::cancel_task(task_id);
}

AfterDrainSubscription::AfterDrainSubscription(zun::SharedFn<void()> hook)
    : hook_(std::move(hook)) {
  if (hook_) zun_reactive::register_after_drain_hook(hook_);
}

AfterDrainSubscription& AfterDrainSubscription::operator=(AfterDrainSubscription&& other) noexcept {
  if (this != &other) {
    reset();
    hook_ = std::move(other.hook_);
  }
  return *this;
}

AfterDrainSubscription::~AfterDrainSubscription() {
  reset();
}

void AfterDrainSubscription::reset() noexcept {
  zun::SharedFn<void()> hook = std::move(hook_);
  if (!hook) return;
  // At thread exit the runtime may be gone, and its hooks with it; a failure to remove is
  // contained here, since a destructor must not let it out.
  try {
    zun_reactive::remove_after_drain_hook(hook);
  } catch (const std::exception& e) {
    ZUN_LOG_WARN("zun_core::hooks", "an after-drain hook could not be removed: {}", e.what());
  }
}

void layout_after_drain() {
  tree::layout_if_needed();
}

void publish_route_after_drain::operator()() const {
  std::string route = nav::current_route().value_or(std::string());
  {
    auto last = last_published->read();
    if (*last && **last == route) return;
  }
  *last_published->write() = route;
  tree::publish_route(route);
}

frames::FrameHandle attach_frame_callback(tree::NodeId node, frames::TickCallback callback) {
  frames::FrameHandle handle = tree::request_frame(node, std::move(callback));
  tree::flush_after_tree_call();
  return handle;
}

void root_window_event::operator()(const NativeEvent& event) const {
  if (const auto* undo = std::get_if<UndoRedoRequest>(&event)) {
    request_undo_redo(undo->request);
  } else if (const auto* window = std::get_if<WindowRequest>(&event)) {
    post_window_request(window->request);
  } else if (const auto* size = std::get_if<SizeChanged>(&event)) {
    tree::set_root_size(size->width, size->height);
    ambient::SizeClasses classes = ambient::size_classes(root, size->width, size->height);
    ambient::set_size_classes(root, classes.height_class, classes.width_class);
  } else if (const auto* route = std::get_if<RouteRequest>(&event)) {
    open_route_request(route->route);
  }
}

void install_launch_hooks() {
  zun_reactive::set_drain_poster(zun::make_shared_fn(&schedule_drain));
  zun_reactive::set_local_spawner(
      std::make_shared<
          std::function<zun_reactive::CancelHandle(std::unique_ptr<zun_reactive::LocalFuture>)>>(
          [](std::unique_ptr<zun_reactive::LocalFuture> future) {
            return spawn_for_reactive(std::move(future));
          }));
  frames::install_tree_scheduler();
  conformance::install_panic_recording();
}

void install_window_hooks(tree::NodeId root) {
  auto& block = tree::thread_block<WindowHooksBlock>();
  auto installed = [&] {
    auto windows = block.windows.read();
    return std::any_of(windows->begin(), windows->end(),
                       [&](const auto& entry) { return entry.first == root; });
  };
  if (installed()) return;
  tree::install_root_event_handler(root);
  tree::flush_after_tree_call();
  AfterDrainSubscription layout(zun::make_shared_fn(&layout_after_drain));
  block.windows.write()->emplace_back(root, std::move(layout));
}

void remove_window_hooks(tree::NodeId root) {
  WindowHooksBlock* block = tree::thread_block_try<WindowHooksBlock>();
  if (!block) return;
  std::vector<std::pair<tree::NodeId, AfterDrainSubscription>> gone;  // removed after the cell
  auto windows = block->windows.write();
  for (auto it = windows->begin(); it != windows->end();) {
    if (it->first == root) {
      gone.push_back(std::move(*it));
      it = windows->erase(it);
    } else {
      ++it;
    }
  }
  windows.release();
}

void remove_all_window_hooks() {
  if (WindowHooksBlock* block = tree::thread_block_try<WindowHooksBlock>()) {
    auto gone = std::exchange(*block->windows.write(), {});
  }
}

}  // namespace zun_core
