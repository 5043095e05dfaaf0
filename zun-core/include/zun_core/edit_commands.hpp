#pragma once

// The standard edit commands and the history commands. The numbers are the commands' kinds as
// menus, native events and automation give them, and index the tables of their action ids.

#include <cstdint>

namespace zun_core {

enum class EditCommand : std::uint8_t { Cut = 0, Copy = 1, Paste = 2, SelectAll = 3 };
enum class HistoryCommand : std::uint8_t { Undo = 0, Redo = 1 };

}  // namespace zun_core
