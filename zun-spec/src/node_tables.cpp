#include <cstdint>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/thread_slot.hpp>
#include <zun_spec/node_tables.hpp>

namespace zun_spec {
namespace {

// The thread's hooks; none once they are gone at thread exit.
zun::GuardedCell<std::vector<NodeTableHook>>* hooks() {
  return zun::ThreadSlot<zun::GuardedCell<std::vector<NodeTableHook>>,
                         struct NodeTableHooks>::get();
}

}  // namespace

void register_node_table(NodeTableHook forget) {
  if (!forget) return;
  if (auto* cell = hooks()) cell->write()->push_back(std::move(forget));
}

void forget_node(std::uint64_t node) {
  auto* cell = hooks();
  if (!cell) return;
  std::vector<NodeTableHook> copy = *cell->read();  // released before any hook runs
  for (const NodeTableHook& hook : copy)
    (*hook)(node);
}

}  // namespace zun_spec
