// The editor's menu bar and its commands.

#include <utility>

#include <zun_core/present.hpp>
#include <zun_editor/menus.hpp>
#include <zun_localization_ui/lib.hpp>

namespace zun_editor {

namespace {

namespace menus = zun_pieces::menus;
using zun_core::menu::MenuRole;
using zun_core::menu::Shortcut;
using zun_core::menu::StandardMenu;

// Every shortcut built here has the second field on and the last two off; only shift varies. So
// primary("s") and primary("s", true) keep save and save_as apart.
Shortcut primary(const char* key, bool shift = false) {
  return Shortcut{key, true, shift, false, false};
}

// Takes a text key, not the text shown: the label comes from the catalogs.
zun_core::TextValue title(std::string_view key) {
  return zun_localization_ui::localized(zun_localization_ui::text(key));
}

}  // namespace

// Both parameters are taken by value because the coroutine outlives the click that started it: its
// own reference keeps the page calls alive until the reply or the timeout.
zun::Task<void> send_command(std::shared_ptr<PageCalls> page, std::string word) {
  zun::Task<PageReply> call =
      page->call(std::string(kCommandMethod), nlohmann::json(std::move(word)), kCommandTimeoutMs);
  PageReply reply = co_await std::move(call);
  (void)reply;  // whatever came back, the command is done
}

// The command's word serves twice, as the key of the item's label and as the word sent to the
// page. A new command therefore needs both a catalog text and a page that knows the word.
menus::MenuItem command_item(const MenuCommand& command, std::shared_ptr<PageCalls> page) {
  menus::Action action =
      zun::make_shared_fn([page = std::move(page), word = std::string(command.word)] {
        // The action can run many times, so it passes copies and keeps its own page and word. The
        // call is spawned and not awaited, which lets the menu return at once.
        zun_core::present::spawn_local(send_command(page, word));
      });
  return menus::item(title(command.word), std::move(action)).shortcut(command.shortcut);
}

std::vector<menus::MenuItem> editor_menus(std::shared_ptr<PageCalls> page) {
  // Captures the page by reference, which holds only because the lambda is not used after this
  // function returns; each item made through it gets its own shared copy.
  auto command = [&](const char* word, Shortcut shortcut) {
    return command_item(MenuCommand{word, std::move(shortcut)}, page);
  };
  std::vector<menus::MenuItem> file;
  file.push_back(command("new_doc", primary("n")));
  file.push_back(command("open", primary("o")));
  file.push_back(menus::separator());
  file.push_back(command("save", primary("s")));
  file.push_back(command("save_as", primary("s", true)));
  file.push_back(menus::separator());
  file.push_back(command("close", primary("w")));
  file.push_back(command("reopen", primary("t", true)));
  // A standard item carries a role instead of a word, so it sends no command to the page. It is
  // separate from the "close" command above, which does go to the page.
  file.push_back(menus::standard_item(MenuRole::Close));

  std::vector<menus::MenuItem> edit;
  edit.push_back(command("undo", primary("z")));
  edit.push_back(command("redo", primary("z", true)));
  edit.push_back(menus::separator());
  edit.push_back(menus::standard_item(MenuRole::Cut));
  edit.push_back(menus::standard_item(MenuRole::Copy));
  edit.push_back(menus::standard_item(MenuRole::Paste));
  edit.push_back(menus::standard_item(MenuRole::SelectAll));
  edit.push_back(menus::separator());
  edit.push_back(command("find", primary("f")));
  edit.push_back(command("go_to", primary("l")));

  std::vector<menus::MenuItem> view;
  view.push_back(command("sidebar", primary("b", true)));
  view.push_back(command("settings", primary(",")));

  std::vector<menus::MenuItem> bar;
  bar.push_back(menus::submenu(title("file_menu"), std::move(file), StandardMenu::File));
  bar.push_back(menus::submenu(title("edit_menu"), std::move(edit), StandardMenu::Edit));
  bar.push_back(menus::submenu(title("view_menu"), std::move(view), StandardMenu::View));
  return bar;
}

// Builds the whole bar anew for this page and hands it to the menu bar slot, with install_menu_bar
// as the function that installs it.
void install_editor_menus(std::shared_ptr<PageCalls> page) {
  menus::install_menu(menus::menu_bar_slot(), editor_menus(std::move(page)),
                      &zun_core::menu::install_menu_bar);
}

}  // namespace zun_editor
