#pragma once

// Records of the interaction features declared on element nodes that the tree keeps per node and
// hands to the backend: context menus (fixed or built on demand) and drag payload providers.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_spec/transfer.hpp>

namespace zun_core::tree {

// Builds a node's menu when it is asked for, at a point in the node's coordinates (where the
// press that opens it went down).
struct MenuProvider {
  std::function<std::vector<menu::MenuEntry>(double x, double y)> entries;
};

// A node's context menu: a fixed list of entries, or a provider.
struct ContextMenu {
  std::variant<std::vector<menu::MenuEntry>, std::shared_ptr<MenuProvider>> menu;
};

// What a drag that starts on a node carries: asked at the drag's start point; none starts no
// drag.
struct PayloadProvider {
  std::function<std::optional<zun_spec::transfer::Payload>(double x, double y)> payload;
};

// A provider that yields a copy of a fixed list.
inline std::shared_ptr<MenuProvider> fixed_menu_provider(std::vector<menu::MenuEntry> entries) {
  auto provider = std::make_shared<MenuProvider>();
  provider->entries = [entries = std::move(entries)](double, double) { return entries; };
  return provider;
}

}  // namespace zun_core::tree
