/*
 * Keeps two tables keyed by node, one of size hooks and one of nodes whose resizes are watched,
 * and implements a layout behavior that stretches its first child over the bounds. The table
 * functions reach their data through one accessor, which panics when the thread's slot yields
 * nothing, and hold a table's guard only for their own lookup or edit. The behavior uses neither
 * table and works through the layout context it is handed.
 */
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/thread_slot.hpp>
#include <zun_core/layout.hpp>

namespace zun_core::layout {
namespace {

struct Registries {
  zun::GuardedCell<std::unordered_map<tree::NodeId, SizeHook>> size_hooks;
  zun::GuardedCell<std::unordered_set<tree::NodeId>> resize_watch;
};

Registries& registries() {
  Registries* r = zun::ThreadSlot<Registries>::get();
  if (!r) zun::panic(kRegistriesGone);
  return *r;
}

}  // namespace

SizeHook size_hook(tree::NodeId node) {
  auto hooks = registries().size_hooks.read();
  auto it = hooks->find(node);
  return it == hooks->end() ? nullptr : it->second;
}

void set_size_hook(tree::NodeId node, SizeHook hook) {
  SizeHook replaced;  // dropped after the table is released
  auto hooks = registries().size_hooks.write();
  // An empty hook means removal, so the table keeps no empty entries and a lookup that returns
  // nullptr means that no hook is set.
  if (hook) {
    SizeHook& slot = (*hooks)[node];
    replaced = std::exchange(slot, std::move(hook));
  } else if (auto it = hooks->find(node); it != hooks->end()) {
    replaced = std::move(it->second);
    hooks->erase(it);
  }
  hooks.release();
}

bool watches_resize(tree::NodeId node) {
  return registries().resize_watch.read()->contains(node);
}

void set_watches_resize(tree::NodeId node, bool watch) {
  auto set = registries().resize_watch.write();
  if (watch)
    set->insert(node);
  else
    set->erase(node);
}

tree::Size StretchBehavior::measure(tree::LayoutContext& cx,
                                    const std::vector<tree::NodeId>& children,
                                    const tree::SizeProposal& proposal) const {
  tree::Size child;
  if (!children.empty()) child = cx.measure_child(children.front(), proposal);
  // A proposed axis wins over the child's own: width 200 with no height, and a child of 80 by 30,
  // gives 200 by 30.
  return tree::Size{proposal.width.value_or(child.width), proposal.height.value_or(child.height)};
}

void StretchBehavior::arrange(tree::LayoutContext& cx, const std::vector<tree::NodeId>& children,
                              const tree::Rect& bounds) const {
  if (children.empty()) return;
  // The child is measured again because the final bounds can differ from what was proposed in
  // measure; the returned size is not needed.
  cx.measure_child(children.front(), tree::SizeProposal{bounds.width, bounds.height});
  cx.place_child(children.front(), tree::Rect{0.0, 0.0, bounds.width, bounds.height});
}

}  // namespace zun_core::layout
