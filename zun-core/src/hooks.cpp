// The framework core's hooks into the reactive runtime and the root window.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <zun_core/ambient.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/frames.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/nav.hpp>
#include <zun_core/present.hpp>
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
}

void install_window_hooks(tree::NodeId root) {
  tree::install_root_event_handler(root);
  tree::flush_after_tree_call();
  zun_reactive::register_after_drain_hook(zun::make_shared_fn(&layout_after_drain));
}

}  // namespace zun_core
