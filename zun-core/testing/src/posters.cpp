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

struct Queues {
  std::deque<Task> main;
  std::vector<std::pair<std::uint32_t, Task>> delayed;
};

Queues& queues() {
  thread_local Queues q;
  return q;
}

}  // namespace

void install_queue_posters() {
  static std::once_flag once;
  std::call_once(once, [] {
    zun_reactive::install_main_poster(std::make_shared<std::function<void(Task)>>(
        [](Task task) { queues().main.push_back(std::move(task)); }));
    zun_reactive::install_delayed_poster(std::make_shared<std::function<void(std::uint32_t, Task)>>(
        [](std::uint32_t delay, Task task) {
          queues().delayed.emplace_back(delay, std::move(task));
        }));
  });
}

std::size_t run_posted() {
  std::size_t ran = 0;
  while (!queues().main.empty()) {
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
  for (const auto& [delay, task] : queues().delayed)
    out.push_back(delay);
  return out;
}

std::size_t run_delayed() {
  std::vector<std::pair<std::uint32_t, Task>> due = std::exchange(queues().delayed, {});
  for (auto& [delay, task] : due)
    task.call_once();
  return due.size();
}

std::size_t run_delayed_up_to(std::uint32_t max_delay_ms) {
  std::vector<std::pair<std::uint32_t, Task>> all = std::exchange(queues().delayed, {});
  std::vector<Task> due;
  for (auto& [delay, task] : all) {
    if (delay <= max_delay_ms)
      due.push_back(std::move(task));
    else
      queues().delayed.emplace_back(delay, std::move(task));
  }
  for (Task& task : due)
    task.call_once();
  return due.size();
}

}  // namespace zun_core::testing
