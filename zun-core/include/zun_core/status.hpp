#pragma once

// The window's status state as the installed tree shows it: the application's status items (tray
// icons with their menus) and the launcher entry's progress. The window activation publishes the
// status items once the window's tree is installed, so that items requested before the tree
// existed reach the toolkit.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_spec/symbols.hpp>

namespace zun_core::tree {

// A picture given as pixels: width x height RGBA bytes, row by row.
struct StatusItemImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const StatusItemImage&, const StatusItemImage&) = default;
};

// No icon, a built-in symbol, or an image name (looked up as vector file, then image file).
using StatusItemIcon = std::variant<std::monostate, zun_spec::BuiltinSymbol, std::string>;

// The framework's description of one status item. The id is its identity across updates; the
// toolkit re-sends only the parts of an item that changed.
struct StatusItemSpec {
  std::string id;
  std::string title;
  std::string tooltip;
  std::vector<menu::MenuEntry> menu;
  StatusItemIcon icon;
  // Takes part in the change test only.
  std::optional<StatusItemImage> image;
  // The menu action run when the item is activated; 0 for none (the item is then only a menu).
  std::uint64_t activate_action = 0;
  // The image is single-coloured: it is drawn in the theme's foreground colour.
  bool symbolic = false;
  friend bool operator==(const StatusItemSpec&, const StatusItemSpec&) = default;
};

// What the status item operation hands the toolkit: the whole list of the application's status
// items (an empty list removes them all).
struct StatusItem {
  std::vector<StatusItemSpec> items;
  friend bool operator==(const StatusItem&, const StatusItem&) = default;
};

// The launcher entry's progress: the framework's progress state (0 and 1 show no progress, 2 and
// above the fraction, 4 and above also mark the entry urgent) and the fraction done, 0 to 1.
struct LauncherProgress {
  std::uint64_t state = 0;
  double fraction = 0.0;
  friend bool operator==(const LauncherProgress&, const LauncherProgress&) = default;
};

}  // namespace zun_core::tree

namespace zun_core::status {

// Hands the stored status item, when the application has one, to the installed tree, then
// flushes; nothing but the flush without one. A broken rule without an installed tree.
void publish_status();

}  // namespace zun_core::status
