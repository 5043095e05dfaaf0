#pragma once

// Menus as the framework core and the toolkit see them: resolved entries whose actions are
// numeric action ids, and the per-thread registry that maps each live id to its handler. Menu
// commands reported by the toolkit (menu bar, context menus, the tray) run through it.
//
// TextValue, shared by menus and views, is a text that is either fixed or live: a live text
// calls its callback on every read, and the signals the callback reads are tracked by whatever
// reactive computation is running, so a title built from a live text follows them (a localized
// title follows the interface language).

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun/unique_function.hpp>

namespace zun_core::menu {

// Log target of the menu module.
inline constexpr const char* kLogTarget = "zun_core::menu";

// A keyboard shortcut: a key name ("Enter", ",") and its modifiers.
struct Shortcut {
  std::string key;
  bool primary = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// No icon, a built-in symbol by number, or an asset path.
using MenuIcon = std::variant<std::monostate, std::uint32_t, std::string>;

// One resolved menu entry: an item, a submenu or a separator. Lists of entries copy deeply.
struct MenuEntry {
  struct Item {
    std::string title;
    std::optional<std::string> id;  // element ID
    std::optional<Shortcut> shortcut;
    MenuIcon icon;
    std::uint64_t action_id = 0;  // 0: no action
    bool enabled = true;
    std::uint8_t checked = 2;  // 0 unchecked, 1 checked, 2 not a check item
    std::uint8_t role = 255;   // a standard role, 255 none
    friend bool operator==(const Item&, const Item&) = default;
  };
  struct Submenu {
    std::string title;
    std::vector<MenuEntry> children;
    std::uint8_t kind = 255;  // a standard menu, 255 none
    friend bool operator==(const Submenu&, const Submenu&) = default;
  };
  struct Separator {
    friend bool operator==(const Separator&, const Separator&) = default;
  };

  std::variant<Item, Submenu, Separator> value;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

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

// Runs the handler of the id, translated through the toolbar's action aliases first, as one
// reactive batch; without a handler only logs a warning.
void run_action(std::uint64_t id);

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

// Inserts into `bases` the element-id base of every entry that carries an identifier, recursing
// into submenus.
void collect_element_id_bases(const std::vector<menu::MenuEntry>& entries,
                              std::set<std::string>& bases);

}  // namespace zun_core
