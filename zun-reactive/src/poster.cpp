#include <algorithm>
#include <compare>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <zun/no_destructor.hpp>
#include <zun/panic.hpp>
#include <zun/set_once.hpp>
#include <zun_reactive/poster.hpp>

namespace zun_reactive {

namespace {

using Clock = std::chrono::steady_clock;

// The posters are set once and then read without locking, and never freed: tasks may still be
// posted while the process exits. A losing poster dies with the caller's last reference.
constinit zun::SetOnce<MainPoster> g_main_poster;
constinit zun::SetOnce<DelayedPoster> g_delayed_poster;

// Small ids for threads, for the registry's "registered by this thread" test.
std::atomic<std::uint64_t> g_next_thread_id{1};
std::uint64_t this_thread_id() {
  thread_local const std::uint64_t id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
  return id;
}

// Where a registered task stands in the order of its thread's due tasks: earliest deadline
// first, ties by registration (id).
struct DueKey {
  std::uint64_t thread;
  Clock::time_point deadline;
  std::uint64_t id;
  friend auto operator<=>(const DueKey&, const DueKey&) = default;
};

// A registered task and what withdraws its backend timer.
struct DelayedEntry {
  Task task;
  DelayedCancel cancel;  // the backend's, once the poster answered
};

// Delayed tasks registered and not yet run, indexed by thread and deadline and by id, so that a
// handle finds its own task and the earliest due one of its thread without a scan. Process-wide;
// the mutex is held only for bookkeeping, never while a task runs. (A C++ mutex has no poisoned
// state: a task that fails leaves it as usable as before.)
struct DelayedTaskRegistry {
  std::mutex mutex;
  std::map<DueKey, DelayedEntry> entries;
  std::unordered_map<std::uint64_t, DueKey> by_id;
  std::uint64_t next_task_id = 0;
};

DelayedTaskRegistry& registry() {
  static zun::NoDestructor<DelayedTaskRegistry> r;  // lives for the whole process
  return *r;
}

// The deadline's seconds and nanoseconds since the clock's epoch.
std::pair<std::int64_t, std::uint32_t> split(Clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t rem = ns % 1'000'000'000;
  if (rem < 0) {
    rem += 1'000'000'000;
    secs -= 1;
  }
  return {secs, static_cast<std::uint32_t>(rem)};
}

}  // namespace

void install_main_poster(MainPoster poster) {
  if (poster) g_main_poster.set(std::move(poster));
}

void install_delayed_poster(DelayedPoster poster) {
  if (poster) g_delayed_poster.set(std::move(poster));
}

bool main_poster_installed() noexcept {
  return g_main_poster.get() != nullptr;
}

void post_main(Task task) {
  const MainPoster* poster = g_main_poster.get();
  if (poster == nullptr) zun::panic("zun-reactive: no main poster installed (backend not started)");
  (**poster)(std::move(task));
}

std::uint64_t post_delayed(std::uint32_t delay_ms, Task task) {
  const DelayedPoster* poster = g_delayed_poster.get();
  if (poster == nullptr) {
    zun::panic("zun-reactive: no delayed poster installed (backend not started)");
  }
  DelayedTaskHandle handle = register_delayed_task(delay_ms, std::move(task));
  DelayedCancel cancel = (**poster)(delay_ms, Task(handle));
  if (cancel) {
    DelayedTaskRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    // A task that ran meanwhile (its timer fired) has no timer left to withdraw.
    if (auto it = r.by_id.find(handle.id()); it != r.by_id.end())
      r.entries.at(it->second).cancel = std::move(cancel);
  }
  return handle.id();
}

bool withdraw_delayed(std::uint64_t id) {
  DelayedEntry entry;
  {
    DelayedTaskRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.by_id.find(id);
    if (it == r.by_id.end()) return false;
    auto found = r.entries.find(it->second);
    entry = std::move(found->second);
    r.entries.erase(found);
    r.by_id.erase(it);
  }
  // Outside the lock: the task's destruction and the backend may post again.
  entry.task = Task();
  if (entry.cancel) entry.cancel.call_once();
  return true;
}

std::chrono::steady_clock::time_point DelayedTaskHandle::deadline() const noexcept {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(deadline_secs_) + std::chrono::nanoseconds(deadline_nanos_)));
}

void DelayedTaskHandle::operator()() const {
  run_due_delayed_tasks(*this);
}

DelayedTaskHandle register_delayed_task(std::uint32_t delay_ms, Task task) {
  Clock::time_point now = Clock::now();
  auto delay = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(delay_ms));
  if (now > Clock::time_point::max() - delay) {
    zun::panic("zun-reactive: delayed task deadline beyond the range of the monotonic clock");
  }
  return detail::register_delayed_task_at(now + delay, std::move(task));
}

DelayedTaskHandle detail::register_delayed_task_at(Clock::time_point deadline, Task task) {
  std::uint64_t id = 0;
  {
    DelayedTaskRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    id = r.next_task_id++;
    const DueKey key{this_thread_id(), deadline, id};
    r.entries.emplace(key, DelayedEntry{std::move(task), {}});
    r.by_id.emplace(id, key);
  }
  auto [secs, nanos] = split(deadline);
  return DelayedTaskHandle(id, secs, nanos);
}

void run_due_delayed_tasks(const DelayedTaskHandle& handle) {
  const Clock::time_point limit = std::max(handle.deadline(), Clock::now());
  const std::uint64_t me = this_thread_id();
  DelayedTaskRegistry& r = registry();
  for (;;) {
    Task task;
    {
      std::lock_guard lock(r.mutex);
      // Eligible: the handle's own task, wherever and whenever it was registered, and the due
      // tasks of this thread; the earliest deadline goes first, ties by registration.
      std::optional<DueKey> chosen;
      if (auto own = r.by_id.find(handle.id()); own != r.by_id.end()) chosen = own->second;
      auto first = r.entries.lower_bound(DueKey{me, Clock::time_point::min(), 0});
      if (first != r.entries.end() && first->first.thread == me && first->first.deadline <= limit) {
        const DueKey& due = first->first;
        if (!chosen || std::tie(due.deadline, due.id) < std::tie(chosen->deadline, chosen->id)) {
          chosen = due;
        }
      }
      if (!chosen) return;
      auto entry = r.entries.find(*chosen);
      task = std::move(entry->second.task);
      r.entries.erase(entry);
      r.by_id.erase(chosen->id);
    }
    task.call_once();
  }
}

void WakeState::set_waker(zun::UniqueFunction<void()> waker) {
  zun::UniqueFunction<void()> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(waker_, std::move(waker));
  }
  // The previous waker is dropped outside the lock.
}

void WakeState::fire() {
  fired_.store(true, std::memory_order_release);
  zun::UniqueFunction<void()> waker;
  {
    std::lock_guard lock(mutex_);
    waker = std::move(waker_);
  }
  if (waker) waker.call_once();
}

std::uint64_t post_delayed_wake(std::uint32_t delay_ms, std::shared_ptr<WakeState> state) {
  return post_delayed(delay_ms, [state = std::move(state)] { state->fire(); });
}

}  // namespace zun_reactive
