// The window registry's accessors.

#include <memory>
#include <optional>
#include <utility>

#include <zun_core/thread_state.hpp>
#include <zun_core/windows.hpp>

namespace zun_core::windows {

void set_close_handler(tree::NodeId node, CloseHandler handler) {
  CloseHandler released;
  {
    auto registry = tree::thread_state().windows.registry.write();
    for (const std::shared_ptr<WindowRecord>& record : *registry) {
      if (record && record->node == node) {
        released = std::exchange(record->close_handler, std::move(handler));
        break;
      }
    }
    if (handler) released = std::move(handler);  // no such window
  }
  // Released after the registry: its destructor may run application code.
}

std::optional<tree::NodeId> front_root() {
  auto registry = tree::thread_state().windows.registry.read();
  for (const std::shared_ptr<WindowRecord>& record : *registry) {
    if (record && record->front_most) return record->node;
  }
  return std::nullopt;
}

}  // namespace zun_core::windows
