/*
 * Drives coroutine Tasks, first_of, reply slots and blocking jobs by calling poll() by hand, so a
 * test decides when a future advances and can check what happened in between. The small coroutines
 * await a Gate, whose shared state the test keeps: poll once to reach the gate, open() it to store
 * a value and fire the saved waker, then poll again to resume. Wakers carry a plain function and
 * an id, so wakes land in per-thread or global state. Tests on one thread use the wake list, while
 * those with a sender or a pool job on another thread wait on a WakeSignal.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <zun/testing.hpp>
#include <zun_reactive/blocking.hpp>
#include <zun_reactive/reply_slot.hpp>
#include <zun_reactive/task.hpp>

namespace {

using namespace std::chrono_literals;
using zun::Task;
using zun_reactive::Poll;
using zun_reactive::TaskContext;
using zun_reactive::Waker;

// Wakes are recorded per thread, by task id.
thread_local std::vector<std::uint64_t> t_wakes;
// Runs on whichever thread calls wake(), so a wake fired from another thread would not show up in
// the test's own t_wakes.
void record_wake(std::uint64_t id) {
  t_wakes.push_back(id);
}

// Clears the list on construction because tests on the same thread share it. The id 7 is what the
// tests then expect to find in t_wakes.
struct Driver {
  Driver() { t_wakes.clear(); }
  TaskContext cx{Waker(7, &record_wake)};
};

// A future a test opens by hand. It counts its polls, keeps the latest waker, and notes its
// destruction; open() stores the value and wakes.
struct GateState {
  // Empty means the gate is shut. A successful poll takes the value out again, so one state can be
  // opened several times.
  std::optional<std::string> value;
  // Empty until a poll finds the gate shut, and replaced by each later poll that does.
  std::optional<Waker> waker;
  int polls = 0;
  bool destroyed = false;
  // Not owned and may be null, which turns logging off. The vector has to outlive the Gates that
  // write to it.
  std::vector<std::string>* log = nullptr;
  std::string name;
};

class Gate {
 public:
  explicit Gate(std::shared_ptr<GateState> state) : state_(std::move(state)) {}
  // Moving empties the source's state_, and the destructor skips an empty one. Without that,
  // passing a Gate into an awaiter or a FirstOf would report a drop while the future still lives.
  Gate(Gate&& other) noexcept = default;
  ~Gate() {
    if (!state_) return;
    state_->destroyed = true;
    if (state_->log) state_->log->push_back("drop " + state_->name);
  }
  // The waker is saved on the pending path alone. A gate opened before its first poll therefore
  // answers at once and has no one to wake.
  std::optional<std::string> poll(TaskContext& cx) {
    ++state_->polls;
    if (state_->value) return std::exchange(state_->value, std::nullopt);
    state_->waker = cx.waker;
    return std::nullopt;
  }

 private:
  std::shared_ptr<GateState> state_;
};

// The test and the Gate share this state, so the test can still read `destroyed` and `polls` after
// the Gate is gone.
std::shared_ptr<GateState> gate_state(std::string name = "",
                                      std::vector<std::string>* log = nullptr) {
  auto s = std::make_shared<GateState>();
  s->name = std::move(name);
  s->log = log;
  return s;
}

// Stores the value before waking, so that a poll prompted by the wake finds it. The waker stays in
// place, and opening a gate that nobody has polled just leaves the value waiting.
void open(const std::shared_ptr<GateState>& s, std::string value) {
  s->value = std::move(value);
  if (s->waker) s->waker->wake();
}

// A void future that is ready at once.
struct ReadyNow {
  Poll poll(TaskContext&) { return Poll::kReady; }
};

// --- coroutines under test (free functions, parameters by value) ---

Task<std::string> two_gates(std::shared_ptr<GateState> a, std::shared_ptr<GateState> b,
                            std::shared_ptr<std::vector<std::string>> steps) {
  steps->push_back("start");
  ReadyNow now;
  co_await now;  // ready at once: no suspension
  steps->push_back("after ready");
  // The temporary Gate lives in the coroutine frame across the suspension and is destroyed when
  // this statement ends, before the next step runs.
  std::string first = co_await Gate(a);
  steps->push_back("after " + first);
  std::string second = co_await Gate(b);
  co_return first + "+" + second;
}

Task<int> length_of(std::shared_ptr<GateState> gate) {
  std::string value = co_await Gate(gate);
  co_return static_cast<int>(value.size());
}

Task<int> nested(std::shared_ptr<GateState> gate) {
  Task<int> inner = length_of(gate);
  int n = co_await inner;  // an lvalue is polled in place
  // The first inner task has already taken the gate's value, so this one suspends until the gate
  // is opened a second time.
  int twice = co_await length_of(gate);
  // With "abc" and then "de" this gives 3 * 10 + 2 = 32, so swapped or repeated results would
  // show.
  co_return n * 10 + twice;
}

// `param` is there to be counted: its use count tells whether the frame, which holds a copy, still
// exists.
Task<void> holds_a_gate(std::shared_ptr<GateState> gate, std::shared_ptr<int> param) {
  std::string unused = co_await Gate(gate);
  (void)unused;
  (void)param;
}

Task<std::string> fails_after(std::shared_ptr<GateState> gate) {
  std::string value = co_await Gate(gate);
  if (value == "bad") throw std::runtime_error("bad value");
  co_return value;
}

// Throws from the awaited future's own poll, whereas fails_after throws from a coroutine body.
struct FailingPoll {
  std::optional<int> poll(TaskContext&) { throw std::runtime_error("poll failed"); }
};

Task<std::string> catches_a_failing_poll() {
  try {
    FailingPoll failing;
    // The exception surfaces at the co_await, inside the try block, so the coroutine can handle it
    // like one from an ordinary call.
    int never = co_await failing;
    (void)never;
  } catch (const std::runtime_error& e) {
    co_return std::string("caught ") + e.what();
  }
  co_return std::string("not caught");
}

Task<std::string> race(std::shared_ptr<GateState> a, std::shared_ptr<GateState> b) {
  auto won = co_await zun::first_of(Gate(a), Gate(b));
  // Both alternatives are strings, so the winner has to be told by index; std::get by type would
  // not compile here.
  if (won.index() == 0) co_return "a:" + std::get<0>(won);
  co_return "b:" + std::get<1>(won);
}

TEST(Task, RunsLazilyAndResumesOnlyWhenTheAwaitedFutureIsReady) {
  Driver d;
  auto a = gate_state();
  auto b = gate_state();
  auto steps = std::make_shared<std::vector<std::string>>();
  Task<std::string> task = two_gates(a, b, steps);
  EXPECT_TRUE(steps->empty());  // nothing runs before the first poll

  EXPECT_EQ(task.poll(d.cx), std::nullopt);
  EXPECT_EQ(*steps, (std::vector<std::string>{"start", "after ready"}));
  EXPECT_EQ(a->polls, 1);
  ASSERT_TRUE(a->waker);
  EXPECT_EQ(a->waker->task_id(), 7u);  // the awaited future got the poller's waker

  // A poll while the gate is shut polls the gate again and nothing else.
  EXPECT_EQ(task.poll(d.cx), std::nullopt);
  EXPECT_EQ(a->polls, 2);
  EXPECT_EQ(steps->size(), 2u);

  open(a, "x");
  EXPECT_EQ(t_wakes, std::vector<std::uint64_t>{7});
  // Takes "x" and runs straight on to the second gate, which is shut, so the same poll ends
  // pending with b polled once.
  EXPECT_EQ(task.poll(d.cx), std::nullopt);
  EXPECT_EQ(steps->back(), "after x");
  EXPECT_EQ(b->polls, 1);

  open(b, "y");
  EXPECT_EQ(task.poll(d.cx), std::optional<std::string>("x+y"));
  EXPECT_TRUE(task.done());
  EXPECT_PANIC(task.poll(d.cx), "zun: a Task was polled after it finished");
}

TEST(Task, AwaitsOtherTasksInPlaceAndAsTemporaries) {
  Driver d;
  auto gate = gate_state();
  Task<int> task = nested(gate);
  EXPECT_EQ(task.poll(d.cx), std::nullopt);
  open(gate, "abc");
  EXPECT_EQ(task.poll(d.cx), std::nullopt);  // the second inner task waits on the gate again
  open(gate, "de");
  EXPECT_EQ(task.poll(d.cx), std::optional<int>(32));
}

TEST(Task, DestroyingATaskDestroysWhatItAwaitsAndItsParameters) {
  Driver d;
  auto gate = gate_state();
  auto param = std::make_shared<int>(1);
  {
    Task<void> unstarted = holds_a_gate(gate, param);
    // One reference is the test's and the other is the parameter copy in the frame, made by the
    // call even though the body has not started.
    EXPECT_EQ(param.use_count(), 2);  // the frame holds its copy
  }
  EXPECT_EQ(param.use_count(), 1);
  // The body never ran, so no Gate was built over this state and there was nothing to destroy.
  EXPECT_FALSE(gate->destroyed);  // never awaited

  Task<void> waiting = holds_a_gate(gate, param);
  EXPECT_EQ(waiting.poll(d.cx), Poll::kPending);
  EXPECT_FALSE(gate->destroyed);
  waiting = Task<void>();  // assignment destroys the old frame
  EXPECT_TRUE(gate->destroyed);
  EXPECT_EQ(param.use_count(), 1);
  EXPECT_PANIC(waiting.poll(d.cx), "zun: poll of an empty Task");
}

// Destroys the Task that holds it from inside its own body, then awaits.
Task<void> drop_own_holder(std::optional<Task<void>>* holder, std::shared_ptr<GateState> local,
                           std::shared_ptr<GateState> awaited, std::vector<std::string>* log) {
  Gate kept(std::move(local));
  // Destroys the Task whose poll is running this very line. The frame has to survive it, since the
  // statements below still use its parameters and locals.
  holder->reset();
  log->push_back("after reset");
  // Declared after `kept`, so it is destroyed first; that gives the order "drop awaited", "drop
  // local" in the log.
  Gate wait(std::move(awaited));
  co_await wait;
  log->push_back("never");
}

// Captures the text of the refused assignment and then finishes normally, which shows that the
// running task was left intact.
Task<void> replace_own_holder(Task<void>* holder, std::vector<std::string>* log) {
  log->push_back(zun::testing::panic_text([&] { *holder = Task<void>(); }));
  co_return;
}

TEST(Task, ItsFrameIsNeverDestroyedFromInsideItsOwnPoll) {
  Driver d;
  std::vector<std::string> log;
  // Destroyed while it is being polled: the frame goes once the body has suspended.
  std::optional<Task<void>> holder;
  holder.emplace(
      drop_own_holder(&holder, gate_state("local", &log), gate_state("awaited", &log), &log));
  EXPECT_EQ(holder->poll(d.cx), Poll::kPending);
  EXPECT_FALSE(holder.has_value());
  EXPECT_EQ(log, (std::vector<std::string>{"after reset", "drop awaited", "drop local"}));

  // Replacing it while it is being polled is refused before anything changes.
  log.clear();
  // Created empty first so that its address can be handed to the coroutine. The assignment below
  // is allowed because no poll is running yet.
  Task<void> replaced;
  replaced = replace_own_holder(&replaced, &log);
  EXPECT_EQ(replaced.poll(d.cx), Poll::kReady);
  EXPECT_EQ(log,
            std::vector<std::string>{"zun: a Task cannot be replaced from inside its own poll"});
}

TEST(Task, FailuresComeOutOfTheAwaitOrThePoll) {
  Driver d;
  auto gate = gate_state();
  Task<std::string> task = fails_after(gate);
  EXPECT_EQ(task.poll(d.cx), std::nullopt);
  open(gate, "bad");
  // An exception that leaves the body comes out of poll() and also finishes the task, so done() is
  // true afterwards.
  EXPECT_THROW(task.poll(d.cx), std::runtime_error);
  EXPECT_TRUE(task.done());

  Task<std::string> catching = catches_a_failing_poll();
  EXPECT_EQ(catching.poll(d.cx), std::optional<std::string>("caught poll failed"));
}

TEST(Task, ASpawnedTaskIsALocalFuture) {
  Driver d;
  auto gate = gate_state();
  auto param = std::make_shared<int>(0);
  std::unique_ptr<zun_reactive::LocalFuture> future =
      zun::into_local_future(holds_a_gate(gate, param));
  EXPECT_EQ(future->poll(d.cx), Poll::kPending);
  open(gate, "go");
  EXPECT_EQ(future->poll(d.cx), Poll::kReady);
}

TEST(FirstOf, TheFirstReadyWinsAndBothAreDroppedAtOnce) {
  struct Case {
    const char* name;
    bool a_ready;
    bool b_ready;
    std::string result;
    // Zero whenever a is ready, because a is polled first and its win ends the poll before b is
    // asked.
    int b_polls;
  };
  const Case cases[] = {
      {"a first", true, false, "a:A", 0},
      {"b first", false, true, "b:B", 1},
      {"both: a wins, b not polled", true, true, "a:A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    std::vector<std::string> log;
    auto a = gate_state("a", &log);
    auto b = gate_state("b", &log);
    if (c.a_ready) a->value = "A";
    if (c.b_ready) b->value = "B";
    Task<std::string> task = race(a, b);
    std::optional<std::string> result = task.poll(d.cx);
    EXPECT_EQ(result, std::optional<std::string>(c.result));
    EXPECT_EQ(b->polls, c.b_polls);
    EXPECT_TRUE(a->destroyed && b->destroyed);
  }

  // Pending until one is ready; the loser's clean-up runs before the winner's value is used.
  Driver d;
  std::vector<std::string> log;
  auto a = gate_state("a", &log);
  auto b = gate_state("b", &log);
  zun::FirstOf<Gate, Gate> both(Gate{a}, Gate{b});
  EXPECT_EQ(both.poll(d.cx), std::nullopt);
  EXPECT_EQ(a->polls, 1);
  EXPECT_EQ(b->polls, 1);
  open(b, "late");
  auto won = both.poll(d.cx);
  ASSERT_TRUE(won);
  EXPECT_EQ(won->index(), 1u);
  // Checked while `both` is still in scope, so the drops came from the winning poll and not from
  // its destructor.
  EXPECT_EQ(log, (std::vector<std::string>{"drop a", "drop b"}));
  EXPECT_PANIC(both.poll(d.cx), "zun: first_of was polled after it finished");

  // Void outputs are monostate.
  zun::FirstOf<ReadyNow, Gate> with_void(ReadyNow{}, Gate{gate_state()});
  auto first = with_void.poll(d.cx);
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(*first));
}

TEST(ReplySlot, DeliversOnceAndShowsADroppedSender) {
  Driver d;
  {
    auto [tx, rx] = zun::reply_slot<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    EXPECT_EQ(rx.poll(d.cx), std::nullopt);
    EXPECT_TRUE(std::move(tx).send("hi"));
    EXPECT_EQ(t_wakes, std::vector<std::uint64_t>{7});  // the waiting receiver was woken
    auto got = rx.poll(d.cx);
    // The answer has two layers: the optional tells whether the slot has answered at all, and the
    // Result inside tells a value from a dropped sender.
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(got->value(), "hi");
    EXPECT_PANIC(rx.poll(d.cx), "zun: a reply slot was polled after it answered");
  }
  // The driver clears the list at construction only, so the wake from the block above would
  // otherwise be counted here.
  t_wakes.clear();
  {
    auto [tx, rx] = zun::reply_slot<std::string>();
    EXPECT_EQ(rx.poll(d.cx), std::nullopt);
    { auto gone = std::move(tx); }  // dropped without sending
    EXPECT_EQ(t_wakes, std::vector<std::uint64_t>{7});
    auto got = rx.poll(d.cx);
    ASSERT_TRUE(got);
    EXPECT_FALSE(got->ok());
    EXPECT_EQ(got->error(), zun::ReplyDropped{});
  }
  {
    auto slot = zun::reply_slot<std::shared_ptr<int>>();
    auto value = std::make_shared<int>(3);
    { auto gone = std::move(slot.second); }
    EXPECT_FALSE(slot.first.receiver_alive());
    EXPECT_FALSE(std::move(slot.first).send(value));
    EXPECT_EQ(value.use_count(), 1);  // the refused value was dropped
  }
}

// A waker whose wakes another thread can wait for.
struct WakeSignal {
  std::mutex mutex;
  std::condition_variable cv;
  int wakes = 0;
  int count() {
    std::lock_guard lock(mutex);
    return wakes;
  }
  // `n` is a total since construction, not a number of new wakes. Checking it under the lock means
  // a wake that came before the call still counts; false means five seconds passed without
  // reaching it.
  bool wait_for_wake(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5s, [&] { return wakes >= n; });
  }
};
// A waker calls a plain function and cannot carry a pointer, so the current test's signal is
// reached through this global. It must be set before any wake can fire.
WakeSignal* g_signal = nullptr;
void signal_wake(std::uint64_t) {
  std::lock_guard lock(g_signal->mutex);
  // Counting and notifying under the lock keep the waiter from returning, and its WakeSignal from
  // leaving scope, until notify_all is done.
  ++g_signal->wakes;
  g_signal->cv.notify_all();
}

TEST(ReplySlot, ASendFromAnotherThreadWakesTheReceiver) {
  WakeSignal signal;
  g_signal = &signal;
  TaskContext cx{Waker(1, &signal_wake)};
  auto slot = zun::reply_slot<int>();
  // Polling before the thread starts registers the waker. If the send came first there would be no
  // waker to call, and the wait below would time out.
  EXPECT_EQ(slot.second.poll(cx), std::nullopt);
  std::thread sender([tx = std::move(slot.first)]() mutable { std::move(tx).send(42); });
  ASSERT_TRUE(signal.wait_for_wake(1));
  sender.join();
  auto got = slot.second.poll(cx);
  ASSERT_TRUE(got && got->ok());
  EXPECT_EQ(got->value(), 42);
  g_signal = nullptr;
}

TEST(ReplySlot, ABlockedWaitEndsWithTheValueTheDroppedSenderOrTheTimeOut) {
  {
    // Nothing yet: the wait times out and the receiver keeps waiting for its answer.
    auto [tx, rx] = zun::reply_slot<int>();
    EXPECT_EQ(rx.wait_for(10ms), std::nullopt);
    EXPECT_TRUE(tx.receiver_alive());
    std::thread sender([tx = std::move(tx)]() mutable { std::move(tx).send(42); });
    auto got = rx.wait_for(60s);
    sender.join();
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(got->value(), 42);
    // wait_for and poll share the answered state, so waiting after the answer panics with the
    // message poll gives.
    EXPECT_PANIC(rx.wait_for(1ms), "zun: a reply slot was polled after it answered");
  }
  {
    // A sender dropped unsent on another thread ends a long wait at once.
    auto [tx, rx] = zun::reply_slot<int>();
    const auto start = std::chrono::steady_clock::now();
    // Moving the sender into a local drops it, unsent, when the thread's body runs.
    std::thread dropper([tx = std::move(tx)]() mutable { auto gone = std::move(tx); });
    auto got = rx.wait_for(60s);
    dropper.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error(), zun::ReplyDropped{});
    // The bound lies well under the 60s limit, so an answer that came only when the wait ran out
    // would fail, while a slow machine still passes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  }
  {
    // A value sent before the wait is there at once.
    auto [tx, rx] = zun::reply_slot<std::string>();
    EXPECT_TRUE(std::move(tx).send("early"));
    auto got = rx.wait_for(0ms);
    ASSERT_TRUE(got && got->ok());
    EXPECT_EQ(got->value(), "early");
  }
}

Task<std::string> reads_on_the_pool(std::shared_ptr<std::thread::id> ran_on) {
  // The job is built in a statement of its own: g++ 12 mishandles lambda temporaries inside
  // a co_await operand.
  auto job = zun_reactive::run_blocking([ran_on] {
    *ran_on = std::this_thread::get_id();
    return std::string("read");
  });
  auto result = co_await std::move(job);
  if (!result.ok()) co_return std::string(zun_reactive::blocking_error_text(result.error()));
  co_return std::move(result).value();
}

Task<std::string> fails_on_the_pool() {
  // The return type is spelled out because the body only throws; deduction would give void instead
  // of the int result expected below.
  auto job = zun_reactive::run_blocking([]() -> int { throw std::runtime_error("boom"); });
  zun::Result<int, zun_reactive::BlockingError> result = co_await std::move(job);
  if (!result.ok()) co_return std::string(zun_reactive::blocking_error_text(result.error()));
  co_return std::string("no error");
}

TEST(RunBlocking, TheResultComesBackThroughTheWaker) {
  WakeSignal signal;
  g_signal = &signal;
  TaskContext cx{Waker(3, &signal_wake)};
  auto ran_on = std::make_shared<std::thread::id>();
  Task<std::string> task = reads_on_the_pool(ran_on);
  // The pool may finish before or after this poll, so both outcomes are accepted, and a wake is
  // awaited only when the poll was pending.
  std::optional<std::string> result = task.poll(cx);
  if (!result) {  // the job was not done yet when the task asked: its delivery wakes the task
    ASSERT_TRUE(signal.wait_for_wake(1));
    result = task.poll(cx);
  }
  EXPECT_EQ(result, std::optional<std::string>("read"));
  EXPECT_NE(*ran_on, std::this_thread::get_id());

  Task<std::string> failing = fails_on_the_pool();
  // The first task may or may not have caused a wake, so the wait is relative: with one wake
  // already counted it waits for a total of two.
  const int before = signal.count();
  result = failing.poll(cx);
  if (!result) {
    ASSERT_TRUE(signal.wait_for_wake(before + 1));
    result = failing.poll(cx);
  }
  // The job's exception does not come out of poll(); it arrives as an error value, and the text
  // "boom" is not part of the message.
  EXPECT_EQ(result, std::optional<std::string>("the blocking job panicked"));
  g_signal = nullptr;
}

}  // namespace
