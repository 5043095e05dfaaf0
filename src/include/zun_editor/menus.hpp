#pragma once

// The editor's menu bar: File, Edit and View. The native side edits no text itself: each command
// item sends its word to the page as a "command" call and the page carries it out; the Edit
// menu's cut, copy, paste and select-all entries are the framework's standard roles. Titles are
// live texts of the editor's catalog, so the menus follow the interface language.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_editor/page_calls.hpp>
#include <zun_pieces/menus.hpp>
#include <zun_reactive/task.hpp>

namespace zun_editor {

// A command item: its word (also the catalog key of its title) and its shortcut.
struct MenuCommand {
  std::string_view word;
  zun_core::menu::Shortcut shortcut;
};

// What the page is called with for a command, and how long the call may take.
inline constexpr std::string_view kCommandMethod = "command";
inline constexpr std::uint32_t kCommandTimeoutMs = zun_piece_webview::channel::kCallTimeoutMs;

// The command task: calls "command" with the word as a JSON string and waits for the reply,
// whatever it is. A refused call, an error reply and a time-out end it silently: the menu stays
// usable and nothing is shown.
zun::Task<void> send_command(std::shared_ptr<PageCalls> page, std::string word);

// A command item: the localized title of the word, the shortcut, and an action that spawns
// send_command on the UI thread's executor with a reference to the channel.
zun_pieces::menus::MenuItem command_item(const MenuCommand& command,
                                         std::shared_ptr<PageCalls> page);

// The three menus, in menu and item order, each tagged with its standard menu.
std::vector<zun_pieces::menus::MenuItem> editor_menus(std::shared_ptr<PageCalls> page);

// Installs the menus as the application's menus (the framework rebuilds them when a title's
// locale changes; installing again replaces them).
void install_editor_menus(std::shared_ptr<PageCalls> page);

}  // namespace zun_editor
