#pragma once

// Menus as the framework core and the toolkit see them: resolved entries whose actions are
// numeric action ids, and the per-thread registry that maps each live id to its handler. Menu
// commands reported by the toolkit (menu bar, context menus, the tray, the launcher) run through
// it.
//
// The application menu is applied through install_menu_bar (also known as set_app_menu): the
// framework completes it with the standard items of the handlers the application registered,
// keeps the action ids of items whose menu did not change shape (so the toolkit's native menu
// stays valid), releases the ids the new menu no longer uses, and hands a changed menu to the
// tree. The backend builds the window's menu bar from it with assemble_menu_bar, which puts the
// application's menus between the framework's standard Edit, View and Help menus.
//
// TextValue and BoolValue, shared by menus and views, are values that are either fixed or live:
// a live value calls its callback on every read, and the signals the callback reads are tracked
// by whatever reactive computation is running, so a title built from a live text follows them
// (a localized title follows the interface language).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/edit_commands.hpp>

namespace zun_core::menu {

// Log target of the menu module.
inline constexpr const char* kLogTarget = "zun_core::menu";

// The standard role of a menu item: what the framework gives it by default (title, shortcut,
// action) and, for items without an action, what the toolkit does with it. The same values name
// the standard commands to automation (standard_command_id).
enum class MenuRole : std::uint8_t {
  Cut = 0,
  Copy = 1,
  Paste = 2,
  SelectAll = 3,
  Undo = 4,
  Redo = 5,
  Delete = 6,
  About = 7,
  Quit = 8,
  Preferences = 9,
  Minimize = 10,
  Close = 11,
  Fullscreen = 12,
  NewWindow = 13,
  CheckForUpdates = 14,
  None = 255,
};
using StandardCommand = MenuRole;

// Marks a submenu as one of the standard menus, so that the menu bar can find or complete it.
// App is the application menu; it has no title of its own and no standard form.
enum class StandardMenu : std::uint8_t {
  File = 0,
  Edit = 1,
  View = 2,
  App = 3,
  Window = 4,
  Help = 5,
  None = 255,
};

// A keyboard shortcut: a key ("x", ",", or a key name such as "Enter") and its modifiers; primary
// is the platform's command modifier (Control here), control the Control key itself.
struct Shortcut {
  std::string key;
  bool primary = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};
using MenuShortcut = Shortcut;

// No icon, a built-in symbol by number, or an asset path.
using MenuIcon = std::variant<std::monostate, std::uint32_t, std::string>;

// One resolved menu entry: an item, a submenu or a separator. Lists of entries copy deeply; two
// entries are equal when every field is.
struct MenuEntry {
  struct Item {
    std::string title;              // empty: the toolkit shows the standard command's own title
    std::optional<std::string> id;  // element ID
    std::optional<Shortcut> shortcut;
    MenuIcon icon;
    std::uint64_t action_id = 0;  // 0: no action
    bool enabled = true;
    std::uint8_t checked = 2;  // 0 unchecked, 1 checked, 2 not a check item
    MenuRole role = MenuRole::None;
    friend bool operator==(const Item&, const Item&) = default;
  };
  struct Submenu {
    std::string title;
    std::vector<MenuEntry> children;
    StandardMenu kind = StandardMenu::None;
    friend bool operator==(const Submenu&, const Submenu&) = default;
  };
  struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
  };

  std::variant<Item, Submenu, Separator> value;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;

  static MenuEntry item(Item item) { return MenuEntry{std::move(item)}; }
  static MenuEntry submenu(std::string title, std::vector<MenuEntry> children,
                           StandardMenu kind = StandardMenu::None) {
    return MenuEntry{Submenu{std::move(title), std::move(children), kind}};
  }
  static MenuEntry separator() { return MenuEntry{Separator{}}; }
};

// --- roles and standard menus ---

// The catalog key of a role's standard title ("zun_cut" ... "zun_check_for_updates"), which is
// also the standard command's id; empty for None.
std::string_view role_title_key(MenuRole role);
inline std::string_view standard_command_id(StandardCommand command) {
  return role_title_key(command);
}
// The role's default shortcut (primary + "x" for Cut, ...); none where it has none.
std::optional<Shortcut> default_shortcut(MenuRole role);
// The action id of the role's default action: the edit and history commands, the registered
// About, Preferences, New Window and Check for Updates handlers; 0 where there is none.
std::uint64_t default_action(MenuRole role);
// The catalog key of a standard menu's title ("zun_file", ...); empty for App and None.
std::string_view standard_menu_title_key(StandardMenu kind);

// --- the action registry ---

using ActionHandler = zun::SharedFn<void()>;

// Registers a handler under the next action id (ids start at 1; 0 is never handed out, also
// after the counter wraps) and answers the id.
std::uint64_t register_action(ActionHandler handler);

// Stores the handler under the id, answering the handler it replaced (null when none).
ActionHandler store_action(std::uint64_t id, ActionHandler handler);

// The handler of an id (a new reference), or null.
ActionHandler find_action(std::uint64_t id);

// Removes the id's handler; nothing when it has none.
void remove_action(std::uint64_t id);
// Removes every id of the list; unregistered ids are skipped.
void remove_actions(std::vector<std::uint64_t> ids);

// Moves the handler of the source id to the target id, releasing the target's handler; the
// source id is unregistered afterwards. Nothing when the source has no handler.
void move_action(std::uint64_t source, std::uint64_t target);

// Runs the handler of the id, translated through the toolbar's action aliases first, as one
// reactive batch; without a handler only logs a warning.
void run_action(std::uint64_t id);

// --- standard command ids ---

// The id of a standard edit command or history command, registered on first use per thread;
// never 0.
std::uint64_t edit_command_action(EditCommand command);
std::uint64_t history_action(HistoryCommand command);

// The action ids of the handlers the application registered for the standard commands; 0 when
// none is registered.
std::uint64_t about_action();
std::uint64_t preferences_action();
std::uint64_t new_window_action();
std::uint64_t check_for_updates_action();

// The ten ids that an application menu never releases: the four handler keys above and the six
// edit and history command ids (0 where not registered yet).
std::array<std::uint64_t, 10> standard_action_ids();

// --- the application menu ---

// Applies a new application menu (the installer handed to the standard menus' reactive menu).
void install_menu_bar(std::vector<MenuEntry> entries);
void set_app_menu(std::vector<MenuEntry> entries);

// A copy of the application menu as last applied.
std::vector<MenuEntry> app_menu();

// Store the applied menu and the action ids it owns, replacing the earlier ones.
void replace_menu_entries(std::vector<MenuEntry> entries);
void replace_menu_action_ids(std::vector<std::uint64_t> ids);

// --- the launcher menu ---

// Sets the application's fixed launcher-menu entries (none: no fixed entries).
void set_launcher_menu(std::optional<std::vector<MenuEntry>> entries);

// Builds the launcher menu (launcher shortcuts, a separator, the fixed entries) and hands it to
// the tree when it is not empty or an earlier one has to be withdrawn.
void refresh_launcher_menu();

// --- the menu bar ---

// The menu bar for a platform style (0..3; the GTK backend uses 1) and an application menu.
std::vector<MenuEntry> assemble_menu_bar(std::uint8_t style, std::vector<MenuEntry> app_menu);

// The application's submenus tagged with a standard menu, with their tags.
using TaggedMenus = std::vector<std::pair<StandardMenu, MenuEntry>>;

// One menu of the bar for a role: the first submenu tagged with it, else (for titled roles) the
// first plain submenu whose title matches the role's title, else the standard menu. What it uses
// is taken out of the lists.
std::optional<MenuEntry> menu_for_role(StandardMenu role, TaggedMenus& tagged,
                                       std::vector<MenuEntry>& plain, std::uint8_t style);

// The framework's standard menu of a role: Edit, View, and Help (empty in style 0); none for the
// others.
std::optional<MenuEntry> standard_menu(StandardMenu role, std::uint8_t style);

// Whether two menu titles name the same menu: compared without "&", surrounding white space and
// case.
bool titles_match(std::string_view a, std::string_view b);

// --- list routines ---

std::vector<MenuEntry> clone_entries(const std::vector<MenuEntry>& entries);
std::vector<MenuEntry> append_entries(std::vector<MenuEntry> target, std::vector<MenuEntry> more);
std::vector<MenuEntry> append_pair_entries(std::vector<MenuEntry> target, TaggedMenus pairs);
// In kind order, what the lookup gives for each kind; kinds it gives nothing for are skipped.
std::vector<MenuEntry> collect_standard_submenus(
    const std::vector<StandardMenu>& kinds,
    const std::function<std::optional<MenuEntry>(StandardMenu)>& lookup);
// The previous ids, in order, that are neither in use nor one of the standard ids.
std::vector<std::uint64_t> stale_action_ids(std::vector<std::uint64_t> previous,
                                            const std::vector<std::uint64_t>& in_use,
                                            const std::array<std::uint64_t, 10>& standard);

// Menu actions, the installed menu bar, the launcher menu and launcher shortcuts.
struct MenuBlock {
  zun::GuardedCell<std::unordered_map<std::uint64_t, ActionHandler>> menu_actions;
  std::uint64_t next_action_id = 1;
  zun::GuardedCell<std::vector<MenuEntry>> menu_entries;
  zun::GuardedCell<std::vector<std::uint64_t>> menu_action_ids;
  zun::GuardedCell<std::optional<std::vector<MenuEntry>>> launcher_menu{std::vector<MenuEntry>{}};
  bool launcher_menu_shown = false;
  // The first application menu always reaches the tree, also an empty one.
  bool menu_bar_installed = false;
  // The action id of each launcher-shortcut link, and the application's shortcuts (link, title
  // key), in registration order.
  zun::GuardedCell<std::vector<std::pair<std::string, std::uint64_t>>> launcher_shortcuts;
  zun::GuardedCell<std::vector<std::pair<std::string, std::string>>> launcher_shortcut_titles;
};

}  // namespace zun_core::menu

namespace zun_core {

class TextValue {
 public:
  using Live = zun::SharedFn<std::string()>;

  // The empty fixed text.
  TextValue() = default;
  TextValue(std::string fixed) : value_(std::move(fixed)) {}
  TextValue(const char* fixed) : value_(std::string(fixed)) {}
  // A live text; a null callback reads as the empty text.
  static TextValue live(Live callback) {
    TextValue t;
    t.value_ = std::move(callback);
    return t;
  }

  bool is_live() const noexcept { return std::holds_alternative<Live>(value_); }

  // The current text: a copy of a fixed text, or the callback's result (its reads tracked).
  std::string get() const;
  // The same without subscribing the running computation to what the callback reads.
  std::string get_untracked() const;

 private:
  std::variant<std::string, Live> value_;
};

class BoolValue {
 public:
  using Live = zun::SharedFn<bool()>;

  BoolValue(bool fixed = false) : value_(fixed) {}
  // A live flag; a null callback reads as false.
  static BoolValue live(Live callback) {
    BoolValue b;
    b.value_ = std::move(callback);
    return b;
  }

  bool is_live() const noexcept { return std::holds_alternative<Live>(value_); }

  // The current flag: the constant, or the callback's result (its reads tracked).
  bool get() const;

 private:
  std::variant<bool, Live> value_;
};

// Inserts into `bases` the element-id base of every entry that carries an identifier, recursing
// into submenus.
void collect_element_id_bases(const std::vector<menu::MenuEntry>& entries,
                              std::set<std::string>& bases);

}  // namespace zun_core
