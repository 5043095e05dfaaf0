// Lifecycle handlers and the delivery of phases.

#include <cstdint>
#include <utility>
#include <vector>

#include <zun_core/frames.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::lifecycle {

void on_lifecycle(LifecyclePhase phase, Handler handler) {
  auto handlers = tree::thread_state().lifecycle.handlers.write();
  (*handlers)[static_cast<std::uint8_t>(phase)].push_back(std::move(handler));
}

std::vector<Handler> handlers_for(LifecyclePhase phase) {
  auto handlers = tree::thread_state().lifecycle.handlers.read();
  auto it = handlers->find(static_cast<std::uint8_t>(phase));
  return it == handlers->end() ? std::vector<Handler>{} : it->second;
}

void run_phase(LifecyclePhase phase) {
  std::vector<Handler> handlers = handlers_for(phase);  // the registry is released first
  if (handlers.empty()) return;
  zun_reactive::batch([&] {
    for (const Handler& handler : handlers) {
      if (handler && *handler) (*handler)();
    }
  });
}

void deliver(LifecyclePhase phase) {
  // Windows still open remember their frames before anything of the application goes.
  if (phase == LifecyclePhase::WillTerminate) frames::save_all_frames();
  // The application is ending: its local tasks are dropped before the handlers run.
  if (phase == LifecyclePhase::WillTerminate || phase == LifecyclePhase::DidExit)
    present::shutdown_tasks();
  run_phase(phase);
}

}  // namespace zun_core::lifecycle
