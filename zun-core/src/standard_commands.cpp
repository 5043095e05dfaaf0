// The application's handlers for the standard commands.

#include <cstdint>
#include <utility>

#include <zun_core/standard_commands.hpp>
#include <zun_core/thread_state.hpp>

namespace zun_core::standard_commands {

std::uint64_t set_handler(Command command, menu::ActionHandler handler) {
  std::uint64_t& key =
      tree::thread_block<StandardCommandsBlock>().handlers[static_cast<std::size_t>(command)];
  if (!handler) {
    menu::remove_action(std::exchange(key, 0));
    return 0;
  }
  if (key != 0) {
    menu::ActionHandler replaced = menu::store_action(key, std::move(handler));
    return key;  // the replaced handler is released here, outside the registry
  }
  const std::uint64_t id = menu::register_action(std::move(handler));
  tree::thread_block<StandardCommandsBlock>().handlers[static_cast<std::size_t>(command)] = id;
  return id;
}

std::uint64_t handler_key(Command command) {
  return tree::thread_block<StandardCommandsBlock>().handlers[static_cast<std::size_t>(command)];
}

std::uint64_t about_handler() {
  return handler_key(Command::About);
}

std::uint64_t new_window_handler() {
  return handler_key(Command::NewWindow);
}

std::uint64_t preferences_handler() {
  return handler_key(Command::Preferences);
}

std::uint64_t check_for_updates_handler() {
  return handler_key(Command::CheckForUpdates);
}

}  // namespace zun_core::standard_commands
