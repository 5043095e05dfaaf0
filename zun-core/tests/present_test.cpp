#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <zun/log.hpp>
#include <zun/scoped_env.hpp>
#include <zun/testing.hpp>
#include <zun_core/event_pump.hpp>
#include <zun_core/lifecycle.hpp>
#include <zun_core/present.hpp>
#include <zun_core/testing/posters.hpp>
#include <zun_core/testing/tree_harness.hpp>
#include <zun_core/thread_state.hpp>
#include <zun_core/windows.hpp>
#include <zun_reactive/sleep.hpp>
#include <zun_reactive/task.hpp>

namespace zun_core::present {
namespace {

using testing::on_fresh_thread;
using testing::TreeHarness;
using zun_reactive::Poll;
using zun_reactive::TaskContext;
using Texts = std::vector<std::string>;

// A future that logs its polls and its drop hook and is ready after a number of polls; it may
// act on its own task while it is polled.
struct Probe {
  Texts* log = nullptr;
  std::string name;
  int ready_after = 1000;
  bool throw_on_drop = false;
  bool throw_on_poll = false;
  bool wake_self_inline = false;  // asks for its own poll from inside the poll
};

class ProbeFuture final : public zun_reactive::LocalFuture {
 public:
  explicit ProbeFuture(Probe p) : p_(std::move(p)) {}
  ~ProbeFuture() override {
    if (p_.log) p_.log->push_back("destroyed " + p_.name);
  }
  Poll poll(TaskContext& cx) override {
    ++polls_;
    if (p_.log) p_.log->push_back("poll " + p_.name);
    if (p_.throw_on_poll) throw std::runtime_error("poll failed");
    if (p_.wake_self_inline) poll_task(cx.waker.task_id());
    return polls_ >= p_.ready_after ? Poll::kReady : Poll::kPending;
  }
  void on_drop() override {
    if (p_.log) p_.log->push_back("drop " + p_.name);
    if (p_.throw_on_drop) throw std::runtime_error("drop failed");
  }

 private:
  Probe p_;
  int polls_ = 0;
};

std::unique_ptr<zun_reactive::LocalFuture> probe(Probe p) {
  return std::make_unique<ProbeFuture>(std::move(p));
}

TEST(LocalTasks, IdsCountFromOneAndAFinishedTaskIsGoneWhenSpawnReturns) {
  on_fresh_thread([] {
    Texts log;
    EXPECT_EQ(spawn_local(probe({&log, "a", 1})), 1u);
    EXPECT_TRUE(is_finished(1));
    EXPECT_EQ(log, (Texts{"poll a", "drop a", "destroyed a"}));
    EXPECT_EQ(spawn_local(probe({&log, "b"})), 2u);
    EXPECT_FALSE(is_finished(2));
    EXPECT_TRUE(task_exists(2));
    cancel_task(2);  // before the log goes
    EXPECT_EQ(log.back(), "destroyed b");
  });
}

TEST(LocalTasks, TheRepollListAndTheTaskTable) {
  on_fresh_thread([] {
    tree::ThreadState& ts = tree::thread_state();
    ts.tasks.repoll.write()->assign({4, 9, 4});
    EXPECT_TRUE(take_repoll(4));  // both occurrences go at once
    EXPECT_FALSE(take_repoll(4));
    EXPECT_EQ(*ts.tasks.repoll.read(), std::vector<std::uint64_t>{9});

    Texts log;
    const std::uint64_t id = spawn_local(probe({&log, "t"}));
    std::unique_ptr<zun_reactive::LocalFuture> taken = take_task(id);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(task_exists(id));  // being polled: the entry stays, empty
    EXPECT_FALSE(take_task(id));
    poll_task(id);  // noted for the poller further up
    EXPECT_TRUE(take_repoll(id));
    cancel_task(id);
    restore_task(id, std::move(taken));  // the entry is gone: the future is destroyed
    EXPECT_EQ(log.back(), "destroyed t");
    EXPECT_TRUE(is_finished(id));
  });
}

TEST(LocalTasks, ATaskThatAlwaysWakesItselfYieldsAfter64InlineRepolls) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    Texts log;
    const std::uint64_t id = spawn_local(probe({&log, "busy", 1000, false, false, true}));
    EXPECT_EQ(log.size(), 65u);  // the first poll and 64 re-polls
    EXPECT_FALSE(is_finished(id));
    EXPECT_FALSE(take_repoll(id));
    EXPECT_EQ(testing::posted_count(), 1u);  // one poll waits for the next turn
    cancel_task(id);
    EXPECT_EQ(testing::run_posted(), 1u);  // the posted poll finds nothing
    EXPECT_EQ(log.back(), "destroyed busy");
  });
}

TEST(LocalTasks, AFailingPollRemovesTheTaskAndPropagates) {
  on_fresh_thread([] {
    Texts log;
    EXPECT_THROW(spawn_local(probe({&log, "f", 1000, false, true})), std::runtime_error);
    EXPECT_TRUE(is_finished(1));
    EXPECT_FALSE(task_exists(1));
    EXPECT_EQ(log, (Texts{"poll f", "destroyed f"}));
  });
}

TEST(LocalTasks, TheShutdownDrainDropsEveryTaskAndContainsFailingDrops) {
  on_fresh_thread([] {
    Texts log;
    spawn_local(probe({&log, "1"}));
    spawn_local(probe({&log, "2", 1000, true}));
    spawn_local(probe({&log, "3"}));
    log.clear();
    {
      zun::log::Capture capture;
      lifecycle::emit_phase(lifecycle::LifecyclePhase::WillTerminate);
      ASSERT_EQ(capture.records().size(), 1u);
      EXPECT_EQ(capture.records()[0].target, "zun_core::present");
      EXPECT_EQ(capture.records()[0].message,
                "an async task panicked during shutdown; continuing task cleanup");
    }
    EXPECT_EQ(log,
              (Texts{"drop 1", "destroyed 1", "drop 2", "destroyed 2", "drop 3", "destroyed 3"}));
    EXPECT_TRUE(is_finished(1) && is_finished(2) && is_finished(3));

    // Afterwards nothing is spawned or polled; a second drain does nothing.
    log.clear();
    EXPECT_EQ(spawn_local(probe({&log, "late"})), 0u);
    EXPECT_EQ(log, (Texts{"drop late", "destroyed late"}));
    shutdown_tasks();
    EXPECT_EQ(tree::thread_state().tasks.next_task_id, 4u);
  });
}

TEST(LocalTasks, WakingBeforeTheBackendStartedIsABrokenRule) {
  // The poster slots are process-wide: the check runs in a fresh run of this binary.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool ok = !zun_reactive::main_poster_installed() &&
                        zun::testing::panic_text([] { task_waker(1).wake(); }) ==
                            "zun-reactive: no main poster installed (backend not started)";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- coroutine tasks on the executor ---

zun::Task<void> sleeps_then_logs(std::uint32_t ms, std::shared_ptr<Texts> log) {
  log->push_back("before");
  co_await zun_reactive::SleepFuture(ms);
  log->push_back("after");
}

TEST(SleepFuture, StartsOnItsFirstPollAndCompletesOnALaterTurn) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    zun_reactive::SleepFuture sleep(0);
    EXPECT_FALSE(sleep.posted());
    EXPECT_TRUE(testing::delayed_pending().empty());  // nothing until polled

    auto log = std::make_shared<Texts>();
    const std::uint64_t id = spawn_local(sleeps_then_logs(0, log));
    EXPECT_EQ(*log, Texts{"before"});  // pending on its first poll, even with no delay
    EXPECT_EQ(testing::delayed_pending(), std::vector<std::uint32_t>{0});
    poll_task(id);  // later polls only replace the waker
    EXPECT_EQ(testing::delayed_pending().size(), 1u);

    EXPECT_EQ(testing::run_delayed(), 1u);  // fires and wakes: a poll is posted
    EXPECT_EQ(*log, Texts{"before"});
    EXPECT_EQ(testing::run_posted(), 1u);
    EXPECT_EQ(*log, (Texts{"before", "after"}));
    EXPECT_TRUE(is_finished(id));
  });
}

// A sleep dropped before it fired (its task cancelled, a race it lost) takes its timer with it;
// one that fired has none left.
TEST(SleepFuture, DroppedBeforeItFiresItTakesItsTimerAlong) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    auto log = std::make_shared<Texts>();
    const std::uint64_t id = spawn_local(sleeps_then_logs(15000, log));
    const std::uint64_t other = spawn_local(sleeps_then_logs(20, log));
    EXPECT_EQ(testing::delayed_pending(), (std::vector<std::uint32_t>{15000, 20}));
    cancel_task(id);
    EXPECT_EQ(testing::delayed_pending(), std::vector<std::uint32_t>{20});
    EXPECT_EQ(testing::run_delayed(), 1u);
    EXPECT_EQ(testing::run_posted(), 1u);
    EXPECT_TRUE(is_finished(other));
    EXPECT_EQ(*log, (Texts{"before", "before", "after"}));

    zun_reactive::SleepFuture unpolled(10);  // never started: nothing to take back
    zun_reactive::SleepFuture moved(std::move(unpolled));
    EXPECT_TRUE(testing::delayed_pending().empty());
  });
}

zun::Task<void> awaits_answer(PresentSpec spec, std::shared_ptr<std::optional<Answer>> out) {
  Answer answer = co_await present(std::move(spec));
  *out = std::move(answer);
}

PresentSpec alert(std::string title) {
  return PresentSpec{Alert{std::move(title), "message", {}}};
}

TEST(Presentations, ScriptedOnesWaitForTheirAnswerWithoutATree) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    TreeHarness h;
    h.install();
    ASSERT_TRUE(set_dialog_mode(DialogAnswerMode::kScripted).ok());
    auto first = std::make_shared<std::optional<Answer>>();
    auto second = std::make_shared<std::optional<Answer>>();
    const std::uint64_t task = spawn_local(awaits_answer(alert("one"), first));
    spawn_local(awaits_answer(alert("two"), second));
    EXPECT_TRUE(h.backend->texts("prompt_text").empty());  // nothing shown

    std::optional<std::pair<std::uint64_t, PresentSpec>> oldest = oldest_pending();
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->first, 1u);
    EXPECT_EQ(oldest->second, alert("one"));
    EXPECT_EQ(shown_natively(1), Shown::kByScript);
    EXPECT_EQ(set_dialog_mode(DialogAnswerMode::kNative).error(), kModeChangeWhilePending);
    EXPECT_TRUE(set_dialog_mode(DialogAnswerMode::kScripted).ok());  // no change: fine

    EXPECT_TRUE(respond(1, Button{0}));
    EXPECT_FALSE(respond(1, Dismissed{}));  // a second answer is dropped
    EXPECT_EQ(shown_natively(1), Shown::kNotPending);
    EXPECT_FALSE(first->has_value());  // the task is woken through the poster
    testing::run_posted();
    EXPECT_EQ(*first, std::optional<Answer>(Button{0}));
    EXPECT_TRUE(is_finished(task));
    EXPECT_EQ(oldest_pending()->first, 2u);
    EXPECT_TRUE(h.backend->texts("cancel_request").empty());
  });
}

TEST(Presentations, NativeOnesGoThroughTheTreeAndAreWithdrawnWhenAnsweredElsewhere) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    TreeHarness h;
    h.install();
    ASSERT_TRUE(set_dialog_mode(DialogAnswerMode::kNative).ok());
    auto by_backend = std::make_shared<std::optional<Answer>>();
    auto by_script = std::make_shared<std::optional<Answer>>();
    spawn_local(awaits_answer(PresentSpec{OpenFileChooser{"Open", {{"Text", {"*.txt"}}}, true}},
                              by_backend));
    spawn_local(awaits_answer(alert("Quit?"), by_script));
    EXPECT_EQ(h.backend->texts("prompt_text"),
              (Texts{"prompt_text(1, Open)", "prompt_text(2, Quit?)"}));
    ASSERT_EQ(h.backend->prompts.size(), 2u);
    EXPECT_EQ(h.backend->prompts[0]->spec,
              (PresentSpec{OpenFileChooser{"Open", {{"Text", {"*.txt"}}}, true}}));
    EXPECT_EQ(shown_natively(1), Shown::kNatively);

    // The backend's own answer arrives as an event: its dialog has closed itself.
    tree::post_event(kNoTarget, PresentationAnswer{1, std::vector<std::string>{"/tmp/a.txt"}});
    testing::run_posted();
    EXPECT_EQ(*by_backend, std::optional<Answer>(std::vector<std::string>{"/tmp/a.txt"}));
    EXPECT_TRUE(h.backend->texts("cancel_request").empty());

    // Answered by a script, the native dialog is withdrawn.
    EXPECT_TRUE(respond(2, Dismissed{}));
    EXPECT_EQ(h.backend->texts("cancel_request"), Texts{"cancel_request(2)"});
    testing::run_posted();
    EXPECT_EQ(*by_script, std::optional<Answer>(Dismissed{}));
  });
}

TEST(Presentations, ANativeOneNobodyWaitsForAnyMoreIsWithdrawn) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    TreeHarness h;
    h.install();
    ASSERT_TRUE(set_dialog_mode(DialogAnswerMode::kNative).ok());
    auto out = std::make_shared<std::optional<Answer>>();
    const std::uint64_t task = spawn_local(
        awaits_answer(PresentSpec{OpenFileChooser{"Open", {{"Text", {"*.txt"}}}, false}}, out));
    ASSERT_EQ(shown_natively(1), Shown::kNatively);
    EXPECT_TRUE(h.backend->texts("cancel_request").empty());
    // The wait is dropped (its task cancelled): the chooser goes with it.
    cancel_task(task);
    EXPECT_EQ(shown_natively(1), Shown::kNotPending);
    EXPECT_EQ(h.backend->texts("cancel_request"), Texts{"cancel_request(1)"});
    testing::run_posted();
    EXPECT_FALSE(out->has_value());
    // An answer that still comes from the backend goes nowhere.
    tree::post_event(kNoTarget, PresentationAnswer{1, std::vector<std::string>{"/tmp/a.txt"}});
    testing::run_posted();
    EXPECT_FALSE(out->has_value());

    // A future assigned over while its dialog shows withdraws it too; an unstarted one shows
    // nothing and withdraws nothing.
    zun_reactive::TaskContext cx{task_waker(99)};
    PresentFuture shown = present(alert("first"));
    EXPECT_EQ(shown.poll(cx), std::nullopt);
    shown = present(alert("second"));
    EXPECT_EQ(h.backend->texts("cancel_request"),
              (Texts{"cancel_request(1)", "cancel_request(2)"}));
    { PresentFuture unstarted = present(alert("never")); }
    EXPECT_EQ(h.backend->texts("cancel_request").size(), 2u);
  });
}

TEST(Presentations, AnAnswerGivenWhileTheDialogIsBeingShownIsNotLost) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    TreeHarness h;
    h.install();
    ASSERT_TRUE(set_dialog_mode(DialogAnswerMode::kNative).ok());
    h.backend->on_call = [&](std::string_view op) {
      if (op == "prompt_text")
        tree::post_event(kNoTarget, PresentationAnswer{h.backend->prompts.back()->id, "typed"});
    };
    auto out = std::make_shared<std::optional<Answer>>();
    const std::uint64_t task =
        spawn_local(awaits_answer(PresentSpec{TextPrompt{"Name", "", "", "", "No", "Yes"}}, out));
    EXPECT_EQ(*out, std::optional<Answer>(std::string("typed")));
    EXPECT_TRUE(is_finished(task));
    testing::run_posted();  // the wake of the delivery finds the task finished
  });
}

TEST(Presentations, RegistryAndFutureEdges) {
  on_fresh_thread([] {
    testing::install_queue_posters();
    ASSERT_TRUE(set_dialog_mode(DialogAnswerMode::kScripted).ok());
    EXPECT_EQ(oldest_pending(), std::nullopt);
    auto slot = std::make_shared<AnswerSlot>();
    register_presentation(7, alert("seven"), slot, Shown::kByScript);
    register_presentation(5, alert("five"), slot, Shown::kNatively);
    EXPECT_EQ(oldest_pending()->first, 5u);
    EXPECT_EQ(register_presentation(5, alert("again"), slot, Shown::kByScript)->spec,
              alert("five"));
    EXPECT_EQ(shown_natively(3), Shown::kNotPending);

    // A future dropped before its answer leaves its entry; the answer then goes nowhere.
    zun_reactive::TaskContext cx{task_waker(99)};
    {
      PresentFuture f = present(alert("dropped"));
      EXPECT_EQ(f.poll(cx), std::nullopt);
      EXPECT_EQ(shown_natively(f.id()), Shown::kByScript);
    }
    EXPECT_EQ(shown_natively(1), Shown::kByScript);
    EXPECT_TRUE(respond(1, Dismissed{}));  // its waker's poll finds no task
    EXPECT_EQ(testing::run_posted(), 1u);

    // A moved-from future has nothing left to present.
    PresentFuture from = present(alert("moved"));
    PresentFuture to = std::move(from);
    EXPECT_PANIC(from.poll(cx), "present spec");
    EXPECT_EQ(to.poll(cx), std::nullopt);
  });
}

TEST(Presentations, TheModeComesFromTheEnvironmentOnce) {
  struct Case {
    std::optional<std::string> value;
    DialogAnswerMode mode;
  };
  const Case cases[] = {
      {"scripted", DialogAnswerMode::kScripted},
      {"Scripted", DialogAnswerMode::kNative},
      {"", DialogAnswerMode::kNative},
      {std::nullopt, DialogAnswerMode::kNative},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    zun::testing::ScopedEnv env;
    env.set("ZUN_TEST_DIALOGS", c.value);
    on_fresh_thread([&] {
      EXPECT_EQ(dialog_mode(), c.mode);
      ::unsetenv("ZUN_TEST_DIALOGS");
      EXPECT_EQ(dialog_mode(), c.mode);  // read once per thread
    });
  }
}

}  // namespace
}  // namespace zun_core::present

namespace zun_core::windows {
namespace {

TEST(Windows, ACloseHandlerIsStoredInTheWindowsRecordOnly) {
  testing::on_fresh_thread([] {
    auto record = std::make_shared<WindowRecord>();
    record->node = tree::NodeId{3, 1};
    tree::thread_block<windows::WindowsBlock>().registry.write()->push_back(record);
    int first_runs = 0;
    auto first = zun::make_shared_fn([&] { ++first_runs; });
    set_close_handler(tree::NodeId{3, 1}, first);
    EXPECT_EQ(record->close_handler, first);

    auto second = zun::make_shared_fn([] {});
    set_close_handler(tree::NodeId{3, 1}, second);
    EXPECT_EQ(record->close_handler, second);
    EXPECT_EQ(first.use_count(), 1);  // the one before was released

    auto unused = zun::make_shared_fn([] {});
    set_close_handler(tree::NodeId{4, 1}, unused);  // no such window
    EXPECT_EQ(unused.use_count(), 1);
    EXPECT_EQ(record->close_handler, second);
    EXPECT_EQ(first_runs, 0);
  });
}

}  // namespace
}  // namespace zun_core::windows
