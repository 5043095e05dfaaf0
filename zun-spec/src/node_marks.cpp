// The per-thread node mark sets. They are built on the first mark set on a thread, and register
// their removal with the thread's node tables then; before that every query answers false.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>

#include <zun/guarded_cell.hpp>
#include <zun/thread_slot.hpp>
#include <zun_spec/node_marks.hpp>
#include <zun_spec/node_tables.hpp>

namespace zun_spec {
namespace {

using NodeSet = zun::GuardedCell<std::unordered_set<std::uint64_t>>;

struct NodeMarks {
  NodeSet first_node_marks;
  NodeSet second_node_marks;
  NodeMarks();
};

using Slot = zun::ThreadSlot<NodeMarks>;

void forget_marks(std::uint64_t node) {
  NodeMarks* marks = Slot::try_get();
  if (!marks) return;
  marks->second_node_marks.write()->erase(node);
  marks->first_node_marks.write()->erase(node);
}

NodeMarks::NodeMarks() {
  register_node_table(std::make_shared<std::function<void(std::uint64_t)>>(forget_marks));
}

bool holds(const NodeSet& set, std::uint64_t node) {
  return set.read()->contains(node);
}

}  // namespace

bool has_first_mark(std::uint64_t node) {
  NodeMarks* marks = Slot::try_get();
  return marks && holds(marks->first_node_marks, node);
}

bool has_both_marks(std::uint64_t node) {
  NodeMarks* marks = Slot::try_get();
  return marks && holds(marks->second_node_marks, node) && holds(marks->first_node_marks, node);
}

void set_first_mark(std::uint64_t node) {
  if (NodeMarks* marks = Slot::get()) marks->first_node_marks.write()->insert(node);
}

void set_both_marks(std::uint64_t node) {
  NodeMarks* marks = Slot::get();
  if (!marks) return;
  marks->first_node_marks.write()->insert(node);
  marks->second_node_marks.write()->insert(node);
}

}  // namespace zun_spec
