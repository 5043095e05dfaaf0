#pragma once

// Launcher shortcuts: named entry points into the application, shown as items of the desktop
// launcher's menu. A shortcut is a link and the catalog key of its title. Shortcuts come from the
// application at run time (per thread) and from the program's table LAUNCHER_SHORTCUTS, which
// libraries fill with static records. Choosing one opens its link through the incoming-URL queue,
// exactly as if the link had come from outside. Each link gets one action id per thread, for
// the life of the thread, so rebuilding the menus reuses it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_core/tables.hpp>

namespace zun_core::shortcuts {

// A shortcut record of the program's table: static texts.
struct ShortcutDeclaration {
  std::string_view key;        // the link
  std::string_view title_key;  // catalog key of the title
};

// The program's launcher-shortcut table (empty in this build).
inline ProgramTable<ShortcutDeclaration> LAUNCHER_SHORTCUTS;

// A shortcut: its link and the catalog key of its title.
struct LauncherShortcut {
  std::string link;
  std::string title_key;
  friend bool operator==(const LauncherShortcut&, const LauncherShortcut&) = default;
};

// Adds a shortcut of the application, after the earlier ones.
void add_shortcut(std::string link, std::string title_key);

// The application's shortcuts in their order, then the table's records in table order.
std::vector<LauncherShortcut> all_shortcuts();

// One menu item per shortcut, in order: titled by its title key in the current locale, element
// ID "shortcut:{link}", the link's action id, enabled, not a check item, no role.
std::vector<menu::MenuEntry> menu_items(const std::vector<LauncherShortcut>& shortcuts);

// The action id that opens the link (queues it as an incoming URL), registered on first use.
std::uint64_t command_for(std::string_view link);
std::uint64_t register_launcher_shortcut(std::string_view key);

// A copy of the thread's (link, action id) records, in registration order.
std::vector<std::pair<std::string, std::uint64_t>> shortcut_commands();

// Records the id of a key, after the earlier records.
void push_launcher_shortcut(std::string_view key, std::uint64_t id);

// The table's records as (key, title key) pairs, the lists flattened in order.
std::vector<std::pair<std::string, std::string>> collect_declarations(
    const std::vector<ProgramTable<ShortcutDeclaration>::List>& table);
// A copy of the application's (link, title key) pairs.
std::vector<std::pair<std::string, std::string>> clone_registered();
// The menu items of the application's pairs, then of the declarations.
std::vector<menu::MenuEntry> shortcut_entries(
    std::vector<std::pair<std::string, std::string>> registered,
    std::vector<std::pair<std::string, std::string>> declarations);

}  // namespace zun_core::shortcuts
