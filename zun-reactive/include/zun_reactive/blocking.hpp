#pragma once

// The blocking job pool: a process-wide pool of "zun-blocking" worker threads for work that would
// block the UI thread (file reads and writes). A job is a one-shot callable that may run on any
// thread; the pool runs it exactly once on one of its workers, or destroys it unrun when no worker
// can be started at all. The pool never reports back by itself: a job carries its own way of
// delivering its result (see blocking_job), and a job destroyed unrun reports NeverRan from its
// destructor. Workers start on demand, up to a limit of the available processors clamped to
// 4..32, and leave after 2 seconds without work, so an idle application has no pool threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <zun/result.hpp>
#include <zun/unique_function.hpp>
#include <zun_reactive/future.hpp>
#include <zun_reactive/reply_slot.hpp>

namespace zun_reactive {

// What a waiting caller receives in place of the job's result.
enum class BlockingError : std::uint8_t { Panicked = 0, NeverRan = 1 };

// "the blocking job panicked" / "the blocking job never ran: no pool thread could start".
std::string_view blocking_error_text(BlockingError error) noexcept;

using BlockingJob = zun::UniqueFunction<void()>;

// One pool: its queue, its worker counts and the wake-up of waiting workers. The process has one
// (blocking_pool::submit); tests make their own with an injected processor count, thread starter
// and idle time. A pool must outlive its workers.
class BlockingPool {
 public:
  // Starts one detached thread named "zun-blocking" running the body; answers false when the
  // platform refused to start it (the body is then destroyed).
  using ThreadStarter = std::function<bool(zun::UniqueFunction<void()> body)>;

  // How long a worker waits for work before it leaves, unless the options say otherwise.
  static constexpr std::chrono::milliseconds kDefaultIdleExit{2000};

  struct Options {
    std::optional<unsigned> processors{};  // none: the platform could not tell
    ThreadStarter start_thread{};          // empty: a real named thread
    std::chrono::milliseconds idle_exit{kDefaultIdleExit};
  };

  explicit BlockingPool(Options options);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues the job and starts or wakes a worker for it. When no worker could be started and none
  // is alive, the job is destroyed unrun before this returns (after the pool's lock was released,
  // so its report may submit again).
  void submit(BlockingJob job);

  unsigned limit() const noexcept { return limit_; }
  std::chrono::milliseconds idle_exit() const noexcept { return idle_exit_; }
  unsigned live() const;
  unsigned idle() const;

  // The processors available to this process (its CPU affinity), none when unknown.
  static std::optional<unsigned> available_processors();
  // The worker limit for a processor count: clamped to 4..32, 4 when unknown.
  static unsigned limit_for(std::optional<unsigned> processors) noexcept;

 private:
  void worker_loop();

  // Every field is guarded by `lock`; `wake` wakes one waiting worker.
  struct State {
    std::mutex lock;
    std::deque<BlockingJob> queue;  // first in, first out
    unsigned live = 0;              // workers started and not yet exited
    unsigned idle = 0;              // workers waiting for work
    std::condition_variable wake;
  };

  mutable State state_;
  const unsigned limit_;
  ThreadStarter start_thread_;
  const std::chrono::milliseconds idle_exit_;
};

namespace blocking_pool {

// Hands the job to the process's pool (created on first use, never destroyed).
void submit(BlockingJob job);

// The pool has no shut-down operation: always false.
bool is_shut_down() noexcept;

}  // namespace blocking_pool

namespace detail {

// The job wrapper: runs the work once and delivers its result; a failure of the work delivers
// Panicked; destroyed without having run, it delivers NeverRan.
template <class R>
class ResultJob {
 public:
  using Deliver = zun::UniqueFunction<void(zun::Result<R, BlockingError>)>;

  template <class F>
  ResultJob(F&& work, Deliver deliver)
      : work_(std::forward<F>(work)), deliver_(std::move(deliver)) {}
  ResultJob(ResultJob&&) noexcept = default;
  ResultJob& operator=(ResultJob&&) = delete;
  ~ResultJob() {
    if (deliver_) {
      try {
        deliver_.call_once(zun::Err(BlockingError::NeverRan));
      } catch (...) {
        // A report that fails while the job is being destroyed has nowhere to go.
      }
    }
  }

  void operator()() {
    Deliver deliver = std::move(deliver_);
    std::optional<zun::Result<R, BlockingError>> result;
    try {
      if constexpr (std::is_void_v<R>) {
        work_.call_once();
        result.emplace(zun::Ok());
      } else {
        result.emplace(zun::Ok(work_.call_once()));
      }
    } catch (...) {
      result.emplace(zun::Err(BlockingError::Panicked));
    }
    if (deliver) deliver.call_once(std::move(*result));
  }

 private:
  zun::UniqueFunction<R()> work_;
  Deliver deliver_;
};

}  // namespace detail

// A job for the pool that runs `work` and hands its result, or the BlockingError that took its
// place, to `deliver` on the worker thread.
template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
BlockingJob blocking_job(
    F&& work,
    std::type_identity_t<zun::UniqueFunction<void(zun::Result<R, BlockingError>)>> deliver) {
  return BlockingJob(detail::ResultJob<R>(std::forward<F>(work), std::move(deliver)));
}

// A blocking job as a pollable for local tasks: its first poll hands the work to the pool, and
// it is ready with the work's result (or the BlockingError in its place) once a pool thread has
// delivered it; the delivery wakes the polling task. Destroying it early leaves the job to run;
// its result is then dropped.
//
//   auto job = zun_reactive::run_blocking([path] { return read_file(path); });
//   zun::Result<Bytes, BlockingError> read = co_await std::move(job);
template <class R>
class BlockingFuture {
 public:
  using Output = zun::Result<R, BlockingError>;

  explicit BlockingFuture(zun::UniqueFunction<R()> work) : work_(std::move(work)) {}

  std::optional<Output> poll(TaskContext& cx) {
    if (!reply_) {
      auto slot = zun::reply_slot<Output>();
      reply_.emplace(std::move(slot.second));
      blocking_pool::submit(
          blocking_job(std::move(work_), [sender = std::move(slot.first)](Output result) mutable {
            std::move(sender).send(std::move(result));
          }));
    }
    std::optional<zun::Result<Output, zun::ReplyDropped>> answer = reply_->poll(cx);
    if (!answer) return std::nullopt;
    // The job always reports; a sender lost without a report counts as a job that never ran.
    if (!answer->ok()) return Output(zun::Err(BlockingError::NeverRan));
    return std::move(*answer).value();
  }

 private:
  zun::UniqueFunction<R()> work_;
  std::optional<zun::ReplyReceiver<Output>> reply_;
};

template <class F, class R = std::invoke_result_t<std::decay_t<F>&>>
BlockingFuture<R> run_blocking(F&& work) {
  return BlockingFuture<R>(zun::UniqueFunction<R()>(std::forward<F>(work)));
}

// A cancellable blocking job as a pollable for local tasks: its first poll hands the work to the
// blocking pool (or, once the pool is shut down, runs it in place), and it is ready with the work's
// result once a pool thread delivered it. A job that never produced a result (it never ran, or it
// failed) is ready with `no_result`. Destroying the job before its work started cancels the work.
template <class R>
class CancellableJob {
 public:
  CancellableJob(zun::UniqueFunction<R()> work, R no_result)
      : work_(std::move(work)), no_result_(std::move(no_result)) {}
  CancellableJob(CancellableJob&&) noexcept = default;
  CancellableJob& operator=(CancellableJob&&) = delete;
  ~CancellableJob() {
    if (cancelled_) cancelled_->store(true);
  }

  std::optional<R> poll(TaskContext& cx) {
    if (!running_) {
      if (blocking_pool::is_shut_down()) return work_.call_once();
      running_.emplace(run_blocking(
          [cancelled = cancelled_, work = std::move(work_)]() mutable -> std::optional<R> {
            if (cancelled->load()) return std::nullopt;
            return work.call_once();
          }));
    }
    auto done = running_->poll(cx);
    if (!done) return std::nullopt;
    if (!done->ok() || !done->value()) return std::move(*no_result_);
    return std::move(*std::move(*done).value());
  }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  zun::UniqueFunction<R()> work_;
  std::optional<R> no_result_;
  std::optional<BlockingFuture<std::optional<R>>> running_;
};

}  // namespace zun_reactive
