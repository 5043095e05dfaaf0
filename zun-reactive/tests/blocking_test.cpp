/*
 * Tests the blocking pool with real threads: its worker limit, queue order, idle exit, thread
 * names and the handling of failed jobs and failed thread starts. Gate keeps workers busy so that
 * a test can fill a pool to a known level, and Results collects what the sinks report as text.
 * Since workers run at their own pace, tests wait with wait_until for a count to be reached before
 * they check the rest. State touched by both sides is atomic or under a mutex.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_reactive/blocking.hpp>

namespace {

using namespace std::chrono_literals;
using zun_reactive::BlockingError;
using zun_reactive::BlockingPool;

// Tries pred at least once, then every 2 ms until it holds or the timeout has passed. It runs on
// the test's thread while workers change what it reads, so pred must lock or use atomics.
template <class P>
bool wait_until(P pred, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Pools made by tests are never destroyed: their detached workers may still be leaving.
BlockingPool& leaked_pool(BlockingPool::Options options) {
  return *new BlockingPool(std::move(options));
}

// Jobs that hold a worker until released, counting how many run at once. The counts live in a
// shared record that the jobs keep alive: a released worker may still be leaving a job when the
// test that made the gate has returned.
class Gate {
 public:
  zun_reactive::BlockingJob job() {
    // Captures the shared record and not the Gate, so a job can outlive the Gate that made it.
    return [s = state_] {
      std::unique_lock lock(s->m);
      ++s->running;
      s->most = std::max(s->most, s->running);
      // Waiting gives up the mutex, which is what lets several jobs be inside at once and be
      // counted in running.
      s->cv.wait(lock, [&] { return s->open; });
      --s->running;
    };
  }
  int now_running() {
    std::lock_guard lock(state_->m);
    return state_->running;
  }
  int most() {
    std::lock_guard lock(state_->m);
    return state_->most;
  }
  // The gate never closes again: jobs that start after this pass straight through.
  void release() {
    std::lock_guard lock(state_->m);
    state_->open = true;
    state_->cv.notify_all();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int running = 0;
    int most = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Gives an empty name when the file cannot be opened, for example because the thread has just
// ended.
std::string thread_comm(const std::filesystem::path& task_dir) {
  std::ifstream in(task_dir / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Counts across the whole process, including workers that earlier tests left behind, so callers
// can rely on a lower bound but not on an exact number.
int live_workers_named_blocking() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    if (thread_comm(e.path()) == "zun-blocking") ++n;
  }
  return n;
}

TEST(BlockingPool, WorkerLimitIsTheProcessorCountClampedTo4Through32) {
  struct Case {
    std::optional<unsigned> processors;
    unsigned limit;
  } cases[] = {{std::nullopt, 4}, {1, 4}, {2, 4}, {4, 4}, {15, 15}, {32, 32}, {64, 32}};
  for (const Case& c : cases) {
    EXPECT_EQ(BlockingPool::limit_for(c.processors), c.limit)
        << (c.processors ? std::to_string(*c.processors) : "unknown");
  }
  // An unknown count becomes 0 here and fails the check.
  EXPECT_GE(BlockingPool::available_processors().value_or(0), 1u);
}

TEST(BlockingPool, RunsUpToItsLimitAtOnceAndQueuesTheRest) {
  struct Case {
    unsigned processors;
    int submitted;
    int at_once;
  } cases[] = {{2, 7, 4}, {64, 40, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processors);
    BlockingPool& pool = leaked_pool({.processors = c.processors, .idle_exit = 200ms});
    Gate gate;
    std::atomic<int> done{0};
    for (int i = 0; i < c.submitted; ++i) {
      pool.submit([&, job = gate.job()]() mutable {
        job.call_once();
        // Counting comes last, since the test may return and take its locals with it once the
        // count is full.
        ++done;
      });
    }
    ASSERT_TRUE(wait_until([&] { return gate.now_running() == c.at_once; }));
    // Workers are counted as they are started, so no more can be on their way.
    EXPECT_EQ(pool.live(), static_cast<unsigned>(c.at_once));
    gate.release();
    ASSERT_TRUE(wait_until([&] { return done == c.submitted; }));
    // Checked again after the release, because the queued jobs have run by then and must not have
    // raised the peak.
    EXPECT_EQ(gate.most(), c.at_once);
  }
}

TEST(BlockingPool, QueuedJobsStartInSubmissionOrder) {
  BlockingPool& pool = leaked_pool({.processors = 2, .idle_exit = 200ms});
  // Two gates, so that one worker can be freed while the other three stay held.
  Gate first, rest;
  for (int i = 0; i < 4; ++i)
    pool.submit(i == 0 ? first.job() : rest.job());
  ASSERT_TRUE(wait_until([&] { return first.now_running() + rest.now_running() == 4; }));
  std::mutex m;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    pool.submit([&, i] {
      std::lock_guard lock(m);
      order.push_back(i);
    });
  }
  first.release();  // one worker frees up and works through the queue alone
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(m);
    return order.size() == 5;
  }));
  // With a single worker taking jobs, the order of the pushes is the order of the queue. Several
  // free workers could race for the mutex and mix it up.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  rest.release();
}

TEST(BlockingPool, IdleWorkersLeaveAndTheNextJobStartsANewOne) {
  BlockingPool& pool = leaked_pool({.processors = 4, .idle_exit = 100ms});
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i)
    pool.submit([&] { ++ran; });
  ASSERT_TRUE(wait_until([&] { return ran == 3; }));
  // The workers should leave after 100 ms idle; the 2 s bound leaves room for a slow machine.
  ASSERT_TRUE(wait_until([&] { return pool.live() == 0; }, 2s));
  EXPECT_EQ(pool.idle(), 0u);
  pool.submit([&] { ++ran; });
  // Holds right after submit, without waiting, because a worker is counted when it is started and
  // not when it begins to run.
  EXPECT_EQ(pool.live(), 1u);
  ASSERT_TRUE(wait_until([&] { return ran == 4; }));
}

TEST(BlockingPool, WorkersAreNamedAndLeaveAfterTheIdleTime) {
  // The process's pool and a pool of the same real threads with a short idle time.
  BlockingPool& pool = leaked_pool({.processors = 4, .idle_exit = 100ms});
  std::mutex m;
  std::vector<std::string> names;
  std::atomic<int> done{0};
  auto job = [&] {
    // The kernel's thread id is what names the directories under /proc/self/task.
    auto tid = static_cast<long>(syscall(SYS_gettid));
    std::string name = thread_comm("/proc/self/task/" + std::to_string(tid));
    {
      std::lock_guard lock(m);
      names.push_back(name);
    }
    ++done;  // last: the test may return once it sees all of them
  };
  for (int i = 0; i < 3; ++i)
    zun_reactive::blocking_pool::submit(job);
  pool.submit(job);
  ASSERT_TRUE(wait_until([&] { return done == 4; }));
  // All four names are equal, so it does not matter which pool's worker reported first.
  EXPECT_EQ(names, (std::vector<std::string>(4, "zun-blocking")));
  EXPECT_GE(live_workers_named_blocking(), 1);
  EXPECT_TRUE(wait_until([&] { return pool.live() == 0; }));
  EXPECT_FALSE(zun_reactive::blocking_pool::is_shut_down());
}

TEST(BlockingPool, WorkersWaitTwoSecondsForWorkByDefault) {
  EXPECT_EQ(BlockingPool::Options{}.idle_exit, 2000ms);
  BlockingPool unused({.processors = 2});  // starts no thread until a job comes
  EXPECT_EQ(unused.idle_exit(), 2000ms);
}

// Results as a waiting caller sees them. The record is shared with the sinks, which a worker may
// still be leaving when the test has seen the result and returned.
class Results {
 public:
  // Turns a result into text: a void success gives "ok", a value of 42 gives "ok 42", and a
  // failure gives its error text.
  template <class R>
  zun::UniqueFunction<void(zun::Result<R, BlockingError>)> sink() {
    return [s = state_](zun::Result<R, BlockingError> r) {
      std::string text;
      if (r.ok()) {
        if constexpr (std::is_void_v<R>) {
          text = "ok";
        } else {
          text = "ok " + std::to_string(r.value());
        }
      } else {
        text = std::string(zun_reactive::blocking_error_text(r.error()));
      }
      std::lock_guard lock(s->m);
      s->got.push_back(text);
    };
  }
  std::size_t size() {
    std::lock_guard lock(state_->m);
    return state_->got.size();
  }
  std::vector<std::string> got() {
    std::lock_guard lock(state_->m);
    return state_->got;
  }

 private:
  struct State {
    std::mutex m;
    std::vector<std::string> got;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(BlockingJobs, AFailingJobReportsPanickedAndLaterJobsStillRun) {
  BlockingPool& pool = leaked_pool({.processors = 2, .idle_exit = 200ms});
  Results results;
  pool.submit(
      zun_reactive::blocking_job([]() -> int { zun::panic("disk on fire"); }, results.sink<int>()));
  // Waiting here before submitting more fixes the failure as entry 0.
  ASSERT_TRUE(wait_until([&] { return results.size() == 1; }));
  pool.submit(zun_reactive::blocking_job([] { return 42; }, results.sink<int>()));
  pool.submit(zun_reactive::blocking_job([] {}, results.sink<void>()));
  ASSERT_TRUE(wait_until([&] { return results.size() == 3; }));
  std::vector<std::string> got = results.got();
  EXPECT_EQ(got[0], "the blocking job panicked");
  // The two later jobs may finish in either order, so just the entries after the first are sorted;
  // "ok" sorts before "ok 42".
  std::sort(got.begin() + 1, got.end());
  EXPECT_EQ(got[1], "ok");
  EXPECT_EQ(got[2], "ok 42");
}

TEST(BlockingJobs, ARawJobThatLetsAFailureEscapeDoesNotStopTheWorker) {
  BlockingPool& pool = leaked_pool({.processors = 2, .idle_exit = 200ms});
  std::atomic<int> ran{0};
  // Submitted without blocking_job, so no sink receives the failure and the pool has to catch it.
  // An exception leaving a thread's function would end the process.
  pool.submit([] { throw std::runtime_error("escaped"); });
  pool.submit([&] { ++ran; });
  ASSERT_TRUE(wait_until([&] { return ran == 1; }));
}

TEST(BlockingJobs, WithNoThreadAtAllTheJobNeverRuns) {
  BlockingPool& pool = leaked_pool(
      {.processors = 2, .start_thread = [](zun::UniqueFunction<void()>) { return false; }});
  Results results;
  bool ran = false;
  // The report arrives before submit returns, and may itself submit to the pool again.
  pool.submit(zun_reactive::blocking_job([&] { ran = true; },
                                         [&](auto r) {
                                           results.sink<void>()(std::move(r));
                                           // The outer result is recorded before this nested
                                           // submit, whose own report adds the second of the two
                                           // expected texts.
                                           pool.submit(zun_reactive::blocking_job(
                                               [] {}, results.sink<void>()));
                                         }));
  EXPECT_FALSE(ran);
  EXPECT_EQ(results.got(), (std::vector<std::string>(
                               2, "the blocking job never ran: no pool thread could start")));
  EXPECT_EQ(pool.live(), 0u);
}

TEST(BlockingJobs, AFailedThreadStartWaitsForALiveWorker) {
  std::atomic<int> starts{0};
  BlockingPool& pool = leaked_pool(
      {.processors = 2,
       .start_thread =
           [&](zun::UniqueFunction<void()> body) {
             // The first call sees 0 and starts a real thread; later calls are refused.
             if (starts++ > 0) return false;
             std::thread([body = std::move(body)]() mutable { body.call_once(); }).detach();
             return true;
           },
       .idle_exit = 200ms});
  Gate gate;
  Results results;
  pool.submit(gate.job());
  ASSERT_TRUE(wait_until([&] { return gate.now_running() == 1; }));
  pool.submit(zun_reactive::blocking_job([] { return 7; }, results.sink<int>()));
  // The second submit did try to start a thread. With one worker still alive, the refusal leaves
  // the job queued and nothing is reported yet.
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(results.size(), 0u);
  gate.release();
  ASSERT_TRUE(wait_until([&] { return results.size() == 1; }));
  // The first worker, once released, took the queued job.
  EXPECT_EQ(results.got()[0], "ok 7");
  // Reaching 0 also shows that the refused start was not left in the count.
  EXPECT_TRUE(wait_until([&] { return pool.live() == 0; }, 2s));
}

}  // namespace
