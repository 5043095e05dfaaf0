#pragma once

// The search field of a window's navigation surface: a navigation view that shows a search field
// registers it for its window, so that code which only knows the window (the automation host's
// toolbar step) can type into it. One field per window; the latest registration wins. UI thread
// only.

#include <optional>

#include <zun_core/tree.hpp>

namespace zun_core {

// Registers the field as the search field of the window's navigation surface, in place of any
// earlier one of that window.
void register_navigation_search(tree::NodeId window, tree::NodeId field);

// Removes the window's registration when it still names that field (a later one stays).
void remove_navigation_search(tree::NodeId window, tree::NodeId field);

// The search field registered for the active window (the front window, else the tree's first
// root); none when it has none.
std::optional<tree::NodeId> find_navigation_search();

}  // namespace zun_core
