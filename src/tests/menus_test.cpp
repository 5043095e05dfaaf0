// The editor's menu bar over the framework's fake backend: its menus, entries, shortcuts and
// roles as the toolkit receives them, the words its commands send, and its titles after a change
// of language.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/hooks.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_editor/menus.hpp>
#include <zun_localization/locale.hpp>

#include "editor_testing.hpp"

namespace zun_editor {
namespace {

using testing::RecordedCall;
using testing::RecordingPageCalls;
using zun::testing::on_fresh_thread;
using zun_core::menu::MenuEntry;
using zun_core::menu::MenuRole;
using zun_core::menu::StandardMenu;

// A window whose tree is installed, with the editor's menus over a channel.
struct MenuWindow {
  zun_core::testing::TreeHarness h;
  std::shared_ptr<PageCalls> channel;

  // The order matters: the posters and hooks are there before any reactive work, the catalogs are
  // loaded before the menus take their titles from them, and the tree is installed before the
  // menus are, since the fake backend of that tree receives the bar.
  explicit MenuWindow(const char* locale, std::shared_ptr<PageCalls> page)
      : channel(std::move(page)) {
    zun_core::testing::install_queue_posters();
    zun_core::install_launch_hooks();  // reactive work drains through the posters, as at launch
    testing::install_editor_catalogs(locale);
    h.install();
    install_editor_menus(channel);
  }
  // The backend keeps each bar it was given, and the last one is current. Call this again after a
  // change of language, because a reference taken earlier does not move on to the newer bar.
  const std::vector<MenuEntry>& bar() const { return h.backend->menu_bars.back(); }
};

// Modifiers are written in a fixed order, Primary, Shift, Alt, Control, whatever the order in
// which the menu set them; Primary and Shift with "s" gives "Primary+Shift+s".
std::string shortcut_text(const zun_core::menu::Shortcut& s) {
  std::string text;
  if (s.primary) text += "Primary+";
  if (s.shift) text += "Shift+";
  if (s.alt) text += "Alt+";
  if (s.control) text += "Control+";
  return text + s.key;
}

// One line per entry: "Title [shortcut] (role n)" or "---".
std::vector<std::string> dump(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> lines;
  for (const MenuEntry& entry : entries) {
    if (std::holds_alternative<MenuEntry::Separator>(entry.value)) {
      lines.push_back("---");
    } else if (const auto* item = std::get_if<MenuEntry::Item>(&entry.value)) {
      std::string line = item->title;
      if (item->shortcut) line += " [" + shortcut_text(*item->shortcut) + "]";
      // The role appears as its enumerator's number, so the expected texts below depend on the
      // order of MenuRole: Cut is 0 and the standard Close is 11. An entry without a role shows
      // none, which keeps role 0 distinct from no role.
      if (item->role != MenuRole::None)
        line += fmt::format(" (role {})", static_cast<int>(item->role));
      // Because a disabled entry gets a suffix, an expected line without one also checks that the
      // entry is enabled.
      if (!item->enabled) line += " (disabled)";
      lines.push_back(line);
    } else {
      lines.push_back("submenu " + std::get<MenuEntry::Submenu>(entry.value).title);
    }
  }
  return lines;
}

// Both steps throw on a mismatch, at() for an index past the end and std::get for an entry that is
// not a submenu, so a malformed bar fails the test instead of being read out of bounds.
const MenuEntry::Submenu& menu(const std::vector<MenuEntry>& bar, std::size_t index) {
  return std::get<MenuEntry::Submenu>(bar.at(index).value);
}

// The action id of the entry with that title in the bar.
std::uint64_t action_of(const std::vector<MenuEntry>& bar, std::string_view title) {
  for (const MenuEntry& top : bar) {
    // Only the direct children of the top-level menus are searched, in order, and the first match
    // wins. Titles are compared exactly, so the caller must use the text of the current language.
    for (const MenuEntry& entry : std::get<MenuEntry::Submenu>(top.value).children) {
      const auto* item = std::get_if<MenuEntry::Item>(&entry.value);
      if (item && item->title == title) return item->action_id;
    }
  }
  // A missing title is recorded as a failure here and the caller goes on with 0, which the tests
  // can use without checking it first.
  ADD_FAILURE() << "no entry " << title;
  return 0;
}

TEST(EditorMenus, FileEditAndViewWithTheirEntriesShortcutsAndRoles) {
  on_fresh_thread([] {
    MenuWindow w("en", std::make_shared<RecordingPageCalls>());
    const std::vector<MenuEntry>& bar = w.bar();
    // An ASSERT leaves only the enclosing lambda, which is enough here, as nothing follows it in
    // the test body. The backend is handed three menus; the Help menu seen in the GTK test is not
    // among them.
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(menu(bar, 0).title, "File");
    EXPECT_EQ(menu(bar, 0).kind, StandardMenu::File);
    EXPECT_EQ(menu(bar, 1).title, "Edit");
    EXPECT_EQ(menu(bar, 1).kind, StandardMenu::Edit);
    EXPECT_EQ(menu(bar, 2).title, "View");
    EXPECT_EQ(menu(bar, 2).kind, StandardMenu::View);
    EXPECT_EQ(dump(menu(bar, 0).children),
              (std::vector<std::string>{"New document [Primary+n]", "Open\u2026 [Primary+o]", "---",
                                        "Save [Primary+s]", "Save as\u2026 [Primary+Shift+s]",
                                        "---", "Close document [Primary+w]",
                                        "Reopen closed tab [Primary+Shift+t]", "Close (role 11)"}));
    EXPECT_EQ(
        dump(menu(bar, 1).children),
        (std::vector<std::string>{"Undo [Primary+z]", "Redo [Primary+Shift+z]", "---",
                                  "Cut [Primary+x] (role 0)", "Copy [Primary+c] (role 1)",
                                  "Paste [Primary+v] (role 2)", "Select All [Primary+a] (role 3)",
                                  "---", "Find [Primary+f]", "Go to line [Primary+l]"}));
    EXPECT_EQ(dump(menu(bar, 2).children),
              (std::vector<std::string>{"Toggle sidebar [Primary+Shift+b]",
                                        "Editor settings [Primary+,]"}));
  });
}

TEST(EditorMenus, EachCommandSendsItsWordToThePage) {
  const std::pair<const char*, const char*> commands[] = {
      {"New document", "new_doc"},
      {"Open\u2026", "open"},
      {"Save", "save"},
      {"Save as\u2026", "save_as"},
      {"Close document", "close"},
      {"Reopen closed tab", "reopen"},
      {"Undo", "undo"},
      {"Redo", "redo"},
      {"Find", "find"},
      {"Go to line", "go_to"},
      {"Toggle sidebar", "sidebar"},
      {"Editor settings", "settings"},
  };
  on_fresh_thread([&] {
    auto page = std::make_shared<RecordingPageCalls>();
    MenuWindow w("en", page);
    for (const auto& [title, word] : commands) {
      // Cleared for each command, so the comparison below proves that this one sent exactly one
      // call and not merely that its word turned up somewhere.
      page->calls.clear();
      // The action is run without draining the posters afterwards, so the word has to reach the
      // channel before run_action returns.
      zun_core::menu::run_action(action_of(w.bar(), title));
      EXPECT_EQ(page->calls, (std::vector<RecordedCall>{{"command", word, 15000}})) << title;
    }
  });
}

TEST(EditorMenus, TheStandardEditEntriesAndTheStandardCloseSendNothing) {
  on_fresh_thread([] {
    auto page = std::make_shared<RecordingPageCalls>();
    MenuWindow w("en", page);
    for (const char* title : {"Cut", "Copy", "Paste", "Select All", "Close"}) {
      // An id of 0 is not run. If the title was missing altogether, action_of has already recorded
      // the failure, so the skip cannot hide it.
      if (const std::uint64_t id = action_of(w.bar(), title)) zun_core::menu::run_action(id);
    }
    EXPECT_TRUE(page->calls.empty());
    // The edit entries run the framework's edit commands, which the web view carries out.
    using zun_core::EditCommand;
    const std::pair<const char*, EditCommand> edits[] = {{"Cut", EditCommand::Cut},
                                                         {"Copy", EditCommand::Copy},
                                                         {"Paste", EditCommand::Paste},
                                                         {"Select All", EditCommand::SelectAll}};
    // Comparing ids ties each entry to its own edit command; an empty call list alone would not
    // notice Cut and Copy exchanged.
    for (const auto& [title, command] : edits)
      EXPECT_EQ(action_of(w.bar(), title), zun_core::menu::edit_command_action(command)) << title;
  });
}

TEST(EditorMenus, ACommandOnAChannelNotInstalledIsDroppedSilently) {
  on_fresh_thread([] {
    // The capture starts before the window is made, so a record logged while the menus are
    // installed would be caught as well.
    zun::log::Capture capture;
    MenuWindow w("en", unconnected_page_calls());
    // Chosen twice, so that neither the first drop nor a repeated one may log or prompt.
    zun_core::menu::run_action(action_of(w.bar(), "Save as\u2026"));
    zun_core::menu::run_action(action_of(w.bar(), "Save as\u2026"));
    // Work that was only queued would not show yet, so the queue is drained before looking for
    // records, prompts and new bars.
    zun_core::testing::run_posted();
    EXPECT_TRUE(capture.records().empty());
    EXPECT_TRUE(w.h.backend->texts("prompt_text").empty());
    // The single bar is the one from the installation; a second would mean that a dropped command
    // had rebuilt the menu.
    EXPECT_EQ(w.h.backend->menu_bars.size(), 1u) << "the menu stays as it is";
  });
}

TEST(EditorMenus, TheTitlesFollowAChangeOfLanguage) {
  on_fresh_thread([] {
    MenuWindow w("en", std::make_shared<RecordingPageCalls>());
    zun_localization::locale_signal().set("fr");
    // Setting the locale only schedules the update. Without this drain the last bar would still be
    // the English one.
    zun_core::testing::run_posted();
    const std::vector<MenuEntry>& bar = w.bar();
    ASSERT_EQ(bar.size(), 3u);
    EXPECT_EQ(menu(bar, 0).title, "Fichier");
    EXPECT_EQ(menu(bar, 1).title, "\u00c9dition");
    EXPECT_EQ(menu(bar, 2).title, "Affichage");
    // Only the title is translated: the shortcut here and the roles below are the same as in
    // English.
    EXPECT_EQ(dump(menu(bar, 0).children).front(), "Nouveau document [Primary+n]");
    EXPECT_EQ(dump(menu(bar, 0).children).back(), "Fermer (role 11)");
    // Separators count as lines, so index 4 is Copy: Undo 0, Redo 1, the separator 2, Cut 3, Copy
    // 4.
    EXPECT_EQ(dump(menu(bar, 1).children)[4], "Copier [Primary+c] (role 1)");
  });
}

}  // namespace
}  // namespace zun_editor
