// Launcher shortcuts and their menu items.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <zun_core/shortcuts.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/urls.hpp>
#include <zun_localization/catalog.hpp>

namespace zun_core::shortcuts {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

menu::MenuEntry shortcut_item(const std::string& link, const std::string& title_key) {
  menu::MenuEntry::Item item;
  item.title = zun_localization::tr(title_key);
  item.id = fmt::format("shortcut:{}", link);
  item.action_id = register_launcher_shortcut(link);
  return menu::MenuEntry{std::move(item)};
}

}  // namespace

void add_shortcut(std::string link, std::string title_key) {
  tree::thread_block<menu::MenuBlock>().launcher_shortcut_titles.write()->emplace_back(
      std::move(link), std::move(title_key));
}

std::vector<LauncherShortcut> all_shortcuts() {
  std::vector<LauncherShortcut> all;
  for (auto& [link, title_key] : clone_registered())
    all.push_back(LauncherShortcut{std::move(link), std::move(title_key)});
  for (auto& [key, title_key] : collect_declarations(LAUNCHER_SHORTCUTS.lists()))
    all.push_back(LauncherShortcut{std::move(key), std::move(title_key)});
  return all;
}

std::vector<menu::MenuEntry> menu_items(const std::vector<LauncherShortcut>& shortcuts) {
  std::vector<menu::MenuEntry> items;
  items.reserve(shortcuts.size());
  for (const LauncherShortcut& s : shortcuts)
    items.push_back(shortcut_item(s.link, s.title_key));
  return items;
}

std::uint64_t command_for(std::string_view link) {
  return register_launcher_shortcut(link);
}

std::uint64_t register_launcher_shortcut(std::string_view key) {
  {
    auto recorded = tree::thread_block<menu::MenuBlock>().launcher_shortcuts.read();
    for (const auto& [known, id] : *recorded) {
      if (known == key) return id;
    }
  }
  const std::uint64_t id = menu::register_action(
      zun::make_shared_fn([link = std::string(key)] { urls::queue_incoming_url(link); }));
  push_launcher_shortcut(key, id);
  return id;
}

std::vector<std::pair<std::string, std::uint64_t>> shortcut_commands() {
  return *tree::thread_block<menu::MenuBlock>().launcher_shortcuts.read();
}

void push_launcher_shortcut(std::string_view key, std::uint64_t id) {
  tree::thread_block<menu::MenuBlock>().launcher_shortcuts.write()->emplace_back(std::string(key),
                                                                                 id);
}

Pairs collect_declarations(const std::vector<ProgramTable<ShortcutDeclaration>::List>& table) {
  Pairs pairs;
  for (ProgramTable<ShortcutDeclaration>::List list : table) {
    for (const ShortcutDeclaration& d : list)
      pairs.emplace_back(std::string(d.key), std::string(d.title_key));
  }
  return pairs;
}

Pairs clone_registered() {
  return *tree::thread_block<menu::MenuBlock>().launcher_shortcut_titles.read();
}

std::vector<menu::MenuEntry> shortcut_entries(Pairs registered, Pairs declarations) {
  std::vector<menu::MenuEntry> entries;
  entries.reserve(registered.size() + declarations.size());
  for (const auto& [link, title_key] : registered)
    entries.push_back(shortcut_item(link, title_key));
  for (const auto& [key, title_key] : declarations)
    entries.push_back(shortcut_item(key, title_key));
  return entries;
}

}  // namespace zun_core::shortcuts
