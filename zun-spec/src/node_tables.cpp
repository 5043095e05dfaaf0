#include <cstdint>
#include <utility>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun_spec/node_tables.hpp>

namespace zun_spec {
namespace {

enum class SlotState : std::uint8_t { kNeverBuilt, kAlive, kDestroyed };

// Trivially destructible, so it stays readable while and after the holder below is destroyed.
thread_local SlotState t_state = SlotState::kNeverBuilt;

struct Holder {
  zun::GuardedCell<std::vector<NodeTableHook>> hooks;
  Holder() { t_state = SlotState::kAlive; }
  ~Holder() { t_state = SlotState::kDestroyed; }
};

zun::GuardedCell<std::vector<NodeTableHook>>* hooks() {
  if (t_state == SlotState::kDestroyed) return nullptr;
  thread_local Holder holder;
  return &holder.hooks;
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
