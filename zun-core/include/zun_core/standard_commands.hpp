#pragma once

// The application's handlers for the standard commands About, New Window, Preferences and Check
// for Updates. Each handler lives in the menu action registry; its action id is the command's
// handler key, which the standard menus give their items (0 means the application registered no
// handler, and the standard menus leave the command out or disabled).

#include <array>
#include <cstdint>

#include <zun_core/menu.hpp>

namespace zun_core::standard_commands {

enum class Command : std::uint8_t {
  About = 0,
  NewWindow = 1,
  Preferences = 2,
  CheckForUpdates = 3
};

// Registers the handler of a command and answers its key. A command that has a key keeps it (the
// new handler replaces the old one under the same id, so menus already built stay wired); a null
// handler removes the handler and the key.
std::uint64_t set_handler(Command command, menu::ActionHandler handler);

// The handler key of the command; 0 when none is registered.
std::uint64_t handler_key(Command command);
std::uint64_t about_handler();
std::uint64_t new_window_handler();
std::uint64_t preferences_handler();
std::uint64_t check_for_updates_handler();

// The action ids of the application's handlers for the standard commands About, New Window,
// Preferences and Check for Updates (0: none).
struct StandardCommandsBlock {
  std::array<std::uint64_t, 4> handlers{};
};

}  // namespace zun_core::standard_commands
