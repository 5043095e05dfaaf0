#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zun/testing.hpp>
#include <zun_reactive/effect.hpp>

#include "fresh_runtime.hpp"

namespace zun_reactive {
namespace {

using testing::CountingPoster;
using testing::in_fresh_runtime;

TEST(Signals, ReadFormsAndWrites) {
  in_fresh_runtime([] {
    Signal<std::string> s = create_signal(root_owner(), std::string("a"));
    EXPECT_EQ(s.get(), "a");
    EXPECT_EQ(s.try_get(), "a");
    EXPECT_EQ(s.get_untracked(), "a");
    EXPECT_EQ(s.with([](const std::string& v) { return v.size(); }), 1u);
    s.set("bc");
    EXPECT_EQ(s.try_get_untracked(), "bc");
    bool called = false;
    EXPECT_TRUE(s.try_with([&](const std::string&) { called = true; }));
    EXPECT_TRUE(called);
  });
}

TEST(Signals, DisposedSignalReadsFailAndWritesAreIgnored) {
  in_fresh_runtime([] {
    OwnerKey scope = new_child_owner();
    Signal<int> s = create_signal(scope, 1);
    dispose_owner(scope);
    EXPECT_EQ(s.try_get(), std::nullopt);
    EXPECT_EQ(s.try_get_untracked(), std::nullopt);
    EXPECT_FALSE(s.try_with([](int) {}));
    EXPECT_PANIC(s.get(), "zun-reactive: read of disposed Signal created at " +
                              s.created_at().to_string() +
                              " (use try_with in closures that can outlive their scope)");
    s.set(2);  // ignored, nothing reported

    // The site names this file, a line and a column.
    std::string site = s.created_at().to_string();
    EXPECT_NE(site.find("signal_test.cpp:"), std::string::npos) << site;
    EXPECT_EQ(std::count(site.begin(), site.end(), ':'), 2) << site;
  });
}

TEST(Signals, WriteDuringReadOfTheSameSignalIsRefused) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 1);
    Signal<int> other = create_signal(root_owner(), 1);
    EXPECT_PANIC(s.with([&](int) { s.set(2); }),
                 "zun-reactive: wrote to a Signal while a with()/try_with() read of it is still "
                 "in flight — the write would be lost. Finish the read closure first (copy the "
                 "value out with get()) and write after it returns.");
    EXPECT_EQ(s.get(), 1);
    s.with([&](int v) { other.set(v + 1); });  // another signal is fine
    s.set(3);                                  // and after the read returned, so is this one
    EXPECT_EQ(s.get(), 3);
    EXPECT_EQ(other.get(), 2);
  });
}

// A read callable that disposes the signal it reads still has its value, and a signal created
// meanwhile (which may take over the disposed one's memory) takes writes at once.
TEST(Signals, ReadCallableOutlivesTheDisposalOfItsSignal) {
  in_fresh_runtime([] {
    OwnerKey scope = new_child_owner();
    Signal<int> s = create_signal(scope, 7);
    Signal<int> next;
    const int seen = s.with([&](const int& v) {
      dispose_owner(scope);
      next = create_signal(root_owner(), 1);
      return v;
    });
    EXPECT_EQ(seen, 7);
    next.set(2);
    EXPECT_EQ(next.get(), 2);
    EXPECT_EQ(s.try_get(), std::nullopt);
  });
}

// A boxed value that a read callable holds stays while the callable runs, whatever the callable
// does to the node it reads (dispose it, or have a memo replace its value), and goes once the read
// ends, with nothing else holding it.
TEST(Signals, ABoxedValueOutlivesWhatItsReadCallableDoesToItsNode) {
  using Value = std::shared_ptr<int>;
  struct Case {
    const char* name;
    // Reads a node holding a fresh value of 7 and, inside the read, does the case's thing to it;
    // answers whether the value was still there afterwards, inside the read, and what that read
    // saw, with `watch` on the value.
    std::pair<bool, int> (*read)(std::weak_ptr<int>& watch);
  };
  const Case cases[] = {
      {"a signal disposed by its reader",
       [](std::weak_ptr<int>& watch) {
         OwnerKey scope = new_child_owner();
         Signal<Value> s = create_signal(scope, std::make_shared<int>(7));
         return s.with([&](const Value& v) {
           watch = v;
           dispose_owner(scope);
           return std::pair(!watch.expired(), *v);
         });
       }},
      {"a memo disposed by its reader",
       [](std::weak_ptr<int>& watch) {
         OwnerKey scope = new_child_owner();
         Memo<Value> m = run_under_owner(
             scope, [] { return create_memo([] { return std::make_shared<int>(7); }); });
         return m.with([&](const Value& v) {
           watch = v;
           dispose_owner(scope);
           return std::pair(!watch.expired(), *v);
         });
       }},
      {"a memo recomputed inside its reader",
       [](std::weak_ptr<int>& watch) {
         Signal<int> source = create_signal(root_owner(), 7);
         Memo<Value> m = create_memo([source] { return std::make_shared<int>(source.get()); });
         return m.with([&](const Value& v) {
           watch = v;
           source.set(8);
           EXPECT_EQ(*m.get(), 8);
           return std::pair(!watch.expired(), *v);
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_fresh_runtime([&] {
      std::weak_ptr<int> watch;
      const auto [kept, seen] = c.read(watch);
      EXPECT_TRUE(kept);
      EXPECT_EQ(seen, 7);
      EXPECT_TRUE(watch.expired());
    });
  }
}

TEST(Signals, ReadingTwiceRecordsOneDependency) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 1);
    ReactiveKey e = create_effect([s] { (void)(s.get() + s.get()); });
    EXPECT_EQ(runtime()->node(e).sources(), std::vector<ReactiveKey>{s.key()});
    EXPECT_EQ(runtime()->node(s.key()).subscribers(), std::vector<ReactiveKey>{e});
  });
}

// A run nested in an effect's run (an effect it creates) reads a source first; the effect's own
// read of it afterwards, before it re-read anything, still counts for this run.
TEST(Signals, AReadAfterANestedRunReadTheSameSourceKeepsTheDependency) {
  in_fresh_runtime([] {
    Signal<int> a = create_signal(root_owner(), 0);
    Signal<int> s = create_signal(root_owner(), 0);
    int runs = 0;
    create_effect([&runs, a, s] {
      ++runs;
      if (runs == 1) {
        a.get();
        s.get();
        return;
      }
      create_effect([s] { s.get(); });  // runs at once, reading s
      s.get();
      a.get();
    });
    a.set(1);
    flush_effects();
    ASSERT_EQ(runs, 2);
    s.set(1);
    flush_effects();
    EXPECT_EQ(runs, 3);
  });
}

TEST(Signals, UntrackedReadsCreateNoDependency) {
  in_fresh_runtime([] {
    Signal<int> tracked = create_signal(root_owner(), 0);
    Signal<int> quiet = create_signal(root_owner(), 0);
    int runs = 0;
    create_effect([&, tracked, quiet] {
      ++runs;
      tracked.get();
      quiet.get_untracked();
      untrack([&] { quiet.get(); });
    });
    quiet.set(1);
    flush_effects();
    EXPECT_EQ(runs, 1);
    tracked.set(1);
    flush_effects();
    EXPECT_EQ(runs, 2);
  });
}

TEST(Signals, EffectCreatedInsideUntrackTracksNormally) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    int runs = 0;
    untrack([&] { create_effect([&, s] { ++runs, s.get(); }); });
    s.set(1);
    flush_effects();
    EXPECT_EQ(runs, 2);
  });
}

TEST(Signals, EqualValueStillNotifies) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 4);
    int runs = 0;
    create_effect([&, s] { ++runs, s.get(); });
    s.set(4);
    flush_effects();
    EXPECT_EQ(runs, 2);
  });
}

TEST(Signals, OneDrainRequestBetweenDrains) {
  in_fresh_runtime([] {
    CountingPoster poster;
    poster.install();
    Signal<int> s = create_signal(root_owner(), 0);
    int poster_calls_during_drain = -1;
    create_effect([&, s] { s.get(); });
    Signal<int> t = create_signal(root_owner(), 0);
    create_effect([&, s, t] {
      if (s.get() == 2) {
        t.set(1);  // inside the drain: no new request
        poster_calls_during_drain = poster.calls;
      }
    });
    s.set(1);
    s.set(2);
    EXPECT_EQ(poster.calls, 1);
    flush_effects();
    EXPECT_EQ(poster_calls_during_drain, 1);
    EXPECT_EQ(poster.calls, 1);
    s.set(3);  // the drain reached its turn end: the next write asks again
    EXPECT_EQ(poster.calls, 2);
  });
}

TEST(Signals, WriteBeforeAPosterIsInstalledQueuesUntilSomethingDrains) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    int runs = 0;
    create_effect([&, s] { ++runs, s.get(); });
    s.set(1);
    EXPECT_TRUE(runtime()->drain_posted);
    CountingPoster poster;
    poster.install();
    s.set(2);
    EXPECT_EQ(poster.calls, 0);  // a request is still outstanding
    EXPECT_EQ(runs, 1);
    flush_effects();
    EXPECT_EQ(runs, 2);
    s.set(3);
    EXPECT_EQ(poster.calls, 1);
  });
}

TEST(Signals, BindingSlotsForwardToTheSignal) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 1);
    const SignalBinding<int>& b = Signal<int>::binding();
    EXPECT_EQ(b.tracked_copy(s), 1);
    b.write[0](s, 2);
    EXPECT_EQ(b.untracked_copy(s), 2);
    b.write[2](s, 3);
    EXPECT_EQ(s.get(), 3);
  });
}

TEST(Signals, TolerantReadsOfADisposedSignalInsideEffectsAndMemosAnswerNone) {
  in_fresh_runtime([] {
    OwnerKey scope = new_child_owner();
    Signal<int> s = create_signal(scope, 1);
    dispose_owner(scope);
    std::vector<std::string> seen;
    auto record = [&seen, s] {
      seen.push_back(s.try_get() ? "value" : "none");
      seen.push_back(s.try_get_untracked() ? "value" : "none");
      seen.push_back(s.try_with([](int) {}) ? "value" : "none");
    };
    ReactiveKey e = create_effect(record);
    Memo<int> m = create_memo([record] {
      record();
      return 0;
    });
    m.get();
    EXPECT_EQ(seen, std::vector<std::string>(6, "none"));
    EXPECT_TRUE(runtime()->node(e).sources().empty());
    EXPECT_TRUE(runtime()->node(m.key()).sources().empty());
    // The failing read names the disposed signal, as outside effects.
    EXPECT_PANIC(create_effect([s] { s.get(); }),
                 "zun-reactive: read of disposed Signal created at " + s.created_at().to_string() +
                     " (use try_with in closures that can outlive their scope)");
    EXPECT_EQ(current_owner(), root_owner());
    EXPECT_TRUE(runtime()->observer_stack.empty());
  });
}

TEST(Signals, HandlesThatNameNothingReadNoneAndWriteNowhere) {
  struct ReadsNothing {
    bool operator()(int, int) const {
      Signal<int> none;
      none.try_get();
      return false;
    }
  };
  in_fresh_runtime([] {
    Signal<int> none_signal;
    Memo<int> none_memo;
    Signal<std::string> none_text;
    int runs = 0;
    create_effect([&] {
      ++runs;
      EXPECT_EQ(none_signal.try_get(), std::nullopt);
      EXPECT_EQ(none_memo.try_get(), std::nullopt);
      EXPECT_EQ(none_text.try_get(), std::nullopt);
      EXPECT_FALSE(none_signal.try_with([](int) {}));
    });
    none_signal.set(1);
    none_text.set("x");
    flush_effects();
    EXPECT_EQ(runs, 1);
    EXPECT_PANIC(none_signal.get(), "zun-reactive: read of disposed Signal created at " +
                                        none_signal.created_at().to_string() +
                                        " (use try_with in closures that can outlive their scope)");
    EXPECT_PANIC(none_memo.get(), "zun-reactive: read of disposed Memo created at " +
                                      none_memo.created_at().to_string() +
                                      " (use try_with in closures that can outlive their scope)");
    // Its stamp matches a held runtime's access word, which must not let it through.
    Signal<int> s = create_signal(root_owner(), 1);
    Memo<int> m = create_memo<ReadsNothing>([s] { return s.get(); });
    m.get();
    s.set(2);
    EXPECT_PANIC(m.get(), "already borrowed");
  });
}

TEST(Signals, HandlesUsedOnAnotherThreadAreABrokenRule) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 1);
    Memo<int> m = create_memo([s] { return s.get() * 2; });
    auto rule = [](const char* what, const CreationSite& site) {
      return std::string("zun-reactive: ") + what + " created at " + site.to_string() +
             " was used on another thread; reactive state belongs to the thread that created "
             "it (the UI thread): hand the work to that thread with post_main";
    };
    std::vector<std::string> got;
    std::thread([&] {
      got.push_back(zun::testing::panic_text([&] { s.set(2); }));
      got.push_back(zun::testing::panic_text([&] { s.try_get(); }));
      got.push_back(zun::testing::panic_text([&] { m.get(); }));
    }).join();
    EXPECT_EQ(got, (std::vector<std::string>{rule("Signal", s.created_at()),
                                             rule("Signal", s.created_at()),
                                             rule("Memo", m.created_at())}));
    EXPECT_EQ(m.get(), 2);  // the refused write went nowhere
    Signal<int> none;       // a handle that names nothing is no other thread's
    EXPECT_EQ(none.try_get(), std::nullopt);
  });
}

}  // namespace
}  // namespace zun_reactive
