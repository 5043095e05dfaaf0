#pragma once

// Toolbars declared by views: the framework's copy of every toolbar (per owner node, in
// declaration order), the handlers of item commands, the views built from the declarations, the
// per-node copies of the items the native side shows, and the aliases that keep an item's older
// command ids working. An item event (native, or from automation) first brings every copy of the
// item up to date with the same update the native side applied, then runs the handler of the
// item's command. Everything here runs on the UI thread; each store is borrowed for one step only,
// and handlers run with no store held, so they may declare toolbars, post events or call the
// tree.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/node_id.hpp>
#include <zun_spec/toolbar.hpp>

namespace zun_core::toolbar {

// What a native toolbar item reports, in kind order: a search field's text changed, a search
// field was submitted (Enter), a toggle changed, a segment was chosen.
struct TextChanged {
  std::string text;
  friend bool operator==(const TextChanged&, const TextChanged&) = default;
};
struct Submitted {
  std::string text;
  friend bool operator==(const Submitted&, const Submitted&) = default;
};
struct ItemToggled {
  bool on = false;
  friend bool operator==(const ItemToggled&, const ItemToggled&) = default;
};
struct SegmentChosen {
  std::uint64_t index = 0;
  friend bool operator==(const SegmentChosen&, const SegmentChosen&) = default;
};
using ItemEvent = std::variant<TextChanged, Submitted, ItemToggled, SegmentChosen>;
static_assert(std::variant_size_v<ItemEvent> == 4);

using ItemHandler = zun::SharedFn<void(const ItemEvent&)>;

// Where a toolbar is shown: the window's own toolbar (in its header bar; the owner is the
// window's node), or a toolbar placed at a node inside the content.
enum class ToolbarPlacement : std::uint32_t { kWindow = 0, kPlaced = 1 };

struct ToolbarOwner {
  ToolbarPlacement placement = ToolbarPlacement::kWindow;
  tree::NodeId node{};
  friend bool operator==(const ToolbarOwner&, const ToolbarOwner&) = default;
};

struct DeclaredToolbar {
  ToolbarOwner owner;
  std::vector<zun_spec::ToolbarItem> items;
};

// A toolbar view built from a declaration: its own copy of the items, the node it is attached to
// (it goes with that node's toolbars), and for a placed toolbar the node it is placed at.
struct ToolbarView {
  std::vector<zun_spec::ToolbarItem> items;
  tree::NodeId attached{};
  std::optional<tree::NodeId> placed_at;
};

// Declares the owner's toolbar, replacing the one it declared before. The declaration, its view
// and, for a window toolbar, the window's item copy take the items, and a window toolbar is
// packed into the window's header bar through the installed tree. An item that keeps its id but
// now carries another command gets its old command aliased to the new one (linked to the owner's
// node), since a native widget kept for the item still reports the old command; the handlers of
// commands that no declared item carries any more are released.
void declare_toolbar(ToolbarOwner owner, std::vector<zun_spec::ToolbarItem> items);

// --- handlers and aliases ---

// The command an id stands for: the id it is aliased to, or the id itself.
std::uint64_t resolve_command(std::uint64_t id);
// The handler registered for a command, or null.
ItemHandler handler_for(std::uint64_t command);
// Registers (null: removes) the handler of a command; answers the one it replaced.
ItemHandler set_handler(std::uint64_t command, ItemHandler handler);

// --- lookups and updates ---

struct FoundItem {
  ToolbarOwner owner;
  std::string item_id;
  friend bool operator==(const FoundItem&, const FoundItem&) = default;
};
struct PlacedItem {
  tree::NodeId node{};
  std::string item_id;
  friend bool operator==(const PlacedItem&, const PlacedItem&) = default;
};

// The first declared item carrying the command: window toolbars first (in declaration and item
// order), then the placed ones.
std::optional<FoundItem> find_item(std::uint64_t command);
// The same among the window toolbars only, with the window's node.
std::optional<PlacedItem> find_placed_item(std::uint64_t command);
// Applies the update to the views of the owner: for a placed toolbar those placed at its node,
// for a window toolbar those attached to its node.
void update_views(const ToolbarOwner& owner, const zun_spec::ToolbarUpdate& update);
// Applies the update to the node's item copy; nothing when it has none.
void update_node_items(tree::NodeId node, const zun_spec::ToolbarUpdate& update);
// Removes the views attached to the node and answers their items, view by view.
std::vector<zun_spec::ToolbarItem> take_node_views(tree::NodeId node);
// The commands carried by the items of every remaining view.
std::unordered_set<std::uint64_t> view_command_ids();
// The commands carried by the items being installed and by every declared toolbar's items.
std::unordered_set<std::uint64_t> collect_action_ids(
    const std::vector<zun_spec::ToolbarItem>& installing,
    const std::vector<DeclaredToolbar>& toolbars);
void drop_node_items(tree::NodeId node);
// Removes the node's links and the alias each of them carries.
void drop_node_links(tree::NodeId node);
// Releases the commands of the items that no remaining view carries: their handlers, and for
// buttons and menus (whose commands are menu actions) their menu actions.
void release_handlers(const std::vector<zun_spec::ToolbarItem>& items);
// Whether the node owns a toolbar, has views or an item copy, or links.
bool has_node_toolbars(tree::NodeId node);
// A node's toolbars go with it (a window closing): its views and the handlers only they used, its
// declarations, its item copy and its links.
void remove_node_toolbars(tree::NodeId node);

// --- events ---

// Delivers an item event: the item carrying the command (when one does) takes the change the
// event reports, in its views, its declaration and (for a window toolbar) the window's item copy;
// then the handler of the resolved command runs with the event inside one reactive batch.
// Submitting changes no item.
void handle_item_event(std::uint64_t command, const ItemEvent& event);
// The automation entry: a text change is first made on the native item of the window toolbar
// through the tree (the window's item copy follows when the tree did it); then the event is
// delivered as above, also when the native change failed.
void perform_item_action(std::uint64_t command, const ItemEvent& event);
// Copies of every declared toolbar's items, toolbar by toolbar.
std::vector<zun_spec::ToolbarItem> items_snapshot();

// The toolbar stores of the thread, each guarded on its own.
struct ToolbarBlock {
  zun::GuardedCell<std::vector<DeclaredToolbar>> declared;
  zun::GuardedCell<std::unordered_map<std::uint64_t, ItemHandler>> handlers;
  zun::GuardedCell<std::vector<ToolbarView>> views;
  // Per node, the keys of the aliases made for it.
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::vector<std::uint64_t>>> links;
  // An older command id to the command it now stands for.
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::uint64_t>> aliases;
  // Per window node, the items its header bar shows.
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::vector<zun_spec::ToolbarItem>>>
      node_items;
};

}  // namespace zun_core::toolbar
