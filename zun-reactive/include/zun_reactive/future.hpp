#pragma once

// Poll-based local futures: the units of asynchronous work that the framework core's executor
// runs on the UI thread. A future is polled with a context; it answers Ready when it is done, or
// Pending after it arranged for its context's waker to be called once it can make progress.
//
// A waker names its task by id only. Waking asks the executor, through the wake function that
// made the waker, to poll that task again; the executor decides when (the framework core's
// executor posts the poll to the UI thread). Wakers are plain values: copying copies the id,
// dropping does nothing, and they may be called from any thread.

#include <cstdint>

namespace zun_reactive {

enum class Poll : std::uint8_t { kPending = 0, kReady = 1 };

class Waker {
 public:
  using WakeFn = void (*)(std::uint64_t task_id);

  Waker() noexcept = default;
  Waker(std::uint64_t task_id, WakeFn wake) noexcept : task_id_(task_id), wake_(wake) {}

  std::uint64_t task_id() const noexcept { return task_id_; }
  // Asks for the task to be polled again; nothing for an empty waker.
  void wake() const {
    if (wake_) wake_(task_id_);
  }
  explicit operator bool() const noexcept { return wake_ != nullptr; }
  friend bool operator==(const Waker& a, const Waker& b) noexcept {
    return a.task_id_ == b.task_id_ && a.wake_ == b.wake_;
  }

 private:
  std::uint64_t task_id_ = 0;
  WakeFn wake_ = nullptr;
};

// What a poll is given.
struct TaskContext {
  Waker waker;
};

// An owned, type-erased future producing nothing.
class LocalFuture {
 public:
  virtual ~LocalFuture() = default;
  virtual Poll poll(TaskContext& cx) = 0;
  // Runs when the executor is about to destroy the future (finished, cancelled, refused or
  // dropped at shut-down). Clean-up that may fail belongs here, not in the destructor: the
  // executor destroys the future whether or not the hook fails, and its shut-down drain contains
  // a failure and goes on with the other tasks.
  virtual void on_drop() {}
};

}  // namespace zun_reactive
