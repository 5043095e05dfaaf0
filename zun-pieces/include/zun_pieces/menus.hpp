#pragma once

// Standard menus and the reactive menu model. An application describes its menus as MenuItem
// values: plain items (a title, perhaps a shortcut, an action), standard items that only name a
// role (Cut, Copy, Preferences, ...), separators and submenus. Titles may be live texts that
// follow the interface language; enabled and checked states may be callbacks that read signals.
//
// install_menu resolves such a description inside a reactive effect into MenuEntry lists, in
// which every title is a plain string, every action a numeric id in the thread's action registry
// and every standard role has its default title, action and shortcut, and hands each list that
// differs from the previous one to an installer (the framework's menu-bar installer for the menu
// bar). The effect runs again whenever something it read changes: the locale, a live title, an
// enabled or checked callback, or the description callback itself.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun/unique_function.hpp>
#include <zun_core/menu.hpp>
#include <zun_reactive/runtime.hpp>

namespace zun_pieces {

using zun_core::BoolValue;
using zun_core::TextValue;

namespace menus {

using zun_core::menu::MenuEntry;
using zun_core::menu::MenuIcon;
using zun_core::menu::MenuRole;
using zun_core::menu::Shortcut;
using zun_core::menu::StandardMenu;

using Action = zun::SharedFn<void()>;

// One entry of a menu description.
struct MenuItem {
  // Present: a check item, with this state.
  std::optional<BoolValue> checked;
  // Handed through to the resolved entry (an element ID).
  std::optional<std::string> id;
  TextValue title;
  std::optional<Shortcut> keyboard_shortcut;
  // Present: a submenu with these children.
  std::optional<std::vector<MenuItem>> children;
  MenuIcon icon;
  BoolValue enabled{true};
  Action action;
  // Nonzero: a separator; every other field is ignored.
  bool separator = false;
  StandardMenu submenu_kind = StandardMenu::None;
  MenuRole role = MenuRole::None;

  // Replaces the item's shortcut and returns the item.
  MenuItem shortcut(Shortcut shortcut) && {
    keyboard_shortcut = std::move(shortcut);
    return std::move(*this);
  }
};

// A plain item.
MenuItem item(TextValue title, Action action);
// A standard item: only the role; its title, action and shortcut are the role's defaults.
MenuItem standard_item(MenuRole role);
MenuItem separator();
MenuItem submenu(TextValue title, std::vector<MenuItem> children,
                 StandardMenu kind = StandardMenu::None);

// A fixed list of items, or a callback that returns one (its reads tracked).
using MenuDescription = std::variant<std::vector<MenuItem>, zun::SharedFn<std::vector<MenuItem>()>>;

// Takes ownership of a resolved list.
using Installer = void (*)(std::vector<MenuEntry>);

// The resolution: items with an action callback get a freshly registered action id on every
// resolution; role items without one get the role's defaults.
MenuEntry resolve_item(MenuItem item);
std::vector<MenuEntry> resolve_items(std::vector<MenuItem> items);

// Installs a reactive menu through the slot, replacing (disposing) the menu installed through it
// before. The menu's owner hangs under the reactive root owner, so it outlives the caller's scope
// and lives until the next install through the slot or the end of the thread's runtime.
void install_menu(std::optional<zun_reactive::OwnerKey>& slot, MenuDescription description,
                  Installer installer);

// The thread's slot for the menu bar.
std::optional<zun_reactive::OwnerKey>& menu_bar_slot();

}  // namespace menus
}  // namespace zun_pieces
