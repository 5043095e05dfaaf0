/*
 * Replaces the reactive runtime's main and delayed posters with queues that run only when asked.
 * The posters are installed once for the process, but each posting thread fills its own queues, so
 * tasks must be drained on the thread that posted them. Delays are stored as plain numbers and no
 * clock is involved.
 */
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <zun_core/testing/posters.hpp>
#include <zun_reactive/poster.hpp>

namespace zun_core::testing {
namespace {

using zun_reactive::Task;

struct Delayed {
  std::uint32_t delay;
  Task task;
  std::uint64_t serial;  // for the poster's cancel
};

struct Queues {
  std::deque<Task> main;
  std::vector<Delayed> delayed;
  std::uint64_t serial = 0;
};

// Shared with the queued tasks' cancels, which may run while the thread ends, after its own
// reference is gone.
const std::shared_ptr<Queues>& shared_queues() {
  thread_local const std::shared_ptr<Queues> q = std::make_shared<Queues>();
  return q;
}

Queues& queues() {
  return *shared_queues();
}

}  // namespace

void install_queue_posters() {
  static std::once_flag once;
  std::call_once(once, [] {
    zun_reactive::install_main_poster(std::make_shared<std::function<void(Task)>>(
        [](Task task) { queues().main.push_back(std::move(task)); }));
    zun_reactive::install_delayed_poster(
        std::make_shared<std::function<zun_reactive::DelayedCancel(std::uint32_t, Task)>>(
            [](std::uint32_t delay, Task task) -> zun_reactive::DelayedCancel {
              // Serials start at 1 and are not reused within a thread, so cancelling a task that
              // already ran matches nothing.
              const std::uint64_t serial = ++queues().serial;
              queues().delayed.push_back({delay, std::move(task), serial});
              // Takes the queued task out again, as a backend removes its timer.
              return [serial, weak = std::weak_ptr<Queues>(shared_queues())] {
                // Once the thread's queues are destroyed the lock fails and the cancel does
                // nothing.
                if (std::shared_ptr<Queues> live = weak.lock())
                  std::erase_if(live->delayed,
                                [serial](const Delayed& d) { return d.serial == serial; });
              };
            }));
  });
}

std::size_t run_posted() {
  std::size_t ran = 0;
  while (!queues().main.empty()) {
    // The task leaves the queue before it runs, so it may post more; those run in this same drain
    // and are counted.
    Task task = std::move(queues().main.front());
    queues().main.pop_front();
    task.call_once();
    ++ran;
  }
  return ran;
}

std::size_t posted_count() {
  return queues().main.size();
}

std::vector<std::uint32_t> delayed_pending() {
  std::vector<std::uint32_t> out;
  for (const Delayed& d : queues().delayed)
    out.push_back(d.delay);
  return out;
}

std::size_t run_delayed() {
  // Taking the whole batch first leaves tasks posted meanwhile for the next call. Tasks run in
  // posting order, not by delay.
  std::vector<Delayed> due = std::exchange(queues().delayed, {});
  for (Delayed& d : due)
    d.task.call_once();
  return due.size();
}

std::size_t run_delayed_up_to(std::uint32_t max_delay_ms) {
  std::vector<Delayed> all = std::exchange(queues().delayed, {});
  std::vector<Task> due;
  for (Delayed& d : all) {
    // The limit is inclusive: with delays 50, 100 and 150, a limit of 100 runs two and requeues
    // the third before any task runs.
    if (d.delay <= max_delay_ms)
      due.push_back(std::move(d.task));
    else
      queues().delayed.push_back(std::move(d));
  }
  for (Task& task : due)
    task.call_once();
  return due.size();
}

}  // namespace zun_core::testing
