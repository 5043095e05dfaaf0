#pragma once

// Posting work to the UI thread. All UI state lives on the UI thread, but work reaches it from
// other threads (the automation server, the bus reader, the blocking pool), from launch code that
// runs before the main loop, and from code that wants to run later. Two process-wide slots hold
// the backend's posters, installed once at launch and never cleared:
//
//   - the main-thread poster runs a task once on the UI thread as soon as its main loop is free;
//   - the delayed poster runs a task once on the UI thread after a delay in milliseconds.
//
// Delayed tasks are not handed to the backend themselves: they wait in the process-wide
// DelayedTaskRegistry, and the backend gets a DelayedTaskHandle. Whichever handle fires first
// runs every due task of its thread in deadline order (ties in registration order), its own task
// included, so late timer delivery cannot reorder them. A task can be withdrawn before it runs,
// with its backend timer, so that abandoned delays (a time-out that lost its race) do not pile up
// on the main loop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include <zun/unique_function.hpp>

namespace zun_reactive {

// An owned one-shot task; it must be safe to move to the UI thread.
using Task = zun::UniqueFunction<void()>;

// What the delayed poster answers for a task it scheduled: a call that takes the backend's timer
// back before it runs (empty when the backend cannot). It is called at most once, and only while
// the timer has not run.
using DelayedCancel = zun::UniqueFunction<void()>;

// The backend's posters. The main poster arranges for the task to run once on the UI thread; the
// delayed poster does so after the delay.
using MainPoster = zun::SharedFn<void(Task)>;
using DelayedPoster = zun::SharedFn<DelayedCancel(std::uint32_t delay_ms, Task)>;

// Sets the slot when it is empty; otherwise the offered poster is dropped and the installed one
// stays. Safe from any thread: concurrent callers see one winner.
void install_main_poster(MainPoster poster);
void install_delayed_poster(DelayedPoster poster);

// Whether the backend's main-thread poster is installed yet. Callers that may run before the
// backend started test this before posting.
bool main_poster_installed() noexcept;

// Hands the task to the main-thread poster. Without one: panics with
// "zun-reactive: no main poster installed (backend not started)".
void post_main(Task task);

// Registers the task to run after delay_ms and hands its handle to the delayed poster; answers
// the task's id. Without one: panics with "zun-reactive: no delayed poster installed (backend not
// started)" before anything is registered (the task is destroyed unrun).
std::uint64_t post_delayed(std::uint32_t delay_ms, Task task);

// Takes back a task of post_delayed that has not run: it leaves the registry, is destroyed unrun,
// and the backend's timer for it is withdrawn. False (and nothing done) when it ran already or was
// taken back before.
bool withdraw_delayed(std::uint64_t id);

// The handle of one registered delayed task: its id and deadline (seconds and nanoseconds of the
// monotonic clock). Calling it runs run_due_delayed_tasks; destroying it uncalled does nothing
// (the task stays registered).
class DelayedTaskHandle {
 public:
  DelayedTaskHandle(std::uint64_t id, std::int64_t deadline_secs,
                    std::uint32_t deadline_nanos) noexcept
      : id_(id), deadline_secs_(deadline_secs), deadline_nanos_(deadline_nanos) {}

  std::uint64_t id() const noexcept { return id_; }
  std::int64_t deadline_secs() const noexcept { return deadline_secs_; }
  std::uint32_t deadline_nanos() const noexcept { return deadline_nanos_; }
  std::chrono::steady_clock::time_point deadline() const noexcept;

  void operator()() const;

 private:
  std::uint64_t id_;
  std::int64_t deadline_secs_;
  std::uint32_t deadline_nanos_;
};

// Registers a task with deadline now + delay_ms, from the calling thread.
DelayedTaskHandle register_delayed_task(std::uint32_t delay_ms, Task task);

namespace detail {
// register_delayed_task with the deadline given (tests use it to make equal deadlines).
DelayedTaskHandle register_delayed_task_at(std::chrono::steady_clock::time_point deadline,
                                           Task task);
}  // namespace detail

// The body of a handle: runs, on the calling thread, the handle's own task (wherever and whenever
// it was registered) and every task registered by this thread whose deadline is not later than
// the later of the handle's deadline and now, earliest deadline first, ties by registration. The
// registry is never locked while a task runs; a failing task propagates after the registry was
// released, and the rest stay registered for the next handle.
void run_due_delayed_tasks(const DelayedTaskHandle& handle);

// The shared record of a sleep: the sleeping future keeps one reference and the delayed task
// another. Firing sets the fired flag and wakes the stored waker; the waker may be replaced from
// the sleeper's thread while the timer's thread fires, so it sits behind a mutex.
class WakeState {
 public:
  bool fired() const noexcept { return fired_.load(std::memory_order_acquire); }
  // Stores the waker, dropping the previous one.
  void set_waker(zun::UniqueFunction<void()> waker);
  // Sets the fired flag, then calls the stored waker (taken out under the mutex, called after
  // it was released).
  void fire();

 private:
  std::atomic<bool> fired_{false};
  std::mutex mutex_;
  zun::UniqueFunction<void()> waker_;
};

// post_delayed of a task that holds a new reference to the state and fires it; answers its id.
std::uint64_t post_delayed_wake(std::uint32_t delay_ms, std::shared_ptr<WakeState> state);

}  // namespace zun_reactive
