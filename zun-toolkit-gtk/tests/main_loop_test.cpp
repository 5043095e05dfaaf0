// The GLib posters on a real main loop: the default main context, run by the test's thread.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <glib.h>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_spec/turn_reset.hpp>
#include <zun_toolkit_gtk/main_loop.hpp>

namespace {

using namespace std::chrono_literals;
using zun::log::Level;

// Counts how often the callable that holds a token was destroyed.
struct Drops {
  // The count lives on the heap and is shared with the tokens, so a callable destroyed after its
  // Drops still has a valid counter to add to.
  std::shared_ptr<std::atomic<int>> n = std::make_shared<std::atomic<int>>(0);
  struct Token {
    std::shared_ptr<std::atomic<int>> n;
    // A move empties the source's pointer, so the moved-from token's destructor adds nothing and
    // just the last holder counts. It also rules out copies, which would count one callable twice.
    Token(Token&& o) noexcept = default;
    explicit Token(std::shared_ptr<std::atomic<int>> c) : n(std::move(c)) {}
    ~Token() {
      if (n) ++*n;
    }
  };
  Token token() const { return Token(n); }
  int count() const { return n->load(); }
};

// Runs the default main context's loop until quit() or a 10 s guard.
class MainLoop {
 public:
  MainLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {}
  ~MainLoop() { g_main_loop_unref(loop_); }
  // Answers false when the guard fired.
  bool run() {
    // Cleared on entry, so a timeout in one run does not colour the answer of the next.
    timed_out_ = false;
    guint guard = g_timeout_add_seconds(
        10,
        [](gpointer self) -> gboolean {
          auto* me = static_cast<MainLoop*>(self);
          me->timed_out_ = true;
          g_main_loop_quit(me->loop_);
          // Returning G_SOURCE_REMOVE destroys the guard source, so run() must not remove it by id
          // again.
          return G_SOURCE_REMOVE;
        },
        this);
    g_main_loop_run(loop_);
    // Without this the guard would stay on the shared default context and later fire with a
    // pointer to a MainLoop that is gone.
    if (!timed_out_) g_source_remove(guard);
    return !timed_out_;
  }
  // Has an effect while the loop runs; a quit before g_main_loop_run is lost, so the tests call it
  // from tasks the loop dispatches.
  void quit() { g_main_loop_quit(loop_); }

 private:
  GMainLoop* loop_;
  bool timed_out_ = false;
};

class Posters : public ::testing::Test {
 protected:
  // Once per suite is enough, as the posters stay installed for the tests that follow.
  static void SetUpTestSuite() { zun_toolkit_gtk::install_posters(); }
};

TEST_F(Posters, TasksPostedFromOtherThreadsRunOnTheLoopThreadInPostingOrder) {
  ASSERT_TRUE(zun_reactive::main_poster_installed());
  MainLoop loop;
  std::vector<int> order;
  std::vector<std::thread::id> ran_on;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      // The counter is captured by value because the posting thread moves on before the task runs;
      // the other captures refer to locals of the test body.
      zun_reactive::post_main([&, i] {
        // The vectors need no lock: tasks are expected to run on the loop's thread alone, which
        // the thread id comparison below checks.
        order.push_back(i);
        ran_on.push_back(std::this_thread::get_id());
        // Quitting from the last task posted means an overtaken task would be missing or misplaced
        // in the recorded order.
        if (i == 49) loop.quit();
      });
    }
  });
  ASSERT_TRUE(loop.run());
  poster.join();
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i)
    expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(50, std::this_thread::get_id()));
}

TEST_F(Posters, ATaskThatFindsATreeCallInProgressWaitsForItsEnd) {
  zun_core::tree::ThreadState& ts = zun_core::tree::thread_state();
  bool ran = false;
  {
    auto held = ts.tree.write();  // as a tree call does
    zun_reactive::post_main([&] { ran = true; });
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    // Each pass lets the loop dispatch the posted task, which finds the tree held and moves to the
    // deferred queue; its arrival there ends the wait.
    while (ts.deferred.read()->empty() && g_get_monotonic_time() < deadline)
      g_main_context_iteration(nullptr, TRUE);
    // One queued entry and an unset flag show the task was put off rather than run or lost. The
    // end of this block releases the write access before the queue is run.
    EXPECT_EQ(ts.deferred.read()->size(), 1u);
    EXPECT_FALSE(ran);
  }
  zun_core::tree::run_deferred();  // what the end of the tree call runs
  EXPECT_TRUE(ran);
}

TEST_F(Posters, DelayedTasksRunAfterTheirDelayInDeadlineOrder) {
  MainLoop loop;
  std::vector<std::pair<std::string, std::chrono::steady_clock::duration>> ran;
  // Taken before either post, so the measured times cannot come out shorter than the delays.
  auto start = std::chrono::steady_clock::now();
  // The longer delay is posted first, so posting order and deadline order disagree; being the last
  // due, it also ends the loop.
  zun_reactive::post_delayed(50, [&] {
    ran.emplace_back("50", std::chrono::steady_clock::now() - start);
    loop.quit();
  });
  zun_reactive::post_delayed(
      10, [&] { ran.emplace_back("10", std::chrono::steady_clock::now() - start); });
  ASSERT_TRUE(loop.run());
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[0].first, "10");
  EXPECT_EQ(ran[1].first, "50");
  EXPECT_GE(ran[0].second, 10ms);
  EXPECT_GE(ran[1].second, 50ms);
}

TEST_F(Posters, SourcesUseTheDefaultPriorityAndRunTheirCallableOnce) {
  MainLoop loop;
  Drops drops;
  int runs = 0;
  guint id = zun_toolkit_gtk::idle_once([&, t = drops.token()] {
    ++runs;
    loop.quit();
  });
  GSource* source = g_main_context_find_source_by_id(nullptr, id);
  ASSERT_NE(source, nullptr);
  // g_idle_add would use G_PRIORITY_DEFAULT_IDLE, so this fails if the source is made with GLib's
  // usual idle priority.
  EXPECT_EQ(g_source_get_priority(source), G_PRIORITY_DEFAULT);
  // A minute is far longer than the test takes, so the timer is still there to look up; removing
  // it keeps it from later tests.
  guint timer = zun_toolkit_gtk::timeout_add(60'000, [] {});
  GSource* timer_source = g_main_context_find_source_by_id(nullptr, timer);
  ASSERT_NE(timer_source, nullptr);
  EXPECT_EQ(g_source_get_priority(timer_source), G_PRIORITY_DEFAULT);
  g_source_remove(timer);

  ASSERT_TRUE(loop.run());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(drops.count(), 1) << "the callable is destroyed after it ran";
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, id), nullptr) << "the source is gone";
}

TEST_F(Posters, ASourceRemovedBeforeItRanDropsItsCallableUnrun) {
  Drops idle_drops, timer_drops;
  bool ran = false;
  guint idle = zun_toolkit_gtk::idle_once([&, t = idle_drops.token()] { ran = true; });
  guint timer = zun_toolkit_gtk::timeout_add(5, [&, t = timer_drops.token()] { ran = true; });
  EXPECT_EQ(idle_drops.count(), 0);
  g_source_remove(idle);
  g_source_remove(timer);
  // The callable is destroyed within g_source_remove itself, before any loop has run.
  EXPECT_EQ(idle_drops.count(), 1);
  EXPECT_EQ(timer_drops.count(), 1);
  MainLoop loop;
  // At 30 ms this fires well after the 5 ms timer would have, so a source that survived its
  // removal would have set the flag.
  zun_toolkit_gtk::timeout_add(30, [&] { loop.quit(); });
  ASSERT_TRUE(loop.run());
  EXPECT_FALSE(ran);
}

// A delayed task taken back before it ran takes its timeout source off the loop at once.
TEST_F(Posters, AWithdrawnDelayedTaskLeavesTheLoop) {
  Drops drops;
  bool ran = false;
  // A placeholder that yields a known source id. A context numbers its sources upwards, so if this
  // one gets 7, the delayed task's source is 8; post_delayed returns a task number, not that id.
  const guint before = g_timeout_add(
      60'000, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
  const std::uint64_t task = zun_reactive::post_delayed(5, [&, t = drops.token()] { ran = true; });
  // The delayed task's source is the next one made after `before`.
  ASSERT_NE(g_main_context_find_source_by_id(nullptr, before + 1), nullptr);
  EXPECT_TRUE(zun_reactive::withdraw_delayed(task));
  EXPECT_EQ(drops.count(), 1);
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, before + 1), nullptr);
  g_source_remove(before);
  MainLoop loop;
  zun_toolkit_gtk::timeout_add(30, [&] { loop.quit(); });
  ASSERT_TRUE(loop.run());
  EXPECT_FALSE(ran);
}

TEST_F(Posters, AFailingTaskIsContainedAndTheLoopGoesOn) {
  // Static storage lets the hook use the counter without capturing, and keeps its value across
  // repeats in one process, hence the comparison with the value before.
  static int resets = 0;
  zun_spec::install_turn_reset_hook([] { ++resets; });
  int before = resets;
  zun::log::Capture cap;
  MainLoop loop;
  bool next_ran = false;
  // Posted ahead of the quitting task, so the loop has to survive the panic to reach the second
  // one.
  zun_reactive::post_main([] { zun::panic("zun-reactive: read of disposed Signal"); });
  zun_reactive::post_main([&] {
    next_ran = true;
    loop.quit();
  });
  ASSERT_TRUE(loop.run());
  EXPECT_TRUE(next_ran);
  EXPECT_EQ(cap.messages(Level::Error, "zun_process::ffi_guard"),
            std::vector<std::string>{
                "panic contained at an FFI boundary: zun-reactive: read of disposed Signal"});
  EXPECT_EQ(resets, before + 1) << "the turn-reset hook ran once";
}

}  // namespace
