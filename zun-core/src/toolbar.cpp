// Toolbar item events and the handlers of item commands.

#include <cstdint>
#include <utility>

#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::toolbar {

std::uint64_t forwarded_action_id(std::uint64_t id) {
  auto aliases = tree::thread_block<ToolbarBlock>().action_aliases.read();
  auto it = aliases->find(id);
  return it == aliases->end() ? id : it->second;
}

std::uint64_t resolve_command(std::uint64_t command) {
  return forwarded_action_id(command);
}

ItemHandler handler_for(std::uint64_t command) {
  auto handlers = tree::thread_block<ToolbarBlock>().handlers.read();
  auto it = handlers->find(command);
  return it == handlers->end() ? nullptr : it->second;
}

ItemHandler set_handler(std::uint64_t command, ItemHandler handler) {
  auto handlers = tree::thread_block<ToolbarBlock>().handlers.write();
  if (!handler) {
    ItemHandler previous;
    if (auto it = handlers->find(command); it != handlers->end()) {
      previous = std::move(it->second);
      handlers->erase(it);
    }
    return previous;
  }
  return std::exchange((*handlers)[command], std::move(handler));
}

void handle_item_event(std::uint64_t command, const ItemEvent& event) {
  ItemHandler handler = handler_for(resolve_command(command));
  if (!handler || !*handler) return;
  zun_reactive::batch([&] { (*handler)(event); });
}

}  // namespace zun_core::toolbar
