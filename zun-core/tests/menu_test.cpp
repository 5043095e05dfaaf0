/*
 * Exercises menus from the handler registry up to the menu bar a toolkit backend receives.
 * Handlers are registered under numeric ids and menu entries carry those ids. Installing a menu
 * bar either passes it to a recording backend or, when its shape is unchanged, moves the new
 * handlers to the ids already in use. Registry and menu state is kept per thread, so tests that
 * touch it run inside on_fresh_thread and do not see each other's ids. Small builders make the
 * expected entries, which are compared by value.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun_core/appearance.hpp>
#include <zun_core/element_tree_ops.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/shortcuts.hpp>
#include <zun_core/standard_commands.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/tree_access.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_core::menu {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using E = MenuEntry;
using Command = standard_commands::Command;

// An action of 0 means that no handler is attached, which is why the registry does not hand out 0
// as an id.
E item(std::string title, std::uint64_t action = 0, MenuRole role = MenuRole::None) {
  E::Item i;
  i.title = std::move(title);
  i.action_id = action;
  i.role = role;
  return E{std::move(i)};
}

// The title stays empty because the role identifies the entry. With the default action it equals a
// standard item that has no handler.
E standard(MenuRole role, std::uint64_t action = 0) {
  return item("", action, role);
}

// A kind other than None tags the submenu, so it is recognised by that tag whatever its title
// says.
E sub(std::string title, std::vector<E> children, StandardMenu kind = StandardMenu::None) {
  return E::submenu(std::move(title), std::move(children), kind);
}

// The entry must hold an item; std::get throws std::bad_variant_access for a separator or submenu.
const E::Item& item_of(const E& e) {
  return std::get<E::Item>(e.value);
}
const E::Submenu& sub_of(const E& e) {
  return std::get<E::Submenu>(e.value);
}

// A handler that counts its runs; `alive` expires when the registry lets it go.
struct Probe {
  std::shared_ptr<int> runs = std::make_shared<int>(0);
  // Initialised from runs, so it has to be declared after it.
  std::weak_ptr<int> alive = runs;
  ActionHandler handler() {
    // The closure owns a copy of the counter pointer, so the counter lives as long as a handler
    // does, even after drop(). Several handlers from one probe add to the same count.
    return zun::make_shared_fn([runs = runs] { ++*runs; });
  }
  std::uint64_t registered() { return register_action(handler()); }
  // Not to be called after drop(), which leaves runs null.
  int count() const { return *runs; }
  // Tells something about the registry only after drop(); until then the probe's own pointer keeps
  // the counter alive.
  bool released() const { return alive.expired(); }
  void drop() { runs.reset(); }
};

TEST(ActionRegistry, IdsCountUpAndNeverNameZero) {
  on_fresh_thread([] {
    EXPECT_EQ(register_action(nullptr), 1u);
    EXPECT_EQ(register_action(nullptr), 2u);
    // Moves the counter to the end of its range instead of registering that many actions. The next
    // id is the maximum itself, and the one after skips 0 and becomes 1.
    tree::thread_block<menu::MenuBlock>().next_action_id =
        std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(register_action(nullptr), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(register_action(nullptr), 1u);  // wraps past 0
  });
}

TEST(ActionRegistry, StoreFindMoveAndRemove) {
  on_fresh_thread([] {
    Probe a, b, c;
    const std::uint64_t id = a.registered();
    // store_action hands back the handler it replaced. That result also keeps a's counter alive,
    // so it is reset before the release is checked.
    ActionHandler old = store_action(id, b.handler());
    EXPECT_TRUE(old);
    old.reset();
    a.drop();
    EXPECT_TRUE(a.released());
    run_action(id);
    EXPECT_EQ(b.count(), 1);

    // From an unregistered id nothing moves and the target keeps its handler.
    move_action(999, id);
    run_action(id);
    EXPECT_EQ(b.count(), 2);
    // From a registered id the handler moves and replaces the target's.
    const std::uint64_t other = c.registered();
    // Afterwards id runs c's handler, b's handler has been let go and the source id is empty.
    move_action(other, id);
    EXPECT_FALSE(find_action(other));
    b.drop();
    EXPECT_TRUE(b.released());
    run_action(id);
    EXPECT_EQ(c.count(), 1);

    // The unregistered 777 is passed over and does not stop the removal of id.
    remove_actions({777, id});
    EXPECT_FALSE(find_action(id));
    c.drop();
    EXPECT_TRUE(c.released());
  });
}

TEST(ActionRegistry, RunningAnUnknownIdOnlyWarns) {
  on_fresh_thread([] {
    zun::log::Capture capture;
    run_action(42);
    // Comparing the whole list also proves that exactly one warning was written.
    EXPECT_EQ(capture.messages(zun::log::Level::Warn, kLogTarget),
              std::vector<std::string>{
                  "menu action 42 has no handler — the build that registered it was disposed and "
                  "whatever is still wired to it (an app menu, a context menu, a nav-bar action) "
                  "was not updated. The native side needs the NEW id."});
  });
}

TEST(ActionRegistry, AHandlerRunsInABatchAndMayChangeTheRegistry) {
  on_fresh_thread([] {
    auto counter = zun_reactive::create_signal(zun_reactive::root_owner(), 0);
    std::vector<int> seen;
    // The effect runs once when it is created, which puts the leading 0 into seen.
    zun_reactive::create_effect([&] { seen.push_back(counter.get()); });
    std::uint64_t self = 0;
    // The handler captures self by reference because its id is known only once register_action has
    // returned.
    self = register_action(zun::make_shared_fn([&] {
      counter.set(1);
      counter.set(2);  // one batch: the effect sees only the last value
      // The handler removes its own registration and adds another while it is still running, so
      // run_action has to cope with the registry changing under it.
      remove_action(self);
      register_action(nullptr);
    }));
    run_action(self);
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
    EXPECT_FALSE(find_action(self));
  });
}

TEST(ActionRegistry, StaleIdsNeverIncludeStandardIds) {
  // Of the old ids, 1, 5 and 10 are standard and 11 is still in use, which leaves 12 and 13 in
  // their old order.
  const std::array<std::uint64_t, 10> standard{1, 2, 3, 0, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(stale_action_ids({12, 1, 11, 5, 13, 10}, {11}, standard),
            (std::vector<std::uint64_t>{12, 13}));
  EXPECT_EQ(stale_action_ids({}, {1}, standard), std::vector<std::uint64_t>{});
}

TEST(MenuTitles, MatchWithoutAccessKeysSpaceOrCase) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  // The ampersand is dropped, outer white space including the no-break space is trimmed, and case
  // is ignored beyond ASCII too. Inner spaces count, so "Ed it" differs from "Edit", while "&"
  // shrinks to the empty title.
  for (Case c : {Case{"&Edit ", "Edit", true}, Case{"\u00a0E&dit\t", "edit", true},
                 Case{"\u00c9DITION", "\u00e9dition", true}, Case{"Edit", "Edits", false},
                 Case{"Ed it", "Edit", false}, Case{"", "&", true}}) {
    EXPECT_EQ(titles_match(c.a, c.b), c.match) << c.a << " / " << c.b;
  }
}

TEST(StandardMenus, EditViewAndHelp) {
  on_fresh_thread([] {
    std::optional<E> edit = standard_menu(StandardMenu::Edit, 1);
    ASSERT_TRUE(edit);
    EXPECT_EQ(sub_of(*edit).title, "Edit");
    EXPECT_EQ(sub_of(*edit).kind, StandardMenu::None);
    // The expected ids come from the same functions the menu uses, so asking twice for one command
    // must give the same id. Delete alone among the commands here has no action.
    EXPECT_EQ(
        sub_of(*edit).children,
        (std::vector<E>{
            standard(MenuRole::Undo, history_action(zun_core::HistoryCommand::Undo)),
            standard(MenuRole::Redo, history_action(zun_core::HistoryCommand::Redo)),
            E::separator(),
            standard(MenuRole::Cut, edit_command_action(zun_core::EditCommand::Cut)),
            standard(MenuRole::Copy, edit_command_action(zun_core::EditCommand::Copy)),
            standard(MenuRole::Paste, edit_command_action(zun_core::EditCommand::Paste)),
            standard(MenuRole::Delete),
            standard(MenuRole::SelectAll, edit_command_action(zun_core::EditCommand::SelectAll))}));
    EXPECT_EQ(*standard_menu(StandardMenu::View, 1), sub("View", {standard(MenuRole::Fullscreen)}));

    // Help: empty in style 0; elsewhere About (even without a handler), Check for Updates only
    // with one.
    EXPECT_EQ(*standard_menu(StandardMenu::Help, 0), sub("Help", {}));
    EXPECT_EQ(*standard_menu(StandardMenu::Help, 1), sub("Help", {standard(MenuRole::About)}));
    // Set only after the two checks above, which expect Help without an update entry. The returned
    // key is the id the new entry must carry.
    const std::uint64_t updates =
        standard_commands::set_handler(Command::CheckForUpdates, zun::make_shared_fn([] {}));
    EXPECT_EQ(
        *standard_menu(StandardMenu::Help, 3),
        sub("Help", {standard(MenuRole::About), standard(MenuRole::CheckForUpdates, updates)}));
    for (StandardMenu none : {StandardMenu::File, StandardMenu::Window, StandardMenu::App})
      EXPECT_FALSE(standard_menu(none, 1));
  });
}

TEST(MenuBar, ApplicationMenusSitBetweenTheStandardOnes) {
  on_fresh_thread([] {
    // Carries no tag, so it can take the Edit place only through its title, which matches despite
    // the access key and trailing space.
    const E app_edit = sub("&Edit ", {item("Paste Special")});
    const E tools = sub("Tools", {item("Run")});
    const E window = sub("Window", {item("Zoom")}, StandardMenu::Window);
    const E plain_item = item("Loose");
    const E help = *standard_menu(StandardMenu::Help, 1);
    const E view = *standard_menu(StandardMenu::View, 1);
    const E edit = *standard_menu(StandardMenu::Edit, 1);

    // Style 1: no File anywhere, the application's Edit in place of the standard one, then the
    // standard View, the plain entries, Help, and a tagged menu no role took.
    EXPECT_EQ(assemble_menu_bar(1, {app_edit, window, tools}),
              (std::vector<E>{app_edit, view, tools, help, window}));
    // Style 0 takes the Window menu before Help; tagged menus beat title matches.
    const E tagged_edit = sub("Bearbeiten", {}, StandardMenu::Edit);
    // The tagged menu wins the Edit place, so app_edit falls back among the plain entries and
    // keeps its position after plain_item.
    EXPECT_EQ(assemble_menu_bar(0, {plain_item, app_edit, window, tagged_edit}),
              (std::vector<E>{tagged_edit, view, plain_item, app_edit, window,
                              *standard_menu(StandardMenu::Help, 0)}));
    // Style 2 places an App-tagged menu before Help; no app menu gives the standard bar.
    const E app = sub("Zun", {item("Hide")}, StandardMenu::App);
    EXPECT_EQ(assemble_menu_bar(2, {app}), (std::vector<E>{edit, view, app, help}));
    EXPECT_EQ(assemble_menu_bar(1, {}), (std::vector<E>{edit, view, help}));
  });
}

TEST(AppMenu, PreferencesJoinTheFirstSubmenuOrTheTopLevel) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    // Registered before the first install, because the key it returns is the action that the
    // Preferences item carries.
    const std::uint64_t prefs =
        standard_commands::set_handler(Command::Preferences, zun::make_shared_fn([] {}));
    E expected = standard(MenuRole::Preferences, prefs);
    // The shortcut belongs to the item that installation adds itself. The last case below expects
    // an existing item to receive the key but no shortcut.
    std::get<E::Item>(expected.value).shortcut = Shortcut{",", true, false, false, false};

    install_menu_bar({item("Open")});
    ASSERT_EQ(h.backend->menu_bars.size(), 1u);
    // With no submenu present the item is appended at the top level, without a separator.
    EXPECT_EQ(h.backend->menu_bars[0], (std::vector<E>{item("Open"), expected}));

    install_menu_bar({item("Open"), sub("File", {item("Save")}), sub("Tools", {})});
    // The loose "Open" is skipped when looking for the first submenu. File gets a separator and
    // the item, and Tools is left as it was.
    EXPECT_EQ(h.backend->menu_bars.back(),
              (std::vector<E>{item("Open"), sub("File", {item("Save"), E::separator(), expected}),
                              sub("Tools", {})}));

    // An existing Preferences item, however deep, gets the key and no second item appears.
    install_menu_bar({sub("Settings", {sub("More", {standard(MenuRole::Preferences)})})});
    EXPECT_EQ(
        h.backend->menu_bars.back(),
        (std::vector<E>{sub("Settings", {sub("More", {standard(MenuRole::Preferences, prefs)})})}));
  });
}

TEST(AppMenu, AboutAndUpdatesGoIntoTheHelpMenuWhenThereIsOne) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    const std::uint64_t about =
        standard_commands::set_handler(Command::About, zun::make_shared_fn([] {}));
    const std::uint64_t updates =
        standard_commands::set_handler(Command::CheckForUpdates, zun::make_shared_fn([] {}));

    install_menu_bar({sub("Tools", {}), sub("Help", {item("Manual")})});
    // The untagged menu is found by its title. Its own entries stay in front, followed by About
    // and then Check for Updates.
    EXPECT_EQ(h.backend->menu_bars.back(),
              (std::vector<E>{sub("Tools", {}),
                              sub("Help", {item("Manual"), standard(MenuRole::About, about),
                                           standard(MenuRole::CheckForUpdates, updates)})}));

    // A tagged Help menu counts whatever its title; existing items get the keys.
    install_menu_bar(
        {sub("Tools", {standard(MenuRole::About)}), sub("Aide", {}, StandardMenu::Help)});
    // About already exists under Tools, so it gets its key there and only Check for Updates is
    // added to Help.
    EXPECT_EQ(h.backend->menu_bars.back(),
              (std::vector<E>{sub("Tools", {standard(MenuRole::About, about)}),
                              sub("Aide", {standard(MenuRole::CheckForUpdates, updates)},
                                  StandardMenu::Help)}));

    // Without a Help menu they are left out.
    install_menu_bar({sub("Tools", {})});
    EXPECT_EQ(h.backend->menu_bars.back(), (std::vector<E>{sub("Tools", {})}));
  });
}

TEST(AppMenu, AnUnchangedShapeKeepsTheToolkitsIdsWithTheNewHandlers) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    Probe first, second, third;
    // A standard id is shared by successive menus, unlike the ids from Probe, which are new for
    // each build.
    const std::uint64_t cut = edit_command_action(zun_core::EditCommand::Cut);
    const std::uint64_t id1 = first.registered();
    install_menu_bar({sub("File", {item("Open", id1), standard(MenuRole::Cut, cut)})});
    ASSERT_EQ(h.backend->menu_bars.size(), 1u);

    // The same shape with a fresh handler: the toolkit is not told, the handler takes the old id.
    const std::uint64_t id2 = second.registered();
    // The differing id alone does not count as a change of shape, so the backend still holds id1
    // and id2 must not stay in the menu.
    install_menu_bar({sub("File", {item("Open", id2), standard(MenuRole::Cut, cut)})});
    EXPECT_EQ(h.backend->menu_bars.size(), 1u);
    EXPECT_EQ(app_menu(),
              (std::vector<E>{sub("File", {item("Open", id1), standard(MenuRole::Cut, cut)})}));
    // The handler has moved from id2 to id1 and displaced the first one there. Running id1, the id
    // the toolkit knows, therefore reaches the second probe.
    EXPECT_FALSE(find_action(id2));
    first.drop();
    EXPECT_TRUE(first.released());
    run_action(id1);
    EXPECT_EQ(second.count(), 1);

    // A changed label reaches the toolkit; the vanished item's handler goes, the standard ids
    // stay even when no longer used.
    const std::uint64_t id3 = third.registered();
    // The label differs, so the new menu goes out with id3 as it is and nothing moves to id1. The
    // handler under id1 is then removed, which releases the second probe.
    install_menu_bar({sub("File", {item("Open…", id3)})});
    ASSERT_EQ(h.backend->menu_bars.size(), 2u);
    EXPECT_EQ(h.backend->menu_bars[1], (std::vector<E>{sub("File", {item("Open…", id3)})}));
    second.drop();
    EXPECT_TRUE(second.released());
    EXPECT_TRUE(find_action(cut));
    // The stored ids follow the menu now shown: id1 and the cut key are gone from the list,
    // although cut itself is still registered.
    EXPECT_EQ(*tree::thread_block<menu::MenuBlock>().menu_action_ids.read(),
              std::vector<std::uint64_t>{id3});
  });
}

TEST(AppMenu, AnActionAppearingOrGoingAwayIsAChangeOfShape) {
  on_fresh_thread([] {
    TreeHarness h;
    h.install();
    // The first menu always reaches the toolkit, also an empty one.
    install_menu_bar({});
    // Equal to the menu just installed, so the count stays at 1.
    install_menu_bar({});
    EXPECT_EQ(h.backend->menu_bars.size(), 1u);

    install_menu_bar({standard(MenuRole::NewWindow)});
    ASSERT_EQ(h.backend->menu_bars.size(), 2u);
    // The handler registered after the first menu gets wired.
    Probe window;
    const std::uint64_t key = standard_commands::set_handler(Command::NewWindow, window.handler());
    install_menu_bar({standard(MenuRole::NewWindow, key)});
    // Role and title are the same as before; the action going from 0 to a key is enough to send
    // the menu again.
    ASSERT_EQ(h.backend->menu_bars.size(), 3u);
    EXPECT_EQ(h.backend->menu_bars[2], (std::vector<E>{standard(MenuRole::NewWindow, key)}));
    EXPECT_EQ(*tree::thread_block<menu::MenuBlock>().menu_action_ids.read(),
              std::vector<std::uint64_t>{key});

    // Going back to no action: told again, and the key (a standard id) is kept.
    install_menu_bar({standard(MenuRole::NewWindow)});
    EXPECT_EQ(h.backend->menu_bars.size(), 4u);
    // The key is no longer in the menu, yet its handler must still run, because standard ids are
    // not cleaned up with the old menu.
    run_action(key);
    EXPECT_EQ(window.count(), 1);
  });
}

TEST(StandardCommands, ReplacingAHandlerKeepsItsKey) {
  on_fresh_thread([] {
    // With no handler set, the action reads as 0, the same value that entries without a handler
    // carry.
    EXPECT_EQ(preferences_action(), 0u);
    Probe a, b;
    const std::uint64_t key = standard_commands::set_handler(Command::Preferences, a.handler());
    // The same key comes back for the second handler, so menus already showing it need no update.
    // The first handler is let go, as the release check below confirms.
    EXPECT_EQ(standard_commands::set_handler(Command::Preferences, b.handler()), key);
    EXPECT_EQ(preferences_action(), key);
    a.drop();
    EXPECT_TRUE(a.released());
    run_action(key);
    EXPECT_EQ(b.count(), 1);
    // A null handler withdraws the command: the result is 0 and the old key no longer finds
    // anything.
    EXPECT_EQ(standard_commands::set_handler(Command::Preferences, nullptr), 0u);
    EXPECT_EQ(preferences_action(), 0u);
    EXPECT_FALSE(find_action(key));
  });
}

// A tree that records the launcher menus it is handed.
class LauncherTree : public tree::ElementTreeOps {
 public:
  using ElementTreeOps::ElementTreeOps;
  // Held through a shared pointer so the test can go on reading the record after the tree itself
  // has been moved into install_tree.
  std::shared_ptr<std::vector<std::vector<E>>> menus =
      std::make_shared<std::vector<std::vector<E>>>();
  void op117(std::vector<E> entries) override { menus->push_back(std::move(entries)); }
};

TEST(LauncherMenu, ShortcutsASeparatorAndTheFixedEntries) {
  on_fresh_thread([] {
    auto backend = std::make_shared<testing::FakeBackend>();
    auto owned =
        std::make_unique<LauncherTree>(tree::new_tree(backend, backend->make_widget("root"), 8, 8));
    // Copied before the move on the next line, after which owned is null.
    auto menus = owned->menus;
    tree::install_tree(std::move(owned));

    // Nothing to show and nothing shown: the tree is not bothered.
    refresh_launcher_menu();
    // Refreshing compares with what is shown, so an empty menu over an empty one makes no call.
    EXPECT_TRUE(menus->empty());

    set_launcher_menu(std::vector<E>{item("New Document", 5)});
    refresh_launcher_menu();
    ASSERT_EQ(menus->size(), 1u);
    EXPECT_EQ(menus->back(), (std::vector<E>{item("New Document", 5)}));

    shortcuts::add_shortcut("zun://recent", "zun_open_recent");
    refresh_launcher_menu();
    ASSERT_EQ(menus->size(), 2u);
    // The three entries are the shortcut, a separator and the fixed entry. The separator appears
    // only with both groups present, as the single-entry menu above shows.
    ASSERT_EQ(menus->back().size(), 3u);
    EXPECT_EQ(item_of(menus->back()[0]).id, "shortcut:zun://recent");
    EXPECT_EQ(menus->back()[1], E::separator());
    EXPECT_EQ(menus->back()[2], item("New Document", 5));

    // An empty menu withdraws the shown one once.
    tree::thread_block<menu::MenuBlock>().launcher_shortcut_titles.write()->clear();
    set_launcher_menu(std::nullopt);
    refresh_launcher_menu();
    // The first refresh hands over an empty menu and brings the count to 3. The second finds
    // nothing shown and must not add a fourth.
    refresh_launcher_menu();
    ASSERT_EQ(menus->size(), 3u);
    EXPECT_TRUE(menus->back().empty());
  });
}

TEST(TextValues, FixedAndLiveTexts) {
  TextValue empty;
  EXPECT_EQ(empty.get(), "");
  EXPECT_FALSE(empty.is_live());
  TextValue fixed("Open");
  EXPECT_EQ(fixed.get(), "Open");
  EXPECT_EQ(fixed.get_untracked(), "Open");
  int calls = 0;
  // Each read calls the function again, so the counter in the text shows that no result is cached.
  TextValue live = TextValue::live(std::make_shared<std::function<std::string()>>(
      [&calls] { return "call " + std::to_string(++calls); }));
  EXPECT_TRUE(live.is_live());
  EXPECT_EQ(live.get(), "call 1");
  EXPECT_EQ(live.get(), "call 2");  // every read calls again
  // A live value without a function reads as the empty text, or as false for BoolValue, instead of
  // calling through null.
  EXPECT_EQ(TextValue::live(nullptr).get(), "");
  EXPECT_TRUE(BoolValue(true).get());
  EXPECT_FALSE(BoolValue::live(nullptr).get());
}

TEST(TextValues, LiveReadsAreTrackedAndUntrackedReadsAreNot) {
  on_fresh_thread([] {
    auto title = zun_reactive::create_signal(zun_reactive::root_owner(), std::string("A"));
    TextValue live = TextValue::live(
        std::make_shared<std::function<std::string()>>([title] { return title.get(); }));
    auto on = zun_reactive::create_signal(zun_reactive::root_owner(), false);
    BoolValue flag =
        BoolValue::live(std::make_shared<std::function<bool()>>([on] { return on.get(); }));
    std::vector<std::string> tracked;
    std::vector<std::string> untracked;
    std::vector<bool> flags;
    // Each effect keeps its own copy of the live value and runs once on creation, which records
    // "A" or false before the signals change.
    zun_reactive::create_effect([&, live] { tracked.push_back(live.get()); });
    // An untracked read does not subscribe the effect to title, so setting "B" does not run it
    // again and its list keeps the single "A".
    zun_reactive::create_effect([&, live] { untracked.push_back(live.get_untracked()); });
    zun_reactive::create_effect([&, flag] { flags.push_back(flag.get()); });
    title.set("B");
    on.set(true);
    // Runs effects that are still pending, so the recorded lists are complete before they are
    // compared.
    zun_reactive::flush_effects();
    EXPECT_EQ(tracked, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(untracked, std::vector<std::string>{"A"});
    EXPECT_EQ(flags, (std::vector<bool>{false, true}));
  });
}

}  // namespace
}  // namespace zun_core::menu
