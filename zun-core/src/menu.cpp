// The per-thread registry of menu action handlers and the running of menu commands.

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <zun/log.hpp>
#include <zun_core/menu.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/toolbar.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_reactive/effect.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core::menu {

std::uint64_t register_action(ActionHandler handler) {
  tree::ThreadState& ts = tree::thread_state();
  const std::uint64_t id = ts.menus.next_action_id;
  // From the largest id the counter goes on at 1: 0 never names an action.
  ts.menus.next_action_id = id == std::numeric_limits<std::uint64_t>::max() ? 1 : id + 1;
  ActionHandler replaced = store_action(id, std::move(handler));
  return id;  // the replaced handler is released here, outside the registry
}

ActionHandler store_action(std::uint64_t id, ActionHandler handler) {
  auto actions = tree::thread_state().menus.menu_actions.write();
  ActionHandler& slot = (*actions)[id];
  return std::exchange(slot, std::move(handler));
}

ActionHandler find_action(std::uint64_t id) {
  auto actions = tree::thread_state().menus.menu_actions.read();
  auto it = actions->find(id);
  return it == actions->end() ? nullptr : it->second;
}

void remove_action(std::uint64_t id) {
  ActionHandler gone;
  auto actions = tree::thread_state().menus.menu_actions.write();
  if (auto it = actions->find(id); it != actions->end()) {
    gone = std::move(it->second);
    actions->erase(it);
  }
  actions.release();
}

void run_action(std::uint64_t id) {
  const std::uint64_t resolved = toolbar::forwarded_action_id(id);
  ActionHandler handler = find_action(resolved);
  if (!handler || !*handler) {
    ZUN_LOG_WARN(kLogTarget,
                 "menu action {} has no handler — the build that registered it was disposed and "
                 "whatever is still wired to it (an app menu, a context menu, a nav-bar action) "
                 "was not updated. The native side needs the NEW id.",
                 resolved);
    return;
  }
  zun_reactive::batch([&] { (*handler)(); });
}

}  // namespace zun_core::menu

namespace zun_core {

std::string TextValue::get() const {
  if (const std::string* fixed = std::get_if<std::string>(&value_)) return *fixed;
  const Live& callback = std::get<Live>(value_);
  return callback && *callback ? (*callback)() : std::string();
}

std::string TextValue::get_untracked() const {
  if (const std::string* fixed = std::get_if<std::string>(&value_)) return *fixed;
  return zun_reactive::untrack([&] { return get(); });
}

void collect_element_id_bases(const std::vector<menu::MenuEntry>& entries,
                              std::set<std::string>& bases) {
  for (const menu::MenuEntry& entry : entries) {
    if (const auto* item = std::get_if<menu::MenuEntry::Item>(&entry.value)) {
      if (item->id) bases.emplace(tree::element_id_base(*item->id));
    } else if (const auto* sub = std::get_if<menu::MenuEntry::Submenu>(&entry.value)) {
      collect_element_id_bases(sub->children, bases);
    }
  }
}

}  // namespace zun_core
