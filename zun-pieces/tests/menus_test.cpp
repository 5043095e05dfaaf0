/*
 * Checks how MenuItem descriptions resolve into MenuEntry values and when a reactive menu is
 * handed to its installer. The resolution tests turn one item at a time into an entry and compare
 * its fields. The effect tests give install_menu a builder that reads signals, change a signal,
 * call flush_effects and count what arrived, in record_menu's list or in the harness backend's
 * menu_bars. Test bodies run through on_fresh_thread, and the recorded list is thread_local, so
 * its counts start from an empty list.
 */
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <zun_core/appearance.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/standard_commands.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_localization/locale.hpp>
#include <zun_localization_ui/lib.hpp>
#include <zun_pieces/menus.hpp>
#include <zun_reactive/effect.hpp>

namespace zun_pieces::menus {
namespace {

using zun_core::testing::on_fresh_thread;
using E = MenuEntry;
namespace core_menu = zun_core::menu;

Action noop() {
  return zun::make_shared_fn([] {});
}

// For plain items only: std::get throws std::bad_variant_access when the entry resolves to a
// separator or a submenu.
E::Item resolved_item(MenuItem item) {
  E entry = resolve_item(std::move(item));
  return std::get<E::Item>(entry.value);
}

Shortcut primary(const char* key, bool shift = false) {
  return Shortcut{key, true, shift, false, false};
}

TEST(MenuResolution, StandardRolesGetTheirDefaults) {
  on_fresh_thread([] {
    E::Item copy = resolved_item(standard_item(MenuRole::Copy));
    EXPECT_EQ(copy.title, "Copy");
    EXPECT_EQ(copy.action_id, core_menu::edit_command_action(zun_core::EditCommand::Copy));
    EXPECT_EQ(copy.shortcut, primary("c"));
    EXPECT_TRUE(copy.enabled);
    // With checked never set the entry holds 2; BoolValue(true) on the Wrap item of the next test
    // gives 1.
    EXPECT_EQ(copy.checked, 2);
    EXPECT_EQ(copy.role, MenuRole::Copy);

    // An own shortcut wins; the default action still applies.
    E::Item redo = resolved_item(standard_item(MenuRole::Redo).shortcut(primary("y")));
    EXPECT_EQ(redo.shortcut, primary("y"));
    EXPECT_EQ(redo.action_id, core_menu::history_action(zun_core::HistoryCommand::Redo));

    // An own action gets a fresh id and none of the defaults.
    MenuItem own = standard_item(MenuRole::Cut);
    own.action = noop();
    E::Item cut = resolved_item(own);
    // Both calls copy the same description with the same action, so differing ids show that an id
    // belongs to one resolution, not to the function behind it.
    E::Item cut_again = resolved_item(own);
    EXPECT_NE(cut.action_id, core_menu::edit_command_action(zun_core::EditCommand::Cut));
    EXPECT_NE(cut.action_id, cut_again.action_id);
    EXPECT_TRUE(core_menu::find_action(cut.action_id));
    EXPECT_FALSE(cut.shortcut);
    EXPECT_EQ(cut.title, "Cut");

    // Without a handler New Window is disabled, Preferences stays enabled.
    E::Item window = resolved_item(standard_item(MenuRole::NewWindow));
    // 0 means no action id. Preferences below also resolves to 0, so enabled can't be derived from
    // the id alone.
    EXPECT_EQ(window.action_id, 0u);
    EXPECT_FALSE(window.enabled);
    EXPECT_EQ(window.shortcut, primary("n"));
    E::Item prefs = resolved_item(standard_item(MenuRole::Preferences));
    EXPECT_EQ(prefs.action_id, 0u);
    EXPECT_TRUE(prefs.enabled);
    // The key returned by set_handler is itself the item's action id. The item is resolved again
    // afterwards because the entry made earlier is a plain value that the new handler doesn't
    // change.
    const std::uint64_t key = zun_core::standard_commands::set_handler(
        zun_core::standard_commands::Command::NewWindow, noop());
    window = resolved_item(standard_item(MenuRole::NewWindow));
    EXPECT_EQ(window.action_id, key);
    EXPECT_TRUE(window.enabled);
  });
}

TEST(MenuResolution, TitlesSeparatorsSubmenusAndStates) {
  on_fresh_thread([] {
    MenuItem titled = standard_item(MenuRole::Paste);
    titled.title = "Paste Plain";
    EXPECT_EQ(resolved_item(titled).title, "Paste Plain");
    EXPECT_EQ(resolved_item(item("", nullptr)).title, "");

    MenuItem odd = separator();
    odd.title = "ignored";
    odd.children = std::vector<MenuItem>{item("x", nullptr)};
    EXPECT_EQ(resolve_item(odd), E::separator());

    MenuItem group = submenu("Tools", {item("Run", nullptr), separator()}, StandardMenu::Window);
    group.role = MenuRole::Copy;  // ignored on submenus
    // The expected entry sets nothing but the title; its other fields keep their defaults, as an
    // item with a null action should.
    E::Item run;
    run.title = "Run";
    EXPECT_EQ(resolve_item(group),
              E::submenu("Tools", {E{run}, E::separator()}, StandardMenu::Window));

    MenuItem check = item("Wrap", nullptr);
    check.checked = BoolValue(true);
    check.enabled = BoolValue(false);
    check.id = "wrap:1";
    check.icon = std::uint32_t{7};
    E::Item wrap = resolved_item(check);
    EXPECT_EQ(wrap.checked, 1);
    EXPECT_FALSE(wrap.enabled);
    EXPECT_EQ(wrap.id, "wrap:1");
    EXPECT_EQ(wrap.icon, MenuIcon(std::uint32_t{7}));
  });
}

// record_menu is passed as a plain function and can't capture anything, so the menus it receives
// are kept here, oldest first.
thread_local std::vector<std::vector<E>> t_installed;
void record_menu(std::vector<E> entries) {
  t_installed.push_back(std::move(entries));
}

// Lists top-level titles in order: separators add nothing, and the children of a submenu are not
// visited.
std::vector<std::string> titles(const std::vector<E>& entries) {
  std::vector<std::string> out;
  for (const E& e : entries) {
    if (const auto* i = std::get_if<E::Item>(&e.value)) out.push_back(i->title);
    if (const auto* s = std::get_if<E::Submenu>(&e.value)) out.push_back(s->title);
  }
  return out;
}

TEST(MenuEffect, InstallsWhenTheResolvedMenuChanges) {
  on_fresh_thread([] {
    auto unrelated = zun_reactive::create_signal(zun_reactive::root_owner(), 0);
    auto label = zun_reactive::create_signal(zun_reactive::root_owner(), std::string("Open"));
    std::optional<zun_reactive::OwnerKey> slot;
    install_menu(slot,
                 zun::SharedFn<std::vector<MenuItem>()>(
                     std::make_shared<std::function<std::vector<MenuItem>()>>([=] {
                       (void)unrelated.get();
                       // The builder itself reads only unrelated. label is read inside the live
                       // title, yet changing it must also rerun the effect, so titles have to be
                       // resolved while reads are tracked.
                       return std::vector<MenuItem>{
                           standard_item(MenuRole::Copy),
                           item(TextValue::live(zun::SharedFn<std::string()>(
                                    std::make_shared<std::function<std::string()>>(
                                        [=] { return label.get(); }))),
                                nullptr)};
                     })),
                 &record_menu);
    // No flush comes before these checks: install_menu fills the slot and runs the first install
    // before it returns.
    ASSERT_TRUE(slot);
    ASSERT_EQ(t_installed.size(), 1u);
    EXPECT_EQ(titles(t_installed[0]), (std::vector<std::string>{"Copy", "Open"}));

    unrelated.set(1);  // runs again, resolves to the same list: not installed
    zun_reactive::flush_effects();
    EXPECT_EQ(t_installed.size(), 1u);

    label.set("Open…");
    zun_reactive::flush_effects();
    ASSERT_EQ(t_installed.size(), 2u);
    EXPECT_EQ(titles(t_installed[1]), (std::vector<std::string>{"Copy", "Open…"}));

    // The builder never reads the locale. Copy's default title follows it to "Copier", while the
    // label's own text stays "Open…".
    zun_localization::locale_signal().set("fr");
    zun_reactive::flush_effects();
    ASSERT_EQ(t_installed.size(), 3u);
    EXPECT_EQ(titles(t_installed[2]), (std::vector<std::string>{"Copier", "Open…"}));

    // A second install through the slot disposes the first menu.
    install_menu(slot, std::vector<MenuItem>{item("Only", nullptr)}, &record_menu);
    ASSERT_EQ(t_installed.size(), 4u);
    // Only the first menu read these two signals, so with its effect disposed the count stays at 4
    // after the flush.
    label.set("Gone");
    unrelated.set(2);
    zun_reactive::flush_effects();
    EXPECT_EQ(t_installed.size(), 4u);
  });
}

TEST(MenuEffect, OwnActionsReinstallAndTheMenuBarKeepsItsIds) {
  on_fresh_thread([] {
    zun_core::testing::TreeHarness h;
    // The harness is installed before the menu, so that the first menu bar reaches its backend and
    // is counted below.
    h.install();
    auto tick = zun_reactive::create_signal(zun_reactive::root_owner(), 0);
    // Shared by the handlers of every builder run, so the count carries over when the builder
    // makes a new closure.
    auto runs = std::make_shared<int>(0);
    install_menu(menu_bar_slot(),
                 zun::SharedFn<std::vector<MenuItem>()>(
                     std::make_shared<std::function<std::vector<MenuItem>()>>([=] {
                       (void)tick.get();
                       return std::vector<MenuItem>{submenu(
                           zun_localization_ui::localized(zun_localization_ui::text("zun_file")),
                           {item("Open", zun::make_shared_fn([runs] { ++*runs; })),
                            standard_item(MenuRole::Undo)})};
                     })),
                 &core_menu::install_menu_bar);
    ASSERT_EQ(h.backend->menu_bars.size(), 1u);
    const std::vector<E> first = core_menu::app_menu();
    // first[0] is the File submenu and its child 0 is Open, whose id is kept here to be tried
    // after each rerun.
    const std::uint64_t open_id =
        std::get<E::Item>(std::get<E::Submenu>(first[0].value).children[0].value).action_id;

    // Re-resolved with a fresh handler: same shape, the toolkit keeps its menu and its id.
    tick.set(1);
    zun_reactive::flush_effects();
    EXPECT_EQ(h.backend->menu_bars.size(), 1u);
    EXPECT_EQ(core_menu::app_menu(), first);
    // The id saved before the rerun still leads to a handler, and running it raises the count
    // exactly once.
    core_menu::run_action(open_id);
    EXPECT_EQ(*runs, 1);

    // A new language changes the titles: the toolkit gets the new menu.
    zun_localization::locale_signal().set("de");
    zun_reactive::flush_effects();
    ASSERT_EQ(h.backend->menu_bars.size(), 2u);
    EXPECT_EQ(std::get<E::Submenu>(h.backend->menu_bars[1][0].value).title, "Datei");
    EXPECT_FALSE(core_menu::find_action(open_id));  // its item got a new id
    // Undo has no action of its own; its id comes from the history command and therefore outlives
    // the reinstall that dropped Open's id.
    EXPECT_TRUE(core_menu::find_action(core_menu::history_action(zun_core::HistoryCommand::Undo)));
  });
}

}  // namespace
}  // namespace zun_pieces::menus
