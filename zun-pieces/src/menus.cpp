// The resolution of menu descriptions and the reactive menu effect.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>
#include <zun_pieces/menus.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/runtime.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_pieces::menus {
namespace {

// Compares numeric values: roles up to and including CheckForUpdates are standard, and one placed
// after it would get no default action, shortcut or title.
bool is_standard_role(MenuRole role) {
  return static_cast<std::uint8_t>(role) <= static_cast<std::uint8_t>(MenuRole::CheckForUpdates);
}

// What the menu effect keeps between its runs.
struct MenuState {
  MenuDescription description;
  // Empty until the first run, which therefore installs even a menu without entries.
  std::optional<std::vector<MenuEntry>> installed;
  Installer installer = nullptr;
};

void run_menu_effect(MenuState& state) {
  // Any locale change re-runs the effect, so standard titles are looked up again.
  (void)zun_localization::locale_signal().get();
  std::vector<MenuItem> items;
  if (const auto* fixed = std::get_if<std::vector<MenuItem>>(&state.description)) {
    // Copied, not moved: resolving consumes the items, and a later run needs the description
    // again.
    items = *fixed;
  } else if (const auto& callback =
                 std::get<zun::SharedFn<std::vector<MenuItem>()>>(state.description);
             callback && *callback) {
    // Called outside untrack, so signals the callback reads re-run the effect. An empty callback
    // leaves an empty menu.
    items = (*callback)();
  }
  std::vector<MenuEntry> resolved = resolve_items(std::move(items));
  if (state.installed && *state.installed == resolved) return;
  std::vector<MenuEntry> copy = resolved;
  // Nothing the installer reads subscribes this effect.
  zun_reactive::untrack([&] {
    if (state.installer) state.installer(std::move(copy));
  });
  // Stored after the installer returns, so if that throws, the next run still compares with the
  // old record.
  state.installed = std::move(resolved);
}

}  // namespace

MenuItem item(TextValue title, Action action) {
  MenuItem made;
  made.title = std::move(title);
  made.action = std::move(action);
  return made;
}

MenuItem standard_item(MenuRole role) {
  MenuItem made;
  made.role = role;
  return made;
}

MenuItem separator() {
  MenuItem made;
  made.separator = true;
  return made;
}

MenuItem submenu(TextValue title, std::vector<MenuItem> children, StandardMenu kind) {
  MenuItem made;
  made.title = std::move(title);
  // Set even for an empty vector, so that resolve_item makes a submenu of it and not a plain item.
  made.children = std::move(children);
  made.submenu_kind = kind;
  return made;
}

MenuEntry resolve_item(MenuItem item) {
  if (item.separator) return MenuEntry::separator();
  // Children that are present decide, even an empty list; an action, role or shortcut on such an
  // item is ignored.
  if (item.children) {
    std::string title = item.title.get();
    return MenuEntry::submenu(std::move(title), resolve_items(std::move(*item.children)),
                              item.submenu_kind);
  }
  MenuEntry::Item resolved;
  resolved.action_id = item.action ? zun_core::menu::register_action(item.action) : 0;
  resolved.enabled = item.enabled.get();
  resolved.shortcut = std::move(item.keyboard_shortcut);
  // The item's own action wins, and ID 0 means it has none. With its own action a standard role
  // supplies no default shortcut, only the title below.
  if (resolved.action_id == 0 && is_standard_role(item.role)) {
    resolved.action_id = zun_core::menu::default_action(item.role);
    std::optional<Shortcut> standard = zun_core::menu::default_shortcut(item.role);
    if (!resolved.shortcut) resolved.shortcut = std::move(standard);
    // Without a default action these two are disabled whatever the item says; other roles keep
    // their enabled value.
    if ((item.role == MenuRole::NewWindow || item.role == MenuRole::CheckForUpdates) &&
        resolved.action_id == 0)
      resolved.enabled = false;
  }
  resolved.title = item.title.get();
  if (resolved.title.empty() && is_standard_role(item.role))
    resolved.title = zun_localization::tr(zun_core::menu::role_title_key(item.role));
  // 1 is checked, 0 is unchecked and 2 means that the item has no check state.
  resolved.checked = item.checked ? (item.checked->get() ? 1 : 0) : 2;
  resolved.id = std::move(item.id);
  resolved.icon = std::move(item.icon);
  resolved.role = item.role;
  return MenuEntry{std::move(resolved)};
}

std::vector<MenuEntry> resolve_items(std::vector<MenuItem> items) {
  std::vector<MenuEntry> entries;
  entries.reserve(items.size());
  for (MenuItem& item : items)
    entries.push_back(resolve_item(std::move(item)));
  return entries;
}

void install_menu(std::optional<zun_reactive::OwnerKey>& slot, MenuDescription description,
                  Installer installer) {
  // The old effect is disposed of first, so that it cannot install its menu over the new one.
  if (std::optional<zun_reactive::OwnerKey> previous = std::exchange(slot, std::nullopt))
    zun_reactive::dispose_owner(*previous);
  // A child of the root owner, so the menu does not end with the owner the caller runs under.
  const zun_reactive::OwnerKey owner = zun_reactive::run_under_owner(
      zun_reactive::root_owner(), [] { return zun_reactive::new_child_owner(); });
  // Shared with the effect's closure, because later runs need the state after this function has
  // returned.
  auto state = std::make_shared<MenuState>();
  state->description = std::move(description);
  state->installer = installer;
  zun_reactive::run_under_owner(
      owner, [&] { zun_reactive::create_effect([state] { run_menu_effect(*state); }); });
  slot = owner;
}

std::optional<zun_reactive::OwnerKey>& menu_bar_slot() {
  thread_local std::optional<zun_reactive::OwnerKey> slot;
  return slot;
}

}  // namespace zun_pieces::menus
