// Declared toolbars: lookups, item events and the copies they keep in step, the automation
// entry, re-declaration with command aliases, and the removal of a node's toolbars.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/menu.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>

namespace zun_core::toolbar {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using tree::NodeId;
using zun_spec::ToolbarItem;
using zun_spec::ToolbarUpdate;
using Texts = std::vector<std::string>;

// Follows toolbars from declaration to removal. declare_toolbar feeds the declared list behind
// items_snapshot, the per-node copy of a window toolbar and the views attached to a node. An item
// event looks up its item by command, updates those copies and then runs the handler set for that
// command. Declaring again links an item's old command to its new one, until remove_node_toolbars
// drops the links. All of this is kept per thread, so every test runs on a fresh one.
constexpr ToolbarPlacement kWindow = ToolbarPlacement::kWindow;
constexpr ToolbarPlacement kPlaced = ToolbarPlacement::kPlaced;

ToolbarItem item(std::string id, std::uint64_t command,
                 ToolbarItem::Control control = ToolbarItem::Button{}) {
  ToolbarItem out;
  out.id = std::move(id);
  // Copied from out.id and not from the parameter, which has just been moved from.
  out.label = out.id;
  out.command = command;
  out.control = std::move(control);
  return out;
}

ToolbarItem search(std::string id, std::uint64_t command, std::string text = "") {
  return item(std::move(id), command, ToolbarItem::TextField{std::move(text), "Search", {}});
}

// Segments are labelled "s0", "s1" and so on, and the selection keeps its default. With count 2
// the valid choices are 0 and 1.
ToolbarItem segments(std::string id, std::uint64_t command, std::size_t count) {
  ToolbarItem::Segmented control;
  for (std::size_t i = 0; i < count; ++i)
    control.segments.push_back({"s" + std::to_string(i), {}});
  return item(std::move(id), command, control);
}

// The pointer leads into the given vector. Called on a temporary such as items_snapshot(), it is
// good only until the end of that expression. With repeated ids the first item wins.
const ToolbarItem* by_id(const std::vector<ToolbarItem>& items, const std::string& id) {
  for (const ToolbarItem& i : items) {
    if (i.id == id) return &i;
  }
  return nullptr;
}

// "<missing>" keeps an absent item apart from one whose text is empty. An item of that id with
// another kind of control makes std::get throw.
std::string search_text(const std::vector<ToolbarItem>& items, const std::string& id) {
  const ToolbarItem* found = by_id(items, id);
  return found ? std::get<ToolbarItem::TextField>(found->control).text : "<missing>";
}

// Returns a copy, so the result stays as it was at the call. A node without an entry gives an
// empty list, which is also what a placed toolbar's node gives.
std::vector<ToolbarItem> node_items(NodeId node) {
  auto items = tree::thread_block<ToolbarBlock>().node_items.read();
  auto it = items->find(node.to_u64());
  return it == items->end() ? std::vector<ToolbarItem>{} : it->second;
}

std::vector<ToolbarItem> view_items(NodeId attached) {
  std::vector<ToolbarItem> out;
  for (const ToolbarView& view : *tree::thread_block<ToolbarBlock>().views.read()) {
    if (view.attached == attached) out.insert(out.end(), view.items.begin(), view.items.end());
  }
  return out;
}

// Records every event its handler gets, with what the snapshot showed for item "find" then.
struct Recorder {
  Texts seen;
  // The handler captures this, so the Recorder must outlive every event sent to it. An entry reads
  // name, variant index, text if there is one, then the snapshot: "find:0:new snapshot=new" is a
  // TextChanged seen after the store was updated. Submitted has index 1 and ItemToggled index 2.
  ItemHandler handler(std::string name) {
    return std::make_shared<std::function<void(const ItemEvent&)>>(
        [this, name](const ItemEvent& event) {
          std::string what = name + ":" + std::to_string(event.index());
          if (const auto* text = std::get_if<TextChanged>(&event)) what += ":" + text->text;
          // The snapshot is taken inside the handler, which makes each entry evidence of the order
          // of update and call.
          what += " snapshot=" + search_text(items_snapshot(), "find");
          seen.push_back(what);
        });
  }
};

TEST(Toolbar, FindItemPrefersWindowToolbarsInDeclarationOrder) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    NodeId panel = h.add(h.root(), "zun.container", "panel");
    // Declared first on purpose: if declaration order alone decided, command 5 would lead to this
    // item and not to the window's.
    declare_toolbar({kPlaced, panel}, {item("placed", 5)});
    declare_toolbar({kWindow, h.root()}, {item("a", 4), item("b", 5), item("c", 5)});

    // Both b and c carry 5; b comes first within its toolbar and wins.
    EXPECT_EQ(find_item(5), (FoundItem{{kWindow, h.root()}, "b"}));
    // find_placed_item considers window toolbars only. It gives b for 5, and further down nothing
    // for 6, which just the placed toolbar carries.
    EXPECT_EQ(find_placed_item(5), (PlacedItem{h.root(), "b"}));
    // The same placement and node as before, so this replaces the earlier declaration instead of
    // adding another toolbar.
    declare_toolbar({kPlaced, panel}, {item("placed", 5), item("only placed", 6)});
    EXPECT_EQ(find_item(6), (FoundItem{{kPlaced, panel}, "only placed"}));
    EXPECT_EQ(find_placed_item(6), std::nullopt);
    EXPECT_EQ(find_item(0), std::nullopt);  // items without a command are never found
    EXPECT_EQ(find_item(99), std::nullopt);

    // A command without an alias resolves to itself, even when no item carries it.
    EXPECT_EQ(resolve_command(99), 99u);
    // The snapshot goes toolbar by toolbar in declaration order: re-declaring keeps the place.
    Texts ids;
    for (const ToolbarItem& i : items_snapshot())
      ids.push_back(i.id);
    EXPECT_EQ(ids, (Texts{"placed", "only placed", "a", "b", "c"}));
  });
}

TEST(Toolbar, AnEmptyStoreHasAnEmptySnapshot) {
  on_fresh_thread([] { EXPECT_TRUE(items_snapshot().empty()); });
}

TEST(Toolbar, AWindowToolbarIsPackedIntoTheHeaderBar) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    declare_toolbar({kWindow, h.root()}, {item("add", 1), search("find", 2)});
    ASSERT_EQ(h.backend->header_items.size(), 1u);
    ASSERT_EQ(h.backend->header_items[0].size(), 2u);
    // The backend holds the item as std::any. The cast throws if anything but a ToolbarItem was
    // packed, and casting to a reference avoids a copy.
    const auto& packed = std::any_cast<const ToolbarItem&>(h.backend->header_items[0][1]->item);
    EXPECT_EQ(packed.id, "find");
    EXPECT_EQ(node_items(h.root()).size(), 2u);

    // A placed toolbar stays inside the content: no header bar, no window copy.
    NodeId panel = h.add(h.root(), "zun.container", "panel");
    declare_toolbar({kPlaced, panel}, {item("x", 3)});
    EXPECT_EQ(h.backend->header_items.size(), 1u);
    EXPECT_TRUE(node_items(panel).empty());
    // The placed toolbar does have a view, so its items are reachable there although node_items
    // has no entry.
    EXPECT_EQ(view_items(panel).size(), 1u);
  });
}

TEST(Toolbar, ItemEventsUpdateEveryCopyBeforeTheHandlerRuns) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    Recorder r;
    declare_toolbar({kWindow, h.root()},
                    {search("find", 7, "old"), item("bold", 8, ToolbarItem::Toggle{false}),
                     segments("view", 9, 2)});
    set_handler(7, r.handler("find"));
    set_handler(8, r.handler("bold"));
    set_handler(9, r.handler("view"));

    handle_item_event(7, TextChanged{"new"});
    // The handler already sees "new" in place of "old", so the stored text changed before it ran.
    EXPECT_EQ(r.seen, (Texts{"find:0:new snapshot=new"}));
    EXPECT_EQ(search_text(node_items(h.root()), "find"), "new");
    EXPECT_EQ(search_text(view_items(h.root()), "find"), "new");

    handle_item_event(7, Submitted{"new!"});  // changes nothing, still runs the handler
    EXPECT_EQ(r.seen.back(), "find:1 snapshot=new");

    // The toggle starts as false, so finding true in the snapshot and the node's copy can only
    // come from this event.
    handle_item_event(8, ItemToggled{true});
    EXPECT_TRUE(std::get<ToolbarItem::Toggle>(by_id(items_snapshot(), "bold")->control).on);
    EXPECT_TRUE(std::get<ToolbarItem::Toggle>(by_id(node_items(h.root()), "bold")->control).on);

    handle_item_event(9, SegmentChosen{1});
    // With two segments the highest valid index is 1. The value 2 is not stored, so the selection
    // stays at 1 in all three copies.
    handle_item_event(9, SegmentChosen{2});  // = the number of segments: ignored
    for (const auto& items : {items_snapshot(), node_items(h.root()), view_items(h.root())})
      EXPECT_EQ(std::get<ToolbarItem::Segmented>(by_id(items, "view")->control).selected, 1u);
    // One run each for the text, the submit and the toggle, and two for the segments.
    EXPECT_EQ(r.seen.size(), 5u);  // the handler ran for the ignored segment too

    // The native side is not told: the event came from it.
    EXPECT_TRUE(h.backend->texts("toolbar_action").empty());
  });
}

TEST(Toolbar, PlacedToolbarEventsLeaveWindowCopiesAlone) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    NodeId panel = h.add(h.root(), "zun.container", "panel");
    declare_toolbar({kWindow, h.root()}, {search("find", 1, "window")});
    // Both items share the id "find" and differ only in command, so an update matched by id alone
    // would change the window's item as well.
    declare_toolbar({kPlaced, panel}, {search("find", 2, "panel")});
    handle_item_event(2, TextChanged{"typed"});
    EXPECT_EQ(search_text(view_items(panel), "find"), "typed");
    EXPECT_EQ(search_text(node_items(h.root()), "find"), "window");
    EXPECT_EQ(search_text(view_items(h.root()), "find"), "window");
    Texts texts;
    // search_text stops at the first "find", so the loop is needed to see both texts in
    // declaration order.
    for (const ToolbarItem& i : items_snapshot())
      texts.push_back(std::get<ToolbarItem::TextField>(i.control).text);
    EXPECT_EQ(texts, (Texts{"window", "typed"}));
  });
}

TEST(Toolbar, AnEventWithoutAnItemStillRunsItsHandler) {
  on_fresh_thread([] {
    Recorder r;
    // Handlers are kept apart from toolbars, so one can be set for a command that no item carries.
    set_handler(30, r.handler("loose"));
    handle_item_event(30, ItemToggled{true});
    handle_item_event(31, ItemToggled{true});  // neither item nor handler: nothing
    EXPECT_EQ(r.seen, (Texts{"loose:2 snapshot=<missing>"}));
  });
}

TEST(Toolbar, AutomationTextGoesThroughTheNativeItemFirst) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    Recorder r;
    declare_toolbar({kWindow, h.root()}, {search("find", 7)});
    set_handler(7, r.handler("find"));
    // The native item is changed first, then the usual item event updates the copies and runs the
    // handler. The single entry in r.seen shows that the handler runs once and not a second time
    // for the native change.
    perform_item_action(7, TextChanged{"typed"});
    EXPECT_EQ(h.backend->texts("toolbar_action"),
              (Texts{"toolbar_action(root, find, text typed)"}));
    EXPECT_EQ(search_text(node_items(h.root()), "find"), "typed");
    EXPECT_EQ(r.seen, (Texts{"find:0:typed snapshot=typed"}));

    // Other events go straight to the item event.
    perform_item_action(7, Submitted{"typed"});
    EXPECT_EQ(h.backend->texts("toolbar_action").size(), 1u);
    EXPECT_EQ(r.seen.size(), 2u);
  });
}

TEST(Toolbar, AutomationTextWhoseNativeChangeFailsStillRunsTheHandler) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    Recorder r;
    NodeId bare = h.add(h.root(), "zun.layout");  // no widget: the tree cannot change it
    declare_toolbar({kWindow, bare}, {search("find", 7)});
    set_handler(7, r.handler("find"));
    perform_item_action(7, TextChanged{"typed"});
    EXPECT_TRUE(h.backend->texts("toolbar_action").empty());
    // The text still reaches the store, and the handler sees it there, although the backend
    // recorded no toolbar_action.
    EXPECT_EQ(r.seen, (Texts{"find:0:typed snapshot=typed"}));
  });
}

TEST(Toolbar, HandlersMayDeclareToolbarsAndPostEvents) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    declare_toolbar({kWindow, h.root()}, {search("find", 7)});
    int runs = 0;
    // The handler changes the store and sends another event while the first is still being
    // handled, so the store must not be held for writing during the call. The test on runs ends
    // the recursion: TextChanged makes it 1 and sends Submitted, which makes it 2 and sends
    // nothing more.
    set_handler(7, std::make_shared<std::function<void(const ItemEvent&)>>([&](const ItemEvent&) {
                  ++runs;
                  declare_toolbar({kWindow, h.root()}, {search("find", 7, "from the handler")});
                  if (runs == 1) handle_item_event(7, Submitted{""});
                }));
    handle_item_event(7, TextChanged{"x"});
    EXPECT_EQ(runs, 2);
    // The declaration made by the handler comes after the event's own update, so its text replaces
    // "x". The command stays 7, which keeps the handler registered.
    EXPECT_EQ(search_text(items_snapshot(), "find"), "from the handler");
  });
}

TEST(Toolbar, ReDeclaringAliasesAnItemsOldCommandAndReleasesIt) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    Recorder r;
    Texts menu_runs;
    // The name is copied into the action while menu_runs is captured by reference, so the list
    // must live as long as the registered actions may run.
    auto menu_action = [&](std::string name) {
      return zun::make_shared_fn([&menu_runs, name] { menu_runs.push_back(name); });
    };
    const std::uint64_t open_v1 = menu::register_action(menu_action("open v1"));
    declare_toolbar({kWindow, h.root()}, {item("open", open_v1), search("find", 70)});
    set_handler(70, r.handler("find v1"));

    // The next build registers fresh ids for the same items.
    const std::uint64_t open_v2 = menu::register_action(menu_action("open v2"));
    // Items are matched to the previous declaration by id: "open" moves from open_v1 to open_v2,
    // and "find" from 70 to 71. The handler for 71 is set only afterwards, so declaring must not
    // depend on it.
    declare_toolbar({kWindow, h.root()}, {item("open", open_v2), search("find", 71)});
    set_handler(71, r.handler("find v2"));
    EXPECT_EQ(handler_for(70), nullptr);             // released
    EXPECT_EQ(menu::find_action(open_v1), nullptr);  // a button's command is a menu action
    EXPECT_EQ(resolve_command(70), 71u);
    // An event from a widget kept with the old id reaches the new handler (items are found by
    // the command they carry now, so the copies do not see it).
    handle_item_event(70, TextChanged{"late"});
    EXPECT_EQ(r.seen, (Texts{"find v2:0:late snapshot="}));
    // The old id was released above, so reaching "open v2" shows that menu actions follow the
    // alias too.
    menu::run_action(open_v1);
    EXPECT_EQ(menu_runs, (Texts{"open v2"}));

    // A third build: the oldest id follows the item too.
    declare_toolbar({kWindow, h.root()}, {item("open", open_v2), search("find", 72)});
    // 70 was linked to 71 by the second build and has to arrive at the newest id, not stop at 71,
    // which no item carries any more.
    EXPECT_EQ(resolve_command(70), 72u);
    EXPECT_EQ(resolve_command(71), 72u);

    // The aliases go with the node's toolbars.
    remove_node_toolbars(h.root());
    EXPECT_EQ(resolve_command(70), 70u);
    EXPECT_EQ(resolve_command(71), 71u);
    // Once the node's toolbars are gone no links remain, so repeated builds leave nothing behind.
    EXPECT_TRUE(tree::thread_block<ToolbarBlock>().links.read()->empty());
  });
}

TEST(Toolbar, ReDeclaringKeepsCommandsOtherToolbarsStillCarry) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    NodeId second = h.add(h.root(), "zun.container", "second");
    declare_toolbar({kWindow, h.root()}, {search("find", 5)});
    declare_toolbar({kWindow, second}, {search("find", 5)});
    Recorder r;
    set_handler(5, r.handler("shared"));
    // Only the root's toolbar moves from 5 to 6. Releasing 5 would silence the second toolbar's
    // item, and an alias from 5 to 6 would send its events to the wrong handler.
    declare_toolbar({kWindow, h.root()}, {search("find", 6)});
    EXPECT_NE(handler_for(5), nullptr);
    EXPECT_EQ(resolve_command(5), 5u);  // no alias: the other toolbar still means 5
  });
}

TEST(Toolbar, RemovingANodeKeepsHandlersOtherViewsStillUse) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    NodeId first = h.add(h.root(), "zun.container", "first");
    NodeId second = h.add(h.root(), "zun.container", "second");
    Recorder r;
    const std::uint64_t shared = 40;
    const std::uint64_t own_button = menu::register_action(zun::make_shared_fn([] {}));
    // Registered as a menu action although a toggle will carry it, to show that removal goes by
    // the kind of control: it releases menu actions for buttons and leaves this one.
    const std::uint64_t own_toggle = menu::register_action(zun::make_shared_fn([] {}));
    declare_toolbar({kWindow, first}, {search("find", shared), item("save", own_button),
                                       item("mode", own_toggle, ToolbarItem::Toggle{})});
    declare_toolbar({kWindow, second}, {search("find", shared)});
    set_handler(shared, r.handler("shared"));
    set_handler(own_toggle, r.handler("mode"));

    remove_node_toolbars(first);
    // The second toolbar still carries 40, so its handler must outlast the first node.
    EXPECT_NE(handler_for(shared), nullptr);
    EXPECT_EQ(handler_for(own_toggle), nullptr);
    EXPECT_EQ(menu::find_action(own_button), nullptr);
    EXPECT_NE(menu::find_action(own_toggle), nullptr);  // a toggle's command is no menu action
    EXPECT_TRUE(node_items(first).empty());
    EXPECT_TRUE(view_items(first).empty());
    EXPECT_EQ(items_snapshot().size(), 1u);

    remove_node_toolbars(second);
    // The last toolbar that carried 40 is gone, and its handler goes with it.
    EXPECT_EQ(handler_for(shared), nullptr);
    EXPECT_TRUE(items_snapshot().empty());
    remove_node_toolbars(second);  // nothing left: nothing happens
  });
}

TEST(Toolbar, CollectActionIdsCoversInstallingItemsAndEveryToolbar) {
  on_fresh_thread([] {
    // Built by hand with made-up node ids; collecting needs neither an installed tree nor declared
    // toolbars.
    const std::vector<DeclaredToolbar> toolbars{
        {{kWindow, NodeId{1, 1}}, {item("a", 1), item("b", 0)}},
        {{kPlaced, NodeId{1, 2}}, {item("c", 2)}},
    };
    // Command 0 of item "b" means no command and is left out. 1 occurs both in the items being
    // installed and in a toolbar and is collected once, which leaves 1, 2 and 3.
    EXPECT_EQ(collect_action_ids({item("d", 3), item("e", 1)}, toolbars),
              (std::unordered_set<std::uint64_t>{1, 2, 3}));
    EXPECT_TRUE(collect_action_ids({}, {}).empty());
  });
}

}  // namespace
}  // namespace zun_core::toolbar
