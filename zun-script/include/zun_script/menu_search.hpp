#pragma once

// How the menu steps find an item in a menu model: by declared ID, by label, or by message key
// (the label that is the key's text, or the standard role whose menu key it is), narrowed by the
// titles of the enclosing submenus. Labels compare byte for byte; a path title matches a submenu
// title as written or as the text of the title taken as a message key. UI thread only (titles
// given as keys are looked up in the current locale).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zun_core/menu.hpp>

namespace zun_script {

// One item the search found.
struct MenuMatch {
  std::uint64_t action_id = 0;  // 0: the toolkit performs the item natively
  bool enabled = true;
  // The titles of its enclosing submenus, outermost first.
  std::vector<std::string> path;
  // Its label, which ends its path where the steps show where it was found.
  std::string label;
  friend bool operator==(const MenuMatch&, const MenuMatch&) = default;
};

// Every matching item, depth first in entry order. With an id, only the declared ID counts;
// without, an item matches by its non-empty label equal to `label` or, given a key, by a standard
// role whose menu key is the key. With a path of n titles, only items at least n submenus deep
// whose n innermost titles match count.
std::vector<MenuMatch> find_menu_items(const std::vector<zun_core::menu::MenuEntry>& entries,
                                       const std::optional<std::string>& label,
                                       const std::optional<std::string>& key,
                                       const std::optional<std::string>& id,
                                       const std::optional<std::vector<std::string>>& path);

// Where a match was found: its path titles and its label joined by " ▸ ".
std::string menu_match_place(const MenuMatch& match);

}  // namespace zun_script
