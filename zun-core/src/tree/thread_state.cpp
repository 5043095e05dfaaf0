// The thread's framework context: built on first use, destroyed at thread exit in member order.
// The modules' blocks (thread_block) are per-thread values of their own.

#include <zun/panic.hpp>
#include <zun/thread_slot.hpp>
#include <zun_core/thread_state.hpp>

namespace zun_core::tree {
namespace {

using Slot = zun::ThreadSlot<ThreadState>;

template <class T>
void clear(zun::GuardedCell<T>& cell) {
  if (auto held = cell.try_write()) {
    T gone = std::move(**held);
    **held = T{};
  }
}

}  // namespace

ThreadState::~ThreadState() {
  // The slot already answers "destroyed", so code run by these destructors gets the neutral
  // answers. Destroy in declaration order (C++ would go the other way).
  clear(tree);
  tree_installed = false;
  clear(deferred);
  clear(pending_events);
  clear(event_observer);
  focused_node.reset();
  input_kind.reset();
  tasks = TaskBlock{};
}

ThreadState& thread_state() {
  ThreadState* ts = Slot::get();
  if (!ts) zun::panic(kThreadStateGone);
  return *ts;
}

ThreadState* thread_state_try() {
  return Slot::get();
}

}  // namespace zun_core::tree
