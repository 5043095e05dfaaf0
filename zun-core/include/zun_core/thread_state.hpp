#pragma once

// The thread's framework context (in practice the UI thread's). ThreadState holds the installed
// element tree, the event pump's queue and flags, the deferred callbacks, and the local tasks and
// presentations of the executor. Every other module of the framework core keeps its own block
// (NavBlock in nav.hpp, WindowsBlock in windows.hpp, ...), a per-thread value of its own reached
// with thread_block<Block>(). Each member is its own guarded cell, so one module may hold its
// member while another holds a different one; only a conflicting access to the same member is
// refused ("already borrowed"). The guards catch re-entrant misuse on the one thread; they do
// not synchronise threads.
//
// Each value is built on the thread's first access to it and destroyed at thread exit, its slot
// marked destroyed first: accesses from then on find no value. Most operations treat that as a
// broken rule; the tolerant ones give their neutral answer.
//
// The thread rule. Once the launch code has claimed the UI thread (claim_ui_thread), the context
// and every module's block may be reached on that thread only: reaching them on another thread,
// by any accessor, tolerant or not, is a broken rule (kNotUiThread). Without the rule a worker
// would build a context of its own, and what it did there (a task spawned, an event posted) would
// be lost. Until the UI thread is claimed every thread has its own context, as tests rely on.
//
// Teardown order. ThreadState goes member by member: the installed tree first (with its
// widgets), then the queued events and deferred callbacks (not run), the observer, and last the
// tasks (not polled again) with the pending presentations, so that nothing a task's destructor
// does can reach the tree. The modules' blocks are independent of each other and of ThreadState;
// they go in the reverse order of their first use on the thread. Code run while any of them is
// destroyed (destructors of values they hold, of tasks, of thread-locals built earlier) must
// therefore use the tolerant accessors, which answer neutrally for a block that is gone.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include <zun/guarded_cell.hpp>
#include <zun/panic.hpp>
#include <zun/thread_slot.hpp>
#include <zun/unique_function.hpp>
#include <zun_core/native_event.hpp>
#include <zun_core/present.hpp>
#include <zun_core/tree.hpp>
#include <zun_core/tree_interface.hpp>
#include <zun_reactive/future.hpp>
#include <zun_reactive/signal.hpp>

namespace zun_core::tree {

inline constexpr const char* kNoTree = "zun: no tree installed on this thread";
inline constexpr const char* kThreadStateGone =
    "zun: the thread's framework context was used after it was destroyed";
inline constexpr const char* kNotUiThread =
    "zun: UI state was used on a thread that is not the UI thread (the element tree, the "
    "framework context and local tasks belong to the UI thread; hand work to it with "
    "zun_reactive::post_main)";

// Makes the calling thread the process's UI thread (see the thread rule above). Answers whether
// it is the UI thread now: false when another thread claimed it first.
bool claim_ui_thread();
// Whether the calling thread may reach the framework context: it is the UI thread, or none was
// claimed.
bool on_ui_thread() noexcept;
// Panics with kNotUiThread unless on_ui_thread().
void check_ui_thread();

// An event waiting for the pump: the target node's wire id (kNoTarget: the application) and the
// event.
struct QueuedEvent {
  std::uint64_t target = kNoTarget;
  NativeEvent event;
  friend bool operator==(const QueuedEvent&, const QueuedEvent&) = default;
};

using SharedEventObserver = zun::SharedFn<void(std::uint64_t target, const NativeEvent& event)>;
using Deferred = zun::UniqueFunction<void()>;

// Local tasks and presentations.
struct TaskBlock {
  // An entry without a future is a task being polled now.
  zun::GuardedCell<std::unordered_map<std::uint64_t, std::unique_ptr<zun_reactive::LocalFuture>>>
      tasks;
  std::uint64_t next_task_id = 1;
  zun::GuardedCell<std::vector<std::uint64_t>> repoll;
  zun::GuardedCell<std::unordered_map<std::uint64_t, present::PendingPresentation>> presentations;
  std::uint64_t next_presentation_id = 1;
  bool shutting_down = false;
  present::StoredDialogMode dialog_mode = present::StoredDialogMode::kNotRead;
};

struct ThreadState {
  ThreadState() = default;
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
  // Members go in declaration order (see the teardown order above).
  ~ThreadState();

  // --- element tree and event delivery ---
  zun::GuardedCell<std::unique_ptr<TreeInterface>> tree;
  // Whether a tree is installed, readable while `tree` is held.
  bool tree_installed = false;
  // Events were queued while `tree` was held: the pump runs when the holder lets go.
  bool events_pending = false;
  // The event pump is running.
  bool pumping = false;
  zun::GuardedCell<std::vector<Deferred>> deferred;
  zun::GuardedCell<std::deque<QueuedEvent>> pending_events;
  zun::GuardedCell<SharedEventObserver> event_observer;
  std::uint64_t pump_turn = 0;
  std::optional<NodeId> focused_node;
  std::optional<zun_reactive::Signal<std::uint8_t>> input_kind;

  // --- the local task executor ---
  TaskBlock tasks;
};

// The calling thread's ThreadState, built on first use. A broken rule once it was destroyed.
ThreadState& thread_state();
// The same, or null once it was destroyed.
ThreadState* thread_state_try();

// The calling thread's block of a framework module, built on first use; a broken rule once it
// was destroyed.
template <class Block>
Block& thread_block() {
  check_ui_thread();
  Block* block = zun::ThreadSlot<Block>::get();
  if (!block) zun::panic(kThreadStateGone);
  return *block;
}

// The same, or null once it was destroyed.
template <class Block>
Block* thread_block_try() {
  check_ui_thread();
  return zun::ThreadSlot<Block>::get();
}

}  // namespace zun_core::tree
