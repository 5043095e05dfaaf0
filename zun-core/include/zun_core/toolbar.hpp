#pragma once

// Toolbar items of windows: the events their native controls report, the handlers of item
// commands, and the actions the framework performs on the native toolbar.

#include <cstdint>
#include <string>
#include <unordered_map>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>

namespace zun_core::toolbar {

// What a native toolbar item reports: 0 text changed (text), 1 submitted (text), 2 toggled
// (flag), 3 segment chosen (index).
struct ItemEvent {
  std::uint8_t kind = 0;
  std::string text;
  bool flag = false;
  std::uint64_t index = 0;
  friend bool operator==(const ItemEvent&, const ItemEvent&) = default;
};

inline constexpr std::uint8_t kTextChanged = 0;
inline constexpr std::uint8_t kSubmitted = 1;
inline constexpr std::uint8_t kToggled = 2;
inline constexpr std::uint8_t kSegmentChosen = 3;

// An action on a window's native toolbar, addressed to an item by its id.
struct ToolbarAction {
  std::string item_id;
  std::uint8_t kind = 0;
  std::string text;
  bool flag = false;
  std::uint64_t index = 0;
  friend bool operator==(const ToolbarAction&, const ToolbarAction&) = default;
};

using ItemHandler = zun::SharedFn<void(const ItemEvent&)>;

// The id an action id is aliased to, or the id itself.
std::uint64_t forwarded_action_id(std::uint64_t id);

// The command an item event runs: its alias, if any.
std::uint64_t resolve_command(std::uint64_t command);

// The handler registered for a command, or null.
ItemHandler handler_for(std::uint64_t command);

// Registers (null: removes) the handler of a command; answers the one it replaced.
ItemHandler set_handler(std::uint64_t command, ItemHandler handler);

// Delivers an item event: runs the handler of the resolved command with the event inside one
// reactive batch; nothing without a handler.
void handle_item_event(std::uint64_t command, const ItemEvent& event);

// Toolbar item handlers and command aliases.
struct ToolbarBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, ItemHandler>> handlers;
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::uint64_t>> action_aliases;
};

}  // namespace zun_core::toolbar
