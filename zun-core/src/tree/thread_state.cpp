// The thread's framework context: built on first use, destroyed at thread exit in member order.
// The modules' blocks (thread_block) are per-thread values of their own.

#include <thread>

#include <zun/panic.hpp>
#include <zun/set_once.hpp>
#include <zun/thread_slot.hpp>
#include <zun_core/thread_state.hpp>

namespace zun_core::tree {
namespace {

using Slot = zun::ThreadSlot<ThreadState>;

constinit zun::SetOnce<std::thread::id> g_ui_thread;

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

bool claim_ui_thread() {
  g_ui_thread.set(std::this_thread::get_id());
  return *g_ui_thread.get() == std::this_thread::get_id();
}

bool on_ui_thread() noexcept {
  const std::thread::id* ui = g_ui_thread.get();
  return ui == nullptr || *ui == std::this_thread::get_id();
}

void check_ui_thread() {
  if (!on_ui_thread()) zun::panic(kNotUiThread);
}

ThreadState& thread_state() {
  check_ui_thread();
  ThreadState* ts = Slot::get();
  if (!ts) zun::panic(kThreadStateGone);
  return *ts;
}

ThreadState* thread_state_try() {
  check_ui_thread();
  return Slot::get();
}

}  // namespace zun_core::tree
