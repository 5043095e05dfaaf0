/*
 * Checks the process-wide poster slots, which post_main, post_delayed and post_delayed_wake go
 * through, and the registry of delayed tasks behind them. A delayed post registers its closure and
 * gives the installed poster a Task to call when the timer fires. Calling a handle runs its own
 * task and the due tasks that the calling thread registered, in deadline order. The slot tests put
 * their steps in a child_ function that returns a bool and runs in a separate process, because an
 * installed poster stays. The registry tests call handles directly, and so decide for themselves
 * which timer comes early or late.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zun/testing.hpp>
#include <zun_reactive/poster.hpp>

#include "fresh_runtime.hpp"

namespace {

using namespace std::chrono_literals;
using zun_reactive::DelayedTaskHandle;
using zun_reactive::Task;
using zun_reactive::testing::in_fresh_runtime;

// Counts the destruction of the callable that holds it.
struct DropFlag {
  // The counter is shared with the tokens, so it can still be read after the closure holding a
  // token is gone.
  std::shared_ptr<std::atomic<int>> drops = std::make_shared<std::atomic<int>>(0);
  struct Token {
    std::shared_ptr<std::atomic<int>> drops;
    Token(std::shared_ptr<std::atomic<int>> d) : drops(std::move(d)) {}
    // A move leaves the source with a null pointer, so a token passed through several closures
    // still counts once, at its last holder. Declaring the move also removes the copy, which makes
    // closures that hold a token move-only.
    Token(Token&& o) noexcept = default;
    ~Token() {
      if (drops) ++*drops;
    }
  };
  Token token() const { return Token(drops); }
  int count() const { return drops->load(); }
};

// The poster slots are process-wide and set once, so the tests that need them empty, or that
// install into them, run in a child process of their own (a fresh run of this test binary).
class PosterSlots : public ::testing::Test {
 protected:
  // The threadsafe style starts the binary anew for the child, where a plain fork would hand it
  // whatever earlier tests had already installed in the parent.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Passes when the function answers true in the child.
#define EXPECT_IN_CHILD(fn) EXPECT_EXIT(std::_Exit(fn() ? 0 : 1), ::testing::ExitedWithCode(0), "")

bool child_PostingBeforeTheBackendStartedIsABrokenRule() {
  bool ok = !zun_reactive::main_poster_installed();
  // With ok on the left, the first failed step keeps the later ones from running.
  ok = ok && zun::testing::panic_text([] { zun_reactive::post_main([] {}); }) ==
                 "zun-reactive: no main poster installed (backend not started)";
  DropFlag dropped;
  bool ran = false;
  ok = ok && zun::testing::panic_text([&] {
               zun_reactive::post_delayed(5, [&, t = dropped.token()] { ran = true; });
             }) == "zun-reactive: no delayed poster installed (backend not started)";
  // The refused closure was destroyed without being run: a failed post does not leave it waiting
  // for a later backend.
  ok = ok && dropped.count() == 1 && !ran;
  // Nothing was registered: the next task gets the first id.
  ok = ok && zun_reactive::register_delayed_task(0, [] {}).id() == 0;
  return ok;
}

TEST_F(PosterSlots, PostingBeforeTheBackendStartedIsABrokenRule) {
  // Only the exit code comes back, 0 for true, so a failure here does not tell which step in the
  // child went wrong.
  EXPECT_IN_CHILD(child_PostingBeforeTheBackendStartedIsABrokenRule);
}

bool child_TheFirstInstalledPosterStaysAndASecondIsDropped() {
  std::vector<std::string> got;
  DropFlag second_dropped;
  zun_reactive::install_main_poster(std::make_shared<std::function<void(Task)>>([&](Task t) {
    got.push_back("first");
    t.call_once();
  }));
  // std::function needs a copyable callable and a Token is move-only, hence the shared_ptr around
  // it. The count reaches 1 when the rejected poster is destroyed.
  zun_reactive::install_main_poster(std::make_shared<std::function<void(Task)>>(
      [&, tok = std::make_shared<DropFlag::Token>(second_dropped.token())](Task) {
        got.push_back("second");
      }));
  bool ok = zun_reactive::main_poster_installed() && second_dropped.count() == 1;
  bool ran = false;
  zun_reactive::post_main([&] { ran = true; });
  ok = ok && ran && got == std::vector<std::string>{"first"};

  std::vector<std::uint32_t> delays;
  zun_reactive::install_delayed_poster(
      std::make_shared<std::function<zun_reactive::DelayedCancel(std::uint32_t, Task)>>(
          [&](std::uint32_t ms, Task t) -> zun_reactive::DelayedCancel {
            delays.push_back(ms);
            // The task runs before the poster has returned its cancel function, so post_delayed
            // has to cope with a closure that is already used up at that point.
            t.call_once();
            return {};
          }));
  zun_reactive::install_delayed_poster(
      std::make_shared<std::function<zun_reactive::DelayedCancel(std::uint32_t, Task)>>(
          [&](std::uint32_t, Task) -> zun_reactive::DelayedCancel {
            // A call to this second poster would leave 9999 in delays, which the comparison with
            // {0} below would catch.
            delays.push_back(9999);
            return {};
          }));
  int delayed_runs = 0;
  zun_reactive::post_delayed(0, [&] { ++delayed_runs; });
  ok = ok && delays == std::vector<std::uint32_t>{0} && delayed_runs == 1;
  return ok;
}

TEST_F(PosterSlots, TheFirstInstalledPosterStaysAndASecondIsDropped) {
  EXPECT_IN_CHILD(child_TheFirstInstalledPosterStaysAndASecondIsDropped);
}

bool child_ConcurrentInstallsHaveOneWinner() {
  std::atomic<int> winners_called{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      zun_reactive::install_main_poster(std::make_shared<std::function<void(Task)>>([&](Task t) {
        ++winners_called;
        t.call_once();
      }));
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  int ran = 0;
  zun_reactive::post_main([&] { ++ran; });
  // Which of the eight threads wins is left open. The first count shows that a single poster got
  // the task, the second that the task ran once.
  return winners_called == 1 && ran == 1;
}

TEST_F(PosterSlots, ConcurrentInstallsHaveOneWinner) {
  EXPECT_IN_CHILD(child_ConcurrentInstallsHaveOneWinner);
}

// Runs handles in a chosen order, as a backend with late or early timers would.
TEST(DelayedTasks, AHandleRunsTheDueTasksOfItsThreadInDeadlineOrder) {
  in_fresh_runtime([] {
    std::vector<std::string> order;
    DelayedTaskHandle h50 = zun_reactive::register_delayed_task(50, [&] { order.push_back("50"); });
    DelayedTaskHandle h10 = zun_reactive::register_delayed_task(10, [&] { order.push_back("10"); });
    // Nothing has slept, so by the clock neither task is due. A handle also counts everything up
    // to its own deadline as due, which brings in the 10 ms task, and the earlier deadline goes
    // first.
    h50();  // late delivery: the 50 ms handle fires first
    EXPECT_EQ(order, (std::vector<std::string>{"10", "50"}));
    h10();  // its task already ran: nothing
    EXPECT_EQ(order.size(), 2u);
  });
}

TEST(DelayedTasks, WithTimelyDeliveryEachHandleRunsItsOwnTask) {
  in_fresh_runtime([] {
    std::vector<std::string> order;
    DelayedTaskHandle far =
        zun_reactive::register_delayed_task(60'000, [&] { order.push_back("far"); });
    DelayedTaskHandle near =
        zun_reactive::register_delayed_task(0, [&] { order.push_back("near"); });
    // The far deadline is a minute beyond the limit of this handle, so that task is left alone.
    near();
    EXPECT_EQ(order, std::vector<std::string>{"near"});
    far();  // its own task runs although its deadline is still ahead
    EXPECT_EQ(order, (std::vector<std::string>{"near", "far"}));
  });
}

TEST(DelayedTasks, EqualDeadlinesRunInRegistrationOrder) {
  in_fresh_runtime([] {
    std::vector<int> order;
    // One shared time point makes the five deadlines identical, which separate calls with a delay
    // of 0 could not promise.
    auto at = std::chrono::steady_clock::now() - 1ms;
    std::vector<DelayedTaskHandle> handles;
    for (int i = 0; i < 5; ++i) {
      handles.push_back(
          zun_reactive::detail::register_delayed_task_at(at, [&order, i] { order.push_back(i); }));
    }
    // All five are already due, so handle 3 runs tasks 0 to 2 before its own and task 4 after it.
    handles[3]();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    // This calls handle 3 a second time too; a handle whose task is gone does nothing.
    for (auto& h : handles)
      h();
    EXPECT_EQ(order.size(), 5u);
  });
}

TEST(DelayedTasks, OnlyTheHandlesOwnTaskRunsAcrossThreads) {
  in_fresh_runtime([] {
    std::vector<std::string> order;
    std::mutex m;
    auto record = [&](std::string what) {
      std::lock_guard lock(m);
      order.push_back(std::move(what));
    };
    // The thread that registers these two has ended before either handle is called, so the tasks
    // have to be stored somewhere that outlives it.
    std::optional<DelayedTaskHandle> other_due, other_own;
    std::thread([&] {
      other_due = zun_reactive::register_delayed_task(0, [&] { record("other due"); });
      other_own = zun_reactive::register_delayed_task(60'000, [&] { record("other own"); });
    }).join();
    DelayedTaskHandle mine = zun_reactive::register_delayed_task(0, [&] { record("mine"); });
    // Due: its deadline is before the limit of the other handle, whose own is a minute ahead.
    (*other_own)();  // fired here: runs its own task and this thread's due one, not the other's
    EXPECT_EQ(order, (std::vector<std::string>{"mine", "other own"}));
    // This is a third thread, neither the registering one nor the test's: a handle's own task runs
    // on whichever thread calls it.
    std::thread([&] { (*other_due)(); }).join();
    EXPECT_EQ(order, (std::vector<std::string>{"mine", "other own", "other due"}));
    mine();
    EXPECT_EQ(order.size(), 3u);
  });
}

TEST(DelayedTasks, AFailingTaskPropagatesAndTheRestRunAtTheNextHandle) {
  in_fresh_runtime([] {
    std::vector<std::string> order;
    // The deadlines lie 10, 9 and 8 ms in the past, so the first handle called finds all three
    // due.
    auto at = std::chrono::steady_clock::now() - 10ms;
    using zun_reactive::detail::register_delayed_task_at;
    DelayedTaskHandle a = register_delayed_task_at(at, [&] { order.push_back("a"); });
    DelayedTaskHandle b = register_delayed_task_at(at + 1ms, [&] {
      order.push_back("b");
      zun::panic("b failed");
    });
    DelayedTaskHandle c = register_delayed_task_at(at + 2ms, [&] { order.push_back("c"); });
    EXPECT_PANIC(a(), "b failed");
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    c();  // the registry was released: it still works
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
    // b left the registry before it ran, so its failure does not put it back for another try.
    b();
    EXPECT_EQ(order.size(), 3u);
  });
}

TEST(DelayedTasks, ATaskRegisteredWhileTasksRunWaitsForItsOwnHandle) {
  in_fresh_runtime([] {
    std::vector<std::string> order;
    std::optional<DelayedTaskHandle> inner;
    DelayedTaskHandle outer = zun_reactive::register_delayed_task(0, [&] {
      order.push_back("outer");
      // What is due is settled when outer() is called. Otherwise a task that registers itself
      // again with a delay of 0 could keep a single call going without end.
      inner = zun_reactive::register_delayed_task(0, [&] { order.push_back("inner"); });
    });
    outer();
    EXPECT_EQ(order, std::vector<std::string>{"outer"});
    ASSERT_TRUE(inner);
    (*inner)();
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner"}));
  });
}

TEST(DelayedTasks, AHandleDestroyedUncalledLeavesItsTaskRegistered) {
  in_fresh_runtime([] {
    DropFlag dropped;
    bool ran = false;
    {
      Task posted =
          zun_reactive::register_delayed_task(0, [&, t = dropped.token()] { ran = true; });
    }
    // The closure belongs to the registry and the Task only refers to it, so dropping the Task
    // destroys nothing.
    EXPECT_EQ(dropped.count(), 0);
    // The next handle of this thread finds it due and runs it.
    zun_reactive::register_delayed_task(0, [] {})();
    EXPECT_TRUE(ran);
    EXPECT_EQ(dropped.count(), 1);
  });
}

TEST(DelayedTasks, HandlesCarryTheirDeadline) {
  auto before = std::chrono::steady_clock::now();
  DelayedTaskHandle h = zun_reactive::register_delayed_task(1500, [] {});
  auto after = std::chrono::steady_clock::now();
  // The clock is read on both sides of the registration, so the deadline must lie between the two
  // readings plus 1500 ms, however slow the machine is.
  EXPECT_GE(h.deadline(), before + 1500ms);
  EXPECT_LE(h.deadline(), after + 1500ms);
  EXPECT_LT(h.deadline_nanos(), 1'000'000'000u);
  // Running the empty task takes it out of the registry, so no later handle on this thread finds
  // it.
  h();
}

TEST(WakeState, FiringSetsTheFlagAndWakesTheLatestWakerOnce) {
  auto state = std::make_shared<zun_reactive::WakeState>();
  std::vector<std::string> woken;
  DropFlag first_dropped;
  state->set_waker([&, t = first_dropped.token()] { woken.push_back("first"); });
  state->set_waker([&] { woken.push_back("second"); });
  // Setting a new waker destroys the old one at once, without calling it.
  EXPECT_EQ(first_dropped.count(), 1);
  EXPECT_FALSE(state->fired());
  state->fire();
  EXPECT_TRUE(state->fired());
  EXPECT_EQ(woken, std::vector<std::string>{"second"});
  // The first fire used up the waker, so a repeated one has nothing to wake.
  state->fire();
  EXPECT_EQ(woken.size(), 1u);
}

bool child_ASleepsWakeIsADelayedTaskHoldingTheState() {
  std::vector<std::pair<std::uint32_t, Task>> posted;
  zun_reactive::install_delayed_poster(
      std::make_shared<std::function<zun_reactive::DelayedCancel(std::uint32_t, Task)>>(
          [&](std::uint32_t ms, Task t) -> zun_reactive::DelayedCancel {
            // The task is kept instead of run, so the state can be inspected between posting and
            // firing.
            posted.emplace_back(ms, std::move(t));
            return {};
          }));
  auto state = std::make_shared<zun_reactive::WakeState>();
  int woken = 0;
  state->set_waker([&] { ++woken; });
  zun_reactive::post_delayed_wake(16, state);
  // The two owners are the local state and the posted task, so a sleeper may drop its own
  // reference and the wake still has something to fire.
  bool ok =
      posted.size() == 1 && posted[0].first == 16 && state.use_count() == 2 && !state->fired();
  posted[0].second.call_once();
  // Back to one owner: the closure is released once it has run, even though the used Task still
  // sits in posted.
  ok = ok && state->fired() && woken == 1 && state.use_count() == 1;
  return ok;
}

TEST_F(PosterSlots, ASleepsWakeIsADelayedTaskHoldingTheState) {
  EXPECT_IN_CHILD(child_ASleepsWakeIsADelayedTaskHoldingTheState);
}

// A task taken back before it runs leaves the registry unrun and its backend timer is cancelled,
// once; one that ran, or was run early by another handle, has nothing left to take back.
bool child_AWithdrawnTaskLeavesTheRegistryAndItsTimer() {
  std::vector<Task> handles;
  std::vector<std::uint64_t> cancelled;
  std::uint64_t next = 0;
  zun_reactive::install_delayed_poster(
      std::make_shared<std::function<zun_reactive::DelayedCancel(std::uint32_t, Task)>>(
          [&](std::uint32_t, Task t) -> zun_reactive::DelayedCancel {
            handles.push_back(std::move(t));
            // Timers are numbered from 0 in posting order, matching their index in handles, so
            // cancelled shows which one was stopped.
            return [&, timer = next++] { cancelled.push_back(timer); };
          }));
  DropFlag dropped;
  std::vector<std::string> ran;
  const std::uint64_t withdrawn =
      zun_reactive::post_delayed(50, [&, t = dropped.token()] { ran.push_back("withdrawn"); });
  // Withdrawing destroys the closure and calls the cancel function of timer 0 before it returns.
  bool ok = zun_reactive::withdraw_delayed(withdrawn) && dropped.count() == 1 &&
            cancelled == std::vector<std::uint64_t>{0};
  ok = ok && !zun_reactive::withdraw_delayed(withdrawn) && cancelled.size() == 1;
  handles[0].call_once();  // a late timer finds nothing
  ok = ok && ran.empty();

  const std::uint64_t early = zun_reactive::post_delayed(0, [&] { ran.push_back("early"); });
  const std::uint64_t late = zun_reactive::post_delayed(0, [&] { ran.push_back("late"); });
  // Index 2 is late, since the withdrawn task took 0 and early took 1.
  handles[2].call_once();  // runs both: the first was due as well
  ok = ok && ran == std::vector<std::string>{"early", "late"};
  // cancelled keeps its single entry: timer 1 has not fired, but its task already ran, so
  // withdrawing early neither succeeds nor cancels that timer.
  ok = ok && !zun_reactive::withdraw_delayed(early) && !zun_reactive::withdraw_delayed(late) &&
       cancelled.size() == 1;
  return ok;
}

TEST_F(PosterSlots, AWithdrawnTaskLeavesTheRegistryAndItsTimer) {
  EXPECT_IN_CHILD(child_AWithdrawnTaskLeavesTheRegistryAndItsTimer);
}

}  // namespace
