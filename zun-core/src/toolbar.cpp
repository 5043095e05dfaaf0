// The toolbar stores, item events and the automation entry.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <zun_core/menu.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::toolbar {
namespace {

using zun_spec::ToolbarItem;
using zun_spec::ToolbarUpdate;

ToolbarBlock& block() {
  return tree::thread_block<ToolbarBlock>();
}

// The change an item event reports, for the item with that id; a submission changes nothing.
std::optional<ToolbarUpdate> update_for(std::string item_id, const ItemEvent& event) {
  if (const auto* text = std::get_if<TextChanged>(&event))
    return ToolbarUpdate{std::move(item_id), ToolbarUpdate::Text{text->text}};
  if (const auto* toggled = std::get_if<ItemToggled>(&event))
    return ToolbarUpdate{std::move(item_id), ToolbarUpdate::On{toggled->on}};
  if (const auto* segment = std::get_if<SegmentChosen>(&event))
    return ToolbarUpdate{std::move(item_id), ToolbarUpdate::Selected{segment->index}};
  return std::nullopt;
}

// Buttons and menus run menu actions: their commands are ids of the menu's action registry.
bool runs_menu_action(const ToolbarItem& item) {
  return std::holds_alternative<ToolbarItem::Button>(item.control) ||
         std::holds_alternative<ToolbarItem::Menu>(item.control);
}

// Releases the command of every item that `keep` does not hold, once per command.
void release_commands(const std::vector<ToolbarItem>& items,
                      const std::unordered_set<std::uint64_t>& keep) {
  std::unordered_set<std::uint64_t> released;
  for (const ToolbarItem& item : items) {
    if (item.command == 0 || keep.contains(item.command)) continue;
    if (!released.insert(item.command).second) continue;
    ItemHandler gone = set_handler(item.command, nullptr);  // dropped here, no store held
    if (runs_menu_action(item)) menu::remove_action(item.command);
  }
}

// Gives the items to the window's header bar (the tree keeps the element-id bases).
void pack_header_bar(tree::NodeId window, const std::vector<ToolbarItem>& items) {
  std::vector<std::shared_ptr<tree::HeaderItem>> header;
  header.reserve(items.size());
  for (const ToolbarItem& item : items)
    header.push_back(std::make_shared<tree::HeaderItem>(tree::HeaderItem{std::nullopt, item}));
  tree::pack_header_bar(window, std::move(header));
}

// An older command id now stands for `current`, for as long as the node's links last. Aliases
// that led to the older id lead to the current one from now on.
void alias_command(tree::NodeId node, std::uint64_t older, std::uint64_t current) {
  {
    auto aliases = block().aliases.write();
    for (auto& [key, target] : *aliases) {
      if (target == older) target = current;
    }
    (*aliases)[older] = current;
  }
  (*block().links.write())[node.to_u64()].push_back(older);
}

}  // namespace

void declare_toolbar(ToolbarOwner owner, std::vector<ToolbarItem> items) {
  ToolbarBlock& b = block();
  std::vector<ToolbarItem> earlier;
  std::unordered_set<std::uint64_t> in_use;
  {
    // A re-declaration keeps the toolbar's place in the declaration order.
    auto declared = b.declared.write();
    auto it = std::find_if(declared->begin(), declared->end(),
                           [&](const DeclaredToolbar& t) { return t.owner == owner; });
    if (it != declared->end()) earlier = std::exchange(it->items, {});
    in_use = collect_action_ids(items, *declared);
    if (it != declared->end())
      it->items = items;
    else
      declared->push_back(DeclaredToolbar{owner, items});
  }
  {
    auto views = b.views.write();
    const std::optional<tree::NodeId> placed_at =
        owner.placement == ToolbarPlacement::kPlaced ? std::optional(owner.node) : std::nullopt;
    auto it = std::find_if(views->begin(), views->end(), [&](const ToolbarView& v) {
      return v.attached == owner.node && v.placed_at == placed_at;
    });
    if (it != views->end())
      it->items = items;
    else
      views->push_back(ToolbarView{items, owner.node, placed_at});
  }
  for (const ToolbarItem& old : earlier) {
    if (old.command == 0 || in_use.contains(old.command)) continue;
    auto now = std::find_if(items.begin(), items.end(),
                            [&](const ToolbarItem& item) { return item.id == old.id; });
    if (now != items.end() && now->command != 0)
      alias_command(owner.node, old.command, now->command);
  }
  release_commands(earlier, in_use);
  if (owner.placement == ToolbarPlacement::kWindow) {
    (*b.node_items.write())[owner.node.to_u64()] = items;
    pack_header_bar(owner.node, items);
  }
}

// --- handlers and aliases ---

std::uint64_t resolve_command(std::uint64_t id) {
  auto aliases = block().aliases.read();
  auto it = aliases->find(id);
  return it == aliases->end() ? id : it->second;
}

ItemHandler handler_for(std::uint64_t command) {
  auto handlers = block().handlers.read();
  auto it = handlers->find(command);
  return it == handlers->end() ? nullptr : it->second;
}

ItemHandler set_handler(std::uint64_t command, ItemHandler handler) {
  auto handlers = block().handlers.write();
  if (!handler) {
    ItemHandler previous;
    if (auto it = handlers->find(command); it != handlers->end()) {
      previous = std::move(it->second);
      handlers->erase(it);
    }
    return previous;
  }
  return std::exchange((*handlers)[command], std::move(handler));
}

// --- lookups and updates ---

std::optional<FoundItem> find_item(std::uint64_t command) {
  auto declared = block().declared.read();
  for (ToolbarPlacement pass : {ToolbarPlacement::kWindow, ToolbarPlacement::kPlaced}) {
    for (const DeclaredToolbar& toolbar : *declared) {
      const bool window = toolbar.owner.placement == ToolbarPlacement::kWindow;
      if (window != (pass == ToolbarPlacement::kWindow)) continue;
      for (const ToolbarItem& item : toolbar.items) {
        if (item.command == command) return FoundItem{toolbar.owner, item.id};
      }
    }
  }
  return std::nullopt;
}

std::optional<PlacedItem> find_placed_item(std::uint64_t command) {
  auto declared = block().declared.read();
  for (const DeclaredToolbar& toolbar : *declared) {
    if (toolbar.owner.placement != ToolbarPlacement::kWindow) continue;
    for (const ToolbarItem& item : toolbar.items) {
      if (item.command == command) return PlacedItem{toolbar.owner.node, item.id};
    }
  }
  return std::nullopt;
}

void update_views(const ToolbarOwner& owner, const ToolbarUpdate& update) {
  auto views = block().views.write();
  for (ToolbarView& view : *views) {
    const bool addressed = owner.placement == ToolbarPlacement::kPlaced
                               ? view.placed_at == owner.node
                               : view.attached == owner.node;
    if (addressed) zun_spec::toolbar_items_apply_update(view.items, update);
  }
}

void update_node_items(tree::NodeId node, const ToolbarUpdate& update) {
  auto node_items = block().node_items.write();
  if (auto it = node_items->find(node.to_u64()); it != node_items->end())
    zun_spec::toolbar_items_apply_update(it->second, update);
}

std::vector<ToolbarItem> take_node_views(tree::NodeId node) {
  std::vector<ToolbarItem> taken;
  auto views = block().views.write();
  for (auto it = views->begin(); it != views->end();) {
    if (it->attached == node) {
      std::move(it->items.begin(), it->items.end(), std::back_inserter(taken));
      it = views->erase(it);
    } else {
      ++it;
    }
  }
  return taken;
}

std::unordered_set<std::uint64_t> view_command_ids() {
  std::unordered_set<std::uint64_t> ids;
  auto views = block().views.read();
  for (const ToolbarView& view : *views) {
    for (const ToolbarItem& item : view.items) {
      if (item.command != 0) ids.insert(item.command);
    }
  }
  return ids;
}

std::unordered_set<std::uint64_t> collect_action_ids(const std::vector<ToolbarItem>& installing,
                                                     const std::vector<DeclaredToolbar>& toolbars) {
  std::unordered_set<std::uint64_t> ids;
  auto collect = [&](const std::vector<ToolbarItem>& items) {
    for (const ToolbarItem& item : items) {
      if (item.command != 0) ids.insert(item.command);
    }
  };
  collect(installing);
  for (const DeclaredToolbar& toolbar : toolbars)
    collect(toolbar.items);
  return ids;
}

void drop_node_items(tree::NodeId node) {
  std::optional<std::vector<ToolbarItem>> gone;
  auto node_items = block().node_items.write();
  if (auto it = node_items->find(node.to_u64()); it != node_items->end()) {
    gone = std::move(it->second);
    node_items->erase(it);
  }
}

void drop_node_links(tree::NodeId node) {
  std::vector<std::uint64_t> keys;
  {
    auto links = block().links.write();
    auto it = links->find(node.to_u64());
    if (it == links->end()) return;
    keys = std::move(it->second);
    links->erase(it);
  }
  auto aliases = block().aliases.write();
  for (std::uint64_t key : keys)
    aliases->erase(key);
}

void release_handlers(const std::vector<ToolbarItem>& items) {
  release_commands(items, view_command_ids());
}

bool has_node_toolbars(tree::NodeId node) {
  ToolbarBlock* b = tree::thread_block_try<ToolbarBlock>();
  if (!b) return false;
  auto declared = b->declared.try_read();
  auto views = b->views.try_read();
  auto node_items = b->node_items.try_read();
  auto links = b->links.try_read();
  if (!declared || !views || !node_items || !links) return false;  // the toolbar code is at work
  return std::any_of((*declared)->begin(), (*declared)->end(),
                     [&](const DeclaredToolbar& t) { return t.owner.node == node; }) ||
         std::any_of((*views)->begin(), (*views)->end(),
                     [&](const ToolbarView& v) { return v.attached == node; }) ||
         (*node_items)->contains(node.to_u64()) || (*links)->contains(node.to_u64());
}

void remove_node_toolbars(tree::NodeId node) {
  release_handlers(take_node_views(node));
  std::vector<DeclaredToolbar> gone;
  {
    auto declared = block().declared.write();
    auto from =
        std::stable_partition(declared->begin(), declared->end(),
                              [&](const DeclaredToolbar& t) { return t.owner.node != node; });
    std::move(from, declared->end(), std::back_inserter(gone));
    declared->erase(from, declared->end());
  }
  drop_node_items(node);
  drop_node_links(node);
}

// --- events ---

void handle_item_event(std::uint64_t command, const ItemEvent& event) {
  if (std::optional<FoundItem> found = find_item(command)) {
    if (std::optional<ToolbarUpdate> update = update_for(found->item_id, event)) {
      update_views(found->owner, *update);
      {
        auto declared = block().declared.write();
        auto it = std::find_if(declared->begin(), declared->end(),
                               [&](const DeclaredToolbar& t) { return t.owner == found->owner; });
        if (it != declared->end()) zun_spec::toolbar_items_apply_update(it->items, *update);
      }
      if (found->owner.placement != ToolbarPlacement::kPlaced)
        update_node_items(found->owner.node, *update);
    }
  }
  ItemHandler handler = handler_for(resolve_command(command));
  if (!handler || !*handler) return;
  zun_reactive::batch([&] { (*handler)(event); });
}

void perform_item_action(std::uint64_t command, const ItemEvent& event) {
  if (const auto* text = std::get_if<TextChanged>(&event)) {
    if (std::optional<PlacedItem> placed = find_placed_item(command)) {
      ToolbarUpdate update{placed->item_id, ToolbarUpdate::Text{text->text}};
      const bool done = tree::toolbar_action(placed->node, update);
      tree::flush_after_tree_call();
      if (done) update_node_items(placed->node, update);
    }
  }
  handle_item_event(command, event);
}

std::vector<ToolbarItem> items_snapshot() {
  std::vector<ToolbarItem> items;
  auto declared = block().declared.read();
  for (const DeclaredToolbar& toolbar : *declared)
    items.insert(items.end(), toolbar.items.begin(), toolbar.items.end());
  return items;
}

}  // namespace zun_core::toolbar
