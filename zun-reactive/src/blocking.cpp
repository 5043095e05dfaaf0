#include <algorithm>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sched.h>

#include <zun/log.hpp>
#include <zun/no_destructor.hpp>
#include <zun_process/ffi_guard.hpp>
#include <zun_reactive/blocking.hpp>

namespace zun_reactive {

namespace {

constexpr const char* kWorkerName = "zun-blocking";

bool start_named_thread(zun::UniqueFunction<void()> body) {
  try {
    std::thread t([body = std::move(body)]() mutable { body.call_once(); });
    // Named by the starter, which holds the pool's lock: the worker cannot take a job before.
    pthread_setname_np(t.native_handle(), kWorkerName);
    t.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// A job must not let a failure escape (the job wrapper reports it as Panicked); one that does
// anyway is contained here like at any other thread entry, and the worker carries on.
void run_contained(BlockingJob& job) noexcept {
  zun_process::ffi_guard([&] { job.call_once(); });
}

}  // namespace

std::string_view blocking_error_text(BlockingError error) noexcept {
  switch (error) {
    case BlockingError::Panicked:
      return "the blocking job panicked";
    case BlockingError::NeverRan:
      return "the blocking job never ran: no pool thread could start";
  }
  return "the blocking job panicked";
}

BlockingPool::BlockingPool(Options options)
    : limit_(limit_for(options.processors)),
      start_thread_(options.start_thread ? std::move(options.start_thread)
                                         : ThreadStarter(start_named_thread)),
      idle_exit_(options.idle_exit) {}

std::optional<unsigned> BlockingPool::available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  unsigned n = std::thread::hardware_concurrency();
  if (n > 0) return n;
  return std::nullopt;
}

unsigned BlockingPool::limit_for(std::optional<unsigned> processors) noexcept {
  if (!processors) return 4;
  return std::clamp(*processors, 4u, 32u);
}

unsigned BlockingPool::live() const {
  std::lock_guard lock(state_.lock);
  return state_.live;
}

unsigned BlockingPool::idle() const {
  std::lock_guard lock(state_.lock);
  return state_.idle;
}

void BlockingPool::submit(BlockingJob job) {
  BlockingJob unrun;
  {
    std::lock_guard lock(state_.lock);
    state_.queue.push_back(std::move(job));
    if (state_.queue.size() > state_.idle && state_.live < limit_) {
      if (start_thread_([this] { worker_loop(); })) {
        ++state_.live;
        state_.wake.notify_one();
      } else if (state_.live != 0) {
        state_.wake.notify_one();  // a live worker will take it
      } else {
        unrun = std::move(state_.queue.back());
        state_.queue.pop_back();
      }
    } else {
      state_.wake.notify_one();
    }
  }
  // Destroyed unrun only now: its "never ran" report may call back into the pool.
  unrun.reset();
}

void BlockingPool::worker_loop() {
  std::unique_lock lock(state_.lock);
  for (;;) {
    while (state_.queue.empty()) {
      ++state_.idle;
      std::cv_status woke = state_.wake.wait_for(lock, idle_exit_);
      --state_.idle;
      // A worker woken to an empty queue waits a full idle time again.
      if (woke == std::cv_status::timeout && state_.queue.empty()) {
        --state_.live;
        return;
      }
    }
    BlockingJob job = std::move(state_.queue.front());
    state_.queue.pop_front();
    lock.unlock();
    run_contained(job);
    lock.lock();
  }
}

namespace blocking_pool {

namespace {
BlockingPool& process_pool() {
  // Created once, thread-safely; never destroyed, since detached workers use it.
  static zun::NoDestructor<BlockingPool> pool(
      BlockingPool::Options{.processors = BlockingPool::available_processors()});
  return *pool;
}
}  // namespace

void submit(BlockingJob job) {
  process_pool().submit(std::move(job));
}

bool is_shut_down() noexcept {
  return false;
}

}  // namespace blocking_pool

}  // namespace zun_reactive
