// The per-window registrations of navigation search fields.

#include <optional>
#include <unordered_map>

#include <zun/guarded_cell.hpp>
#include <zun_core/navigation_search.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/windows.hpp>

namespace zun_core {

namespace {

struct NavigationSearchBlock {
  // By window node, the field its navigation surface registered last.
  zun::GuardedCell<std::unordered_map<tree::NodeId, tree::NodeId>> fields;
};

NavigationSearchBlock& search_block() {
  return tree::thread_block<NavigationSearchBlock>();
}

}  // namespace

void register_navigation_search(tree::NodeId window, tree::NodeId field) {
  (*search_block().fields.write())[window] = field;
}

void remove_navigation_search(tree::NodeId window, tree::NodeId field) {
  auto fields = search_block().fields.write();
  auto found = fields->find(window);
  if (found != fields->end() && found->second == field) fields->erase(found);
}

std::optional<tree::NodeId> find_navigation_search() {
  // Asked before the registry is borrowed: the window lookup may read the tree.
  const tree::NodeId window = windows::front_window_or_root();
  auto fields = search_block().fields.read();
  auto found = fields->find(window);
  if (found == fields->end()) return std::nullopt;
  return found->second;
}

}  // namespace zun_core
