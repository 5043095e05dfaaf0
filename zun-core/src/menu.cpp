// The per-thread registry of menu action handlers, the application menu and its standard items,
// the launcher menu and the assembly of the menu bar.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <zun/log.hpp>
#include <zun/text.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/shortcuts.hpp>
#include <zun_core/standard_commands.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_localization/catalog.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core::menu {
namespace {

using Item = MenuEntry::Item;
using Submenu = MenuEntry::Submenu;

// role_title_key indexes this table with the numeric value of MenuRole, so the order here must
// follow that enum.
constexpr std::string_view kRoleKeys[] = {
    "zun_cut",      "zun_copy",   "zun_paste",      "zun_select_all", "zun_undo",
    "zun_redo",     "zun_delete", "zun_about",      "zun_quit",       "zun_preferences",
    "zun_minimize", "zun_close",  "zun_fullscreen", "zun_new_window", "zun_check_for_updates",
};

// A standard item: no title (the toolkit shows the command's own), no element ID, shortcut or
// icon, enabled, not a check item.
MenuEntry standard_item(MenuRole role, std::uint64_t action_id = 0) {
  Item item;
  item.role = role;
  item.action_id = action_id;
  return MenuEntry{std::move(item)};
}

// Visits items depth first in menu order. The callable is passed down as an lvalue, so state it
// gathers is shared by all levels.
template <class F>
void for_each_item(std::vector<MenuEntry>& entries, F&& f) {
  for (MenuEntry& entry : entries) {
    if (auto* item = std::get_if<Item>(&entry.value))
      f(*item);
    else if (auto* sub = std::get_if<Submenu>(&entry.value))
      for_each_item(sub->children, f);
  }
}

// Depth first: an item inside an earlier submenu is found before a later top-level one. The
// pointer leads into the vectors and is valid only until the one holding the item grows or moves.
Item* first_item_with_role(std::vector<MenuEntry>& entries, MenuRole role) {
  for (MenuEntry& entry : entries) {
    if (auto* item = std::get_if<Item>(&entry.value)) {
      if (item->role == role) return item;
    } else if (auto* sub = std::get_if<Submenu>(&entry.value)) {
      if (Item* found = first_item_with_role(sub->children, role)) return found;
    }
  }
  return nullptr;
}

Submenu* first_submenu(std::vector<MenuEntry>& entries) {
  for (MenuEntry& entry : entries) {
    if (auto* sub = std::get_if<Submenu>(&entry.value)) return sub;
  }
  return nullptr;
}

// Looks at the top level only and takes the first submenu that is either tagged Help or carries
// the translated Help title. The title is looked up at most once, and not at all if a tagged menu
// comes first.
Submenu* help_menu(std::vector<MenuEntry>& entries) {
  std::string help_title;
  bool looked_up = false;
  for (MenuEntry& entry : entries) {
    auto* sub = std::get_if<Submenu>(&entry.value);
    if (!sub) continue;
    if (sub->kind == StandardMenu::Help) return sub;
    if (!looked_up) {
      help_title = zun_localization::tr("zun_help");
      looked_up = true;
    }
    if (sub->title == help_title) return sub;
  }
  return nullptr;
}

// Completes an application menu with the standard items of the registered handlers.
void add_standard_items(std::vector<MenuEntry>& menu) {
  // An id of 0 means that no handler is registered, and then nothing is added. An existing
  // Preferences item keeps its own action; only an id of 0 is filled in.
  if (const std::uint64_t preferences = preferences_action()) {
    if (Item* found = first_item_with_role(menu, MenuRole::Preferences)) {
      if (found->action_id == 0) found->action_id = preferences;
    } else {
      MenuEntry item = standard_item(MenuRole::Preferences, preferences);
      std::get<Item>(item.value).shortcut = Shortcut{",", true, false, false, false};
      // The new item goes to the end of the first submenu behind a separator, or to the top level
      // if the menu has no submenu.
      if (Submenu* first = first_submenu(menu)) {
        first->children.push_back(MenuEntry::separator());
        first->children.push_back(std::move(item));
      } else {
        menu.push_back(std::move(item));
      }
    }
  }

  const std::uint64_t about = about_action();
  const std::uint64_t updates = check_for_updates_action();
  if (about == 0 && updates == 0) return;
  bool has_about = false;
  bool has_updates = false;
  // Every About and CheckForUpdates item is visited, not just the first, so each one without an
  // action gets the registered id. The flags then keep a second copy from being added.
  for_each_item(menu, [&](Item& item) {
    if (item.role == MenuRole::About) {
      has_about = true;
      if (item.action_id == 0) item.action_id = about;
    } else if (item.role == MenuRole::CheckForUpdates) {
      has_updates = true;
      if (item.action_id == 0) item.action_id = updates;
    }
  });
  std::vector<MenuEntry> added;
  if (about != 0 && !has_about) added.push_back(standard_item(MenuRole::About, about));
  if (updates != 0 && !has_updates)
    added.push_back(standard_item(MenuRole::CheckForUpdates, updates));
  // Returning here also spares the Help menu search, which may need a translation.
  if (added.empty()) return;
  // Without a Help menu there is nowhere to put them.
  if (Submenu* help = help_menu(menu))
    help->children = append_entries(std::move(help->children), std::move(added));
}

bool same_shape(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b);

// Equal apart from the action ids, except that an item with an action and one without differ: a
// handler that appeared or went away must reach the toolkit.
bool same_shape(const MenuEntry& a, const MenuEntry& b) {
  // Equal indexes mean both entries hold the same alternative, which the std::get calls on b below
  // rely on.
  if (a.value.index() != b.value.index()) return false;
  if (const auto* x = std::get_if<Item>(&a.value)) {
    const auto& y = std::get<Item>(b.value);
    // Only the presence of an action counts: ids 7 and 12 compare equal, 0 and 12 do not.
    return (x->action_id != 0) == (y.action_id != 0) && x->title == y.title && x->id == y.id &&
           x->shortcut == y.shortcut && x->icon == y.icon && x->enabled == y.enabled &&
           x->checked == y.checked && x->role == y.role;
  }
  if (const auto* x = std::get_if<Submenu>(&a.value)) {
    const auto& y = std::get<Submenu>(b.value);
    return x->title == y.title && x->kind == y.kind && same_shape(x->children, y.children);
  }
  // Entries that are neither items nor submenus have nothing further to compare.
  return true;
}

bool same_shape(const std::vector<MenuEntry>& a, const std::vector<MenuEntry>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_shape(a[i], b[i])) return false;
  }
  return true;
}

// Gives the new menu the ids of the stored one (same shape), moving each new handler to the id
// the toolkit already shows.
void adopt_ids(std::vector<MenuEntry>& fresh, const std::vector<MenuEntry>& stored) {
  // Indexes stored with the positions of fresh and uses std::get on it unchecked, so same_shape
  // must have returned true for the two lists first.
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    if (auto* item = std::get_if<Item>(&fresh[i].value)) {
      const auto& old = std::get<Item>(stored[i].value);
      if (item->action_id == old.action_id) continue;
      // With a fresh id of 12 and a stored id of 7, the handler registered under 12 moves to 7,
      // displacing the old one, and the item then takes id 7. A click on the menu already shown
      // thus reaches the new handler.
      if (item->action_id != 0 && old.action_id != 0) move_action(item->action_id, old.action_id);
      item->action_id = old.action_id;
    } else if (auto* sub = std::get_if<Submenu>(&fresh[i].value)) {
      adopt_ids(sub->children, std::get<Submenu>(stored[i].value).children);
    }
  }
}

// Ids come out in menu order, and one used by two items appears twice. Items without an action are
// left out, so 0 never enters the list of owned ids.
void collect_ids(const std::vector<MenuEntry>& entries, std::vector<std::uint64_t>& ids) {
  for (const MenuEntry& entry : entries) {
    if (const auto* item = std::get_if<Item>(&entry.value)) {
      if (item->action_id != 0) ids.push_back(item->action_id);
    } else if (const auto* sub = std::get_if<Submenu>(&entry.value)) {
      collect_ids(sub->children, ids);
    }
  }
}

// Gives the form in which titles are compared: " &File" loses its ampersand, then its outer
// spaces, then its capitals, and becomes "file".
std::string fold_title(std::string_view title) {
  std::string without;
  without.reserve(title.size());
  for (char c : title) {
    if (c != '&') without.push_back(c);
  }
  std::string_view trimmed = zun::utf8::trim_white_space(without);
  std::string folded;
  // Lower-casing uses the root locale, so the result doesn't depend on the user's language;
  // Turkish rules, for one, would turn "I" into a dotless letter.
  icu::UnicodeString::fromUTF8(
      icu::StringPiece(trimmed.data(), static_cast<std::int32_t>(trimmed.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(folded);
  return folded;
}

}  // namespace

// --- roles ---

std::string_view role_title_key(MenuRole role) {
  // A role value beyond the table gives an empty key instead of a read past its end.
  const auto index = static_cast<std::size_t>(role);
  return index < std::size(kRoleKeys) ? kRoleKeys[index] : std::string_view();
}

// The first flag is set for all of these and the second is Shift, so Undo and Redo share "z" and
// differ only in Shift. Roles outside the list have no default.
std::optional<Shortcut> default_shortcut(MenuRole role) {
  auto primary = [](const char* key, bool shift = false) {
    return Shortcut{key, true, shift, false, false};
  };
  switch (role) {
    case MenuRole::Cut:
      return primary("x");
    case MenuRole::Copy:
      return primary("c");
    case MenuRole::Paste:
      return primary("v");
    case MenuRole::SelectAll:
      return primary("a");
    case MenuRole::Undo:
      return primary("z");
    case MenuRole::Redo:
      return primary("z", true);
    case MenuRole::Preferences:
      return primary(",");
    case MenuRole::NewWindow:
      return primary("n");
    default:
      return std::nullopt;
  }
}

// A result of 0 means no action: either the role has none here, as with Delete, or the lookup for
// it returned 0.
std::uint64_t default_action(MenuRole role) {
  switch (role) {
    case MenuRole::Cut:
      return edit_command_action(EditCommand::Cut);
    case MenuRole::Copy:
      return edit_command_action(EditCommand::Copy);
    case MenuRole::Paste:
      return edit_command_action(EditCommand::Paste);
    case MenuRole::SelectAll:
      return edit_command_action(EditCommand::SelectAll);
    case MenuRole::Undo:
      return history_action(HistoryCommand::Undo);
    case MenuRole::Redo:
      return history_action(HistoryCommand::Redo);
    case MenuRole::About:
      return about_action();
    case MenuRole::Preferences:
      return preferences_action();
    case MenuRole::NewWindow:
      return new_window_action();
    case MenuRole::CheckForUpdates:
      return check_for_updates_action();
    default:
      return 0;
  }
}

std::string_view standard_menu_title_key(StandardMenu kind) {
  switch (kind) {
    case StandardMenu::File:
      return "zun_file";
    case StandardMenu::Edit:
      return "zun_edit";
    case StandardMenu::View:
      return "zun_view";
    case StandardMenu::Window:
      return "zun_window";
    case StandardMenu::Help:
      return "zun_help";
    default:
      return {};
  }
}

// --- the registry ---

std::uint64_t register_action(ActionHandler handler) {
  // Ids come from a per-thread counter, so an id names an action only on the thread that
  // registered it. store_action can meet an old handler only if the id is already taken, for
  // instance after the counter has wrapped.
  MenuBlock& block = tree::thread_block<MenuBlock>();
  const std::uint64_t id = block.next_action_id;
  // From the largest id the counter goes on at 1: 0 never names an action.
  block.next_action_id = id == std::numeric_limits<std::uint64_t>::max() ? 1 : id + 1;
  ActionHandler replaced = store_action(id, std::move(handler));
  return id;  // the replaced handler is released here, outside the registry
}

// Hands the displaced handler back instead of destroying it here. Its destructor can run foreign
// code that calls into the registry, which must not happen while the write guard is held.
ActionHandler store_action(std::uint64_t id, ActionHandler handler) {
  auto actions = tree::thread_block<MenuBlock>().menu_actions.write();
  ActionHandler& slot = (*actions)[id];
  return std::exchange(slot, std::move(handler));
}

// Returns the handler by value, so the read guard is gone before the caller runs it. An unknown id
// gives nullptr.
ActionHandler find_action(std::uint64_t id) {
  auto actions = tree::thread_block<MenuBlock>().menu_actions.read();
  auto it = actions->find(id);
  return it == actions->end() ? nullptr : it->second;
}

void remove_action(std::uint64_t id) {
  // Declared before the guard and therefore destroyed after it. With the explicit release below,
  // the handler's destructor runs when the registry is free again.
  ActionHandler gone;
  auto actions = tree::thread_block<MenuBlock>().menu_actions.write();
  if (auto it = actions->find(id); it != actions->end()) {
    gone = std::move(it->second);
    actions->erase(it);
  }
  actions.release();
}

void remove_actions(std::vector<std::uint64_t> ids) {
  std::vector<ActionHandler> gone;
  auto actions = tree::thread_block<MenuBlock>().menu_actions.write();
  for (std::uint64_t id : ids) {
    // Unknown ids are skipped, and so is the second occurrence of a repeated id, since the first
    // has already erased the entry.
    if (auto it = actions->find(id); it != actions->end()) {
      gone.push_back(std::move(it->second));
      actions->erase(it);
    }
  }
  actions.release();  // the handlers go after the registry is free again
}

void move_action(std::uint64_t source, std::uint64_t target) {
  // Both handlers are declared ahead of the guard so that the displaced one is destroyed only
  // after the release.
  ActionHandler moved;
  ActionHandler replaced;
  auto actions = tree::thread_block<MenuBlock>().menu_actions.write();
  auto it = actions->find(source);
  // If the source has no entry, the target keeps its handler.
  if (it == actions->end()) return;
  moved = std::move(it->second);
  actions->erase(it);
  // The index operator creates the target entry if there is none, in which case replaced is empty.
  replaced = std::exchange((*actions)[target], std::move(moved));
  actions.release();
}

void run_action(std::uint64_t id) {
  // The id is resolved first, and the lookup and the warning both use the resolved id, which may
  // differ from the one passed in.
  const std::uint64_t resolved = toolbar::resolve_command(id);
  ActionHandler handler = find_action(resolved);
  // Two cases count as missing: no entry for the id, and an entry whose callable is empty. Calling
  // either would fail, so both end in the warning.
  if (!handler || !*handler) {
    ZUN_LOG_WARN(kLogTarget,
                 "menu action {} has no handler — the build that registered it was disposed and "
                 "whatever is still wired to it (an app menu, a context menu, a nav-bar action) "
                 "was not updated. The native side needs the NEW id.",
                 resolved);
    return;
  }
  // No registry guard is held at this point, so the handler may itself register, move or remove
  // actions. All its signal writes fall into one batch.
  zun_reactive::batch([&] { (*handler)(); });
}

// --- standard command ids ---

std::uint64_t edit_command_action(EditCommand command) {
  return edit_command_id(command);
}

std::uint64_t history_action(HistoryCommand command) {
  return history_command_id(command);
}

std::uint64_t about_action() {
  return standard_commands::about_handler();
}

std::uint64_t preferences_action() {
  return standard_commands::preferences_handler();
}

std::uint64_t new_window_action() {
  return standard_commands::new_window_handler();
}

std::uint64_t check_for_updates_action() {
  return standard_commands::check_for_updates_handler();
}

// These ids belong to the standard commands rather than to one menu. install_menu_bar passes them
// to stale_action_ids so that their handlers outlive a menu that stops showing them.
std::array<std::uint64_t, 10> standard_action_ids() {
  const AppearanceBlock& appearance = tree::thread_block<AppearanceBlock>();
  return {preferences_action(),
          about_action(),
          check_for_updates_action(),
          new_window_action(),
          appearance.history_command_ids[0],
          appearance.history_command_ids[1],
          appearance.edit_command_ids[0],
          appearance.edit_command_ids[1],
          appearance.edit_command_ids[2],
          appearance.edit_command_ids[3]};
}

// --- the application menu ---

void install_menu_bar(std::vector<MenuEntry> entries) {
  // The standard items must go in before the comparison, because the stored menu already contains
  // its own; otherwise an unchanged menu could look different.
  add_standard_items(entries);
  MenuBlock& block = tree::thread_block<MenuBlock>();
  // Works on a copy, so no read guard is open when replace_menu_entries asks for write access
  // below.
  std::vector<MenuEntry> stored = *block.menu_entries.read();
  if (block.menu_bar_installed && same_shape(entries, stored)) {
    // The toolkit keeps the menu it shows; its ids stay valid with the new handlers.
    adopt_ids(entries, stored);
    // After adopt_ids the entries carry the stored ids, so the list of owned ids needs no update
    // and the toolkit isn't called.
    replace_menu_entries(std::move(entries));
    return;
  }
  // The stale ids are worked out from the old list of owned ids, so that list must be read before
  // replace_menu_action_ids overwrites it.
  std::vector<std::uint64_t> in_use;
  collect_ids(entries, in_use);
  std::vector<std::uint64_t> owned = *block.menu_action_ids.read();
  remove_actions(stale_action_ids(std::move(owned), in_use, standard_action_ids()));
  replace_menu_action_ids(std::move(in_use));
  // The clone stays here for the next comparison and for app_menu; the original is moved to the
  // toolkit below.
  replace_menu_entries(clone_entries(entries));
  block.menu_bar_installed = true;
  tree::set_menu_bar(std::move(entries));
  tree::flush_after_tree_call();
}

void set_app_menu(std::vector<MenuEntry> entries) {
  install_menu_bar(std::move(entries));
}

// The caller gets its own deep copy: changing it has no effect until it is passed to set_app_menu.
std::vector<MenuEntry> app_menu() {
  return clone_entries(*tree::thread_block<MenuBlock>().menu_entries.read());
}

void replace_menu_entries(std::vector<MenuEntry> entries) {
  // The old entries are moved into a local, so they are destroyed after the write guard, which
  // ends with this statement.
  std::vector<MenuEntry> old =
      std::exchange(*tree::thread_block<MenuBlock>().menu_entries.write(), std::move(entries));
}

void replace_menu_action_ids(std::vector<std::uint64_t> ids) {
  *tree::thread_block<MenuBlock>().menu_action_ids.write() = std::move(ids);
}

// --- the launcher menu ---

void set_launcher_menu(std::optional<std::vector<MenuEntry>> entries) {
  std::optional<std::vector<MenuEntry>> old =
      std::exchange(*tree::thread_block<MenuBlock>().launcher_menu.write(), std::move(entries));
}

void refresh_launcher_menu() {
  // Shortcut entries come first, then the fixed ones. The separator is added only when both parts
  // have entries, so the menu never starts or ends with it.
  std::vector<MenuEntry> menu = shortcuts::shortcut_entries(
      shortcuts::clone_registered(),
      shortcuts::collect_declarations(shortcuts::LAUNCHER_SHORTCUTS.lists()));
  MenuBlock& block = tree::thread_block<MenuBlock>();
  std::vector<MenuEntry> fixed;
  if (const auto& stored = *block.launcher_menu.read()) fixed = clone_entries(*stored);
  if (!menu.empty() && !fixed.empty()) menu.push_back(MenuEntry::separator());
  menu = append_entries(std::move(menu), std::move(fixed));
  if (menu.empty() && !block.launcher_menu_shown) {
    tree::flush_after_tree_call();  // nothing to show or withdraw; what was deferred still runs
    return;
  }
  // Remembers whether something is on show. When a shown menu becomes empty, the empty list is
  // still sent once to withdraw it; the next empty refresh takes the early return above.
  block.launcher_menu_shown = !menu.empty();
  tree::set_launcher_menu(std::move(menu));
}

// --- the menu bar ---

std::vector<MenuEntry> assemble_menu_bar(std::uint8_t style, std::vector<MenuEntry> app_menu) {
  // The menus are split into those tagged with a standard kind and the rest. The lookups below
  // take entries out of these two lists, so a menu that has found its place can't appear a second
  // time.
  TaggedMenus tagged;
  std::vector<MenuEntry> plain;
  for (MenuEntry& entry : app_menu) {
    const auto* sub = std::get_if<Submenu>(&entry.value);
    if (sub && sub->kind != StandardMenu::None) {
      // sub points into entry, so the kind is copied out before the entry is moved away.
      const StandardMenu kind = sub->kind;
      tagged.emplace_back(kind, std::move(entry));
    } else {
      plain.push_back(std::move(entry));
    }
  }
  auto lookup = [&](StandardMenu role) { return menu_for_role(role, tagged, plain, style); };
  std::vector<MenuEntry> leading = collect_standard_submenus(
      {StandardMenu::File, StandardMenu::Edit, StandardMenu::View}, lookup);
  std::vector<StandardMenu> trailing_roles;
  // With style 1, an app menu of Tools, a tagged Window and a tagged File gives File, Edit, View,
  // Tools, Help, Window. No role asks for Window in that style, so it is left in tagged and goes
  // to the end.
  switch (style) {
    case 0:
      trailing_roles = {StandardMenu::Window, StandardMenu::Help};
      break;
    case 2:
      trailing_roles = {StandardMenu::App, StandardMenu::Help};
      break;
    default:
      trailing_roles = {StandardMenu::Help};
      break;
  }
  // Must run before plain is moved into the bar, since the lookup may still find a Window or Help
  // menu there by its title.
  std::vector<MenuEntry> trailing = collect_standard_submenus(trailing_roles, lookup);
  std::vector<MenuEntry> bar = append_entries(std::move(leading), std::move(plain));
  bar = append_entries(std::move(bar), std::move(trailing));
  // What is left in tagged, such as a second menu of the same kind, is appended last so that no
  // app menu is lost.
  return append_pair_entries(std::move(bar), std::move(tagged));
}

std::optional<MenuEntry> menu_for_role(StandardMenu role, TaggedMenus& tagged,
                                       std::vector<MenuEntry>& plain, std::uint8_t style) {
  // Tries three sources in turn: a menu tagged with the role, an untagged submenu with the
  // matching title, and the built-in menu. Only the first match is taken out.
  for (auto it = tagged.begin(); it != tagged.end(); ++it) {
    if (it->first == role) {
      // The entry is moved out before erase, which destroys the slot and invalidates the iterator;
      // the loop must therefore end here.
      MenuEntry taken = std::move(it->second);
      tagged.erase(it);
      return taken;
    }
  }
  // App is left out because standard_menu_title_key has no title for it, only an empty key.
  if (role != StandardMenu::App) {
    const std::string title = zun_localization::tr(standard_menu_title_key(role));
    for (auto it = plain.begin(); it != plain.end(); ++it) {
      const auto* sub = std::get_if<Submenu>(&it->value);
      if (sub && titles_match(sub->title, title)) {
        MenuEntry taken = std::move(*it);
        plain.erase(it);
        return taken;
      }
    }
  }
  return standard_menu(role, style);
}

// Only Edit, View and Help have a built-in version. Other kinds give nullopt, and
// collect_standard_submenus then leaves them out of the bar.
std::optional<MenuEntry> standard_menu(StandardMenu role, std::uint8_t style) {
  std::vector<MenuEntry> children;
  switch (role) {
    case StandardMenu::Edit:
      children.push_back(standard_item(MenuRole::Undo, history_action(HistoryCommand::Undo)));
      children.push_back(standard_item(MenuRole::Redo, history_action(HistoryCommand::Redo)));
      children.push_back(MenuEntry::separator());
      children.push_back(standard_item(MenuRole::Cut, edit_command_action(EditCommand::Cut)));
      children.push_back(standard_item(MenuRole::Copy, edit_command_action(EditCommand::Copy)));
      children.push_back(standard_item(MenuRole::Paste, edit_command_action(EditCommand::Paste)));
      // Delete has no registered action, so its id stays 0 and the item is known by its role
      // alone. Fullscreen below is built the same way.
      children.push_back(standard_item(MenuRole::Delete));
      children.push_back(
          standard_item(MenuRole::SelectAll, edit_command_action(EditCommand::SelectAll)));
      break;
    case StandardMenu::View:
      children.push_back(standard_item(MenuRole::Fullscreen));
      break;
    case StandardMenu::Help:
      // With style 0 the Help menu is still returned, but without children. In other styles About
      // is added whatever its id, and the update item only if a handler exists.
      if (style != 0) {
        children.push_back(standard_item(MenuRole::About, about_action()));
        if (const std::uint64_t updates = check_for_updates_action())
          children.push_back(standard_item(MenuRole::CheckForUpdates, updates));
      }
      break;
    default:
      return std::nullopt;
  }
  return MenuEntry::submenu(zun_localization::tr(standard_menu_title_key(role)),
                            std::move(children));
}

// Ignores ampersands, outer white space and case, so "&Help" matches "help".
bool titles_match(std::string_view a, std::string_view b) {
  return fold_title(a) == fold_title(b);
}

// --- list routines ---

std::vector<MenuEntry> clone_entries(const std::vector<MenuEntry>& entries) {
  return entries;  // entries own their texts and children: a copy is deep
}

// Takes both lists by value, so callers move them in and the entries are moved, not copied. The
// order within each list is kept.
std::vector<MenuEntry> append_entries(std::vector<MenuEntry> target, std::vector<MenuEntry> more) {
  target.reserve(target.size() + more.size());
  for (MenuEntry& entry : more)
    target.push_back(std::move(entry));
  return target;
}

std::vector<MenuEntry> append_pair_entries(std::vector<MenuEntry> target, TaggedMenus pairs) {
  target.reserve(target.size() + pairs.size());
  // The kind tags are dropped here; only the entries go on.
  for (auto& [kind, entry] : pairs)
    target.push_back(std::move(entry));
  return target;
}

std::vector<MenuEntry> collect_standard_submenus(
    const std::vector<StandardMenu>& kinds,
    const std::function<std::optional<MenuEntry>(StandardMenu)>& lookup) {
  std::vector<MenuEntry> found;
  // The order of kinds sets the order of the result. The lookup runs once for each kind and may
  // remove entries from the caller's lists, so that order also decides which role gets first pick.
  for (StandardMenu kind : kinds) {
    if (std::optional<MenuEntry> entry = lookup(kind)) found.push_back(std::move(*entry));
  }
  return found;
}

// With previous ids 3, 4 and 5, of which 5 is still in use and 4 is a standard id, only 3 is
// returned for removal.
std::vector<std::uint64_t> stale_action_ids(std::vector<std::uint64_t> previous,
                                            const std::vector<std::uint64_t>& in_use,
                                            const std::array<std::uint64_t, 10>& standard) {
  const std::set<std::uint64_t> keep(in_use.begin(), in_use.end());
  std::erase_if(previous, [&](std::uint64_t id) {
    return keep.count(id) != 0 || std::find(standard.begin(), standard.end(), id) != standard.end();
  });
  return previous;
}

}  // namespace zun_core::menu

namespace zun_core {

std::string TextValue::get() const {
  if (const std::string* fixed = std::get_if<std::string>(&value_)) return *fixed;
  const Live& callback = std::get<Live>(value_);
  // The callback runs afresh on each call and nothing is cached. A null or empty one gives an
  // empty string.
  return callback && *callback ? (*callback)() : std::string();
}

std::string TextValue::get_untracked() const {
  if (const std::string* fixed = std::get_if<std::string>(&value_)) return *fixed;
  // Reads the same value without subscribing the running effect to the signals the callback reads.
  // Fixed text has no signals, so it returns before this.
  return zun_reactive::untrack([&] { return get(); });
}

bool BoolValue::get() const {
  if (const bool* fixed = std::get_if<bool>(&value_)) return *fixed;
  const Live& callback = std::get<Live>(value_);
  // A missing or empty callback counts as false.
  return callback && *callback && (*callback)();
}

void collect_element_id_bases(const std::vector<menu::MenuEntry>& entries,
                              std::set<std::string>& bases) {
  for (const menu::MenuEntry& entry : entries) {
    if (const auto* item = std::get_if<menu::MenuEntry::Item>(&entry.value)) {
      // Items without an ID are skipped, and the set keeps one copy of a base shared by several
      // items. Submenus add only the bases of the items inside them.
      if (item->id) bases.emplace(tree::element_id_base(*item->id));
    } else if (const auto* sub = std::get_if<menu::MenuEntry::Submenu>(&entry.value)) {
      collect_element_id_bases(sub->children, bases);
    }
  }
}

}  // namespace zun_core
