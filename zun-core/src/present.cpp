// The local task executor of the UI thread and the delivery of presentation answers.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <zun_core/present.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_reactive/poster.hpp>

namespace zun_core::present {
namespace {

using zun_reactive::LocalFuture;
using zun_reactive::Poll;

void wake_task(std::uint64_t id) {
  // The poll runs on the UI thread, whichever thread woke the task.
  zun_reactive::post_main([id] { poll_task(id); });
}

}  // namespace

zun_reactive::Waker task_waker(std::uint64_t id) {
  return zun_reactive::Waker(id, &wake_task);
}

std::uint64_t spawn_local(std::unique_ptr<LocalFuture> future) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts || ts->tasks.shutting_down) return 0;  // the future is destroyed unpolled
  const std::uint64_t id = ts->tasks.next_task_id++;
  {
    std::unique_ptr<LocalFuture> replaced;
    auto tasks = ts->tasks.tasks.write();
    std::unique_ptr<LocalFuture>& slot = (*tasks)[id];
    replaced = std::exchange(slot, std::move(future));
    tasks.release();
  }
  poll_task(id);
  return id;
}

std::unique_ptr<LocalFuture> take_task(std::uint64_t id) {
  auto tasks = tree::thread_state().tasks.tasks.write();
  auto it = tasks->find(id);
  if (it == tasks->end()) return nullptr;
  return std::move(it->second);
}

bool task_exists(std::uint64_t id) {
  return tree::thread_state().tasks.tasks.read()->contains(id);
}

void finish_task(std::uint64_t id) {
  std::unique_ptr<LocalFuture> gone;
  auto tasks = tree::thread_state().tasks.tasks.write();
  if (auto it = tasks->find(id); it != tasks->end()) {
    gone = std::move(it->second);
    tasks->erase(it);
  }
  tasks.release();  // the future is destroyed after the table is released
}

void restore_task(std::uint64_t id, std::unique_ptr<LocalFuture> future) {
  std::unique_ptr<LocalFuture> gone;
  auto tasks = tree::thread_state().tasks.tasks.write();
  if (auto it = tasks->find(id); it != tasks->end())
    gone = std::exchange(it->second, std::move(future));
  else
    gone = std::move(future);  // cancelled while it was being polled
  tasks.release();
}

bool take_repoll(std::uint64_t id) {
  auto repoll = tree::thread_state().tasks.repoll.write();
  return std::erase(*repoll, id) > 0;
}

void poll_task(std::uint64_t id) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts || ts->tasks.shutting_down) return;
  std::unique_ptr<LocalFuture> future = take_task(id);
  if (!future) {
    // An entry without a future is being polled further up the stack: poll it again there.
    if (task_exists(id)) ts->tasks.repoll.write()->push_back(id);
    return;
  }
  zun_reactive::TaskContext cx{task_waker(id)};
  for (;;) {
    if (future->poll(cx) == Poll::kReady) {
      finish_task(id);
      take_repoll(id);
      return;
    }
    if (!take_repoll(id)) break;
  }
  restore_task(id, std::move(future));
}

void cancel_task(std::uint64_t id) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return;
  finish_task(id);
}

bool is_finished(std::uint64_t id) {
  tree::ThreadState* ts = tree::thread_state_try();
  if (!ts) return true;
  return !ts->tasks.tasks.read()->contains(id);
}

std::uint8_t shown_natively(std::uint64_t id) {
  auto presentations = tree::thread_state().tasks.presentations.read();
  auto it = presentations->find(id);
  return it == presentations->end() ? 2 : it->second.shown_natively;
}

bool respond(std::uint64_t id, Answer answer) {
  std::optional<PendingPresentation> entry;
  {
    auto presentations = tree::thread_state().tasks.presentations.write();
    if (auto it = presentations->find(id); it != presentations->end()) {
      entry = std::move(it->second);
      presentations->erase(it);
    }
  }
  if (!entry || !entry->slot) return false;  // late or doubled answers change nothing
  *entry->slot->answer.write() = std::move(answer);
  std::optional<zun_reactive::Waker> waker = std::exchange(*entry->slot->waker.write(), {});
  if (waker) waker->wake();
  return true;
}

}  // namespace zun_core::present
