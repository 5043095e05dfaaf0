#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zun/log.hpp>
#include <zun/testing.hpp>
#include <zun_reactive/effect.hpp>

#include "fresh_runtime.hpp"

namespace zun_reactive {
namespace {

using testing::CountingPoster;
using testing::in_fresh_runtime;
using zun::log::Level;

TEST(Effects, RunAtCreationAndAfterTheirSourcesChange) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 1);
    std::vector<int> seen;
    create_effect([&, s] { seen.push_back(s.get()); });
    EXPECT_EQ(seen, std::vector<int>{1});
    s.set(2);
    EXPECT_EQ(seen, std::vector<int>{1});  // not before the drain
    flush_effects();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  });
}

TEST(Effects, DrainOrderIsPriorityThenDepthThenCreation) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    OwnerKey depth1 = new_child_owner();
    OwnerKey depth2 = child_owner_under(depth1);
    struct Case {
      const char* name;
      std::uint8_t priority;
      OwnerKey owner;
    };
    const Case cases[] = {
        {"a", 1, root_owner()},  // depth 0
        {"b", 0, depth2},
        {"c", 1, depth1},
        {"d", 0, depth1},
    };
    std::vector<std::string> order;
    for (const Case& c : cases) {
      run_under_owner(c.owner, [&] {
        create_effect(
            [&order, s, name = std::string(c.name)] {
              if (s.get() > 0) order.push_back(name);
            },
            c.priority);
      });
    }
    batch([&] { s.set(1); });
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "a", "c"}));
  });
}

TEST(Effects, EffectsOfEqualPriorityAndDepthRunInCreationOrder) {
  in_fresh_runtime([] {
    // Freed slots are reused last-freed first, so the later effects get the lower indices; and
    // the writes below queue the effects in reverse creation order.
    std::vector<Signal<int>> sources;
    for (int i = 0; i < 4; ++i)
      sources.push_back(create_signal(root_owner(), 0));
    OwnerKey scratch = new_child_owner();
    for (int i = 0; i < 4; ++i)
      create_signal(scratch, i);
    dispose_owner(scratch);
    std::vector<int> order;
    std::vector<ReactiveKey> keys;
    for (int i = 0; i < 4; ++i) {
      keys.push_back(create_effect([&order, s = sources[i], i] {
        if (s.get() > 0) order.push_back(i);
      }));
    }
    ASSERT_LT(keys[3].index, keys[0].index);
    batch([&] {
      for (int i = 3; i >= 0; --i)
        sources[i].set(1);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  });
}

// A pass runs in drain order whatever order marking queued it in: as it is when that is drain
// order or its reverse, which marking notes as it queues, sorted otherwise. What it noted starts
// over with every pass, a pass of one too, and an effect read by its key keeps its rank elsewhere,
// so that a pass with one takes the long way.
TEST(Effects, PassesRunInDrainOrderWhateverOrderMarkingQueuedThem) {
  constexpr int kNone = -1;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> priorities;  // of the effects, in creation order
    std::vector<int> queued;               // the effects, in the order of the writes
    int lone_pass_before = kNone;          // an effect run alone in a pass of its own first
    int read_by_key = kNone;               // an effect read by its key by another
  };
  const Case cases[] = {
      {"in creation order", {1, 1, 1, 1, 1}, {0, 1, 2, 3, 4}},
      {"in reverse creation order", {1, 1, 1, 1, 1}, {4, 3, 2, 1, 0}},
      {"in no order", {1, 1, 1, 1, 1}, {2, 0, 4, 1, 3}},
      {"in reverse drain order by priority", {1, 1, 0, 0, 0}, {1, 0, 4, 3, 2}},
      {"in creation order against priority", {1, 1, 0, 0, 0}, {0, 1, 2, 3, 4}},
      {"in reverse after a pass of one", {1, 1, 1, 1, 1}, {2, 1}, 0},
      {"in order after one read by its key", {1, 1, 1, 1, 1}, {4, 0, 1, 2, 3}, kNone, 4},
      {"in reverse before one read by its key", {1, 1, 1, 1, 1}, {3, 2, 1, 0, 4}, kNone, 4},
      {"in no order with one read by its key", {1, 1, 1, 1, 1}, {2, 4, 0, 3, 1}, kNone, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_fresh_runtime([&] {
      std::vector<Signal<int>> sources;
      std::vector<ReactiveKey> effects;
      std::vector<int> order;
      for (std::size_t i = 0; i < c.priorities.size(); ++i) {
        Signal<int> s = create_signal(root_owner(), 0);
        sources.push_back(s);
        effects.push_back(create_effect(
            [&order, s, i = static_cast<int>(i)] {
              if (s.get() > 0) order.push_back(i);
            },
            c.priorities[i]));
      }
      if (c.read_by_key != kNone) {
        create_effect([key = effects[c.read_by_key]] { track_read(key); });
      }
      if (c.lone_pass_before != kNone) {
        sources[c.lone_pass_before].set(1);
        flush_effects();
        order.clear();
      }
      batch([&] {
        for (int i : c.queued)
          sources[i].set(2);
      });
      std::vector<int> want = c.queued;
      std::sort(want.begin(), want.end(), [&](int a, int b) {
        if (c.priorities[a] != c.priorities[b]) return c.priorities[a] < c.priorities[b];
        return a < b;
      });
      EXPECT_EQ(order, want);
    });
  }
}

TEST(Effects, EffectWhoseOwnerWasDisposedWhilePendingIsSkipped) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    OwnerKey scope = new_child_owner();
    int runs = 0;
    run_under_owner(scope, [&] { create_effect([&, s] { ++runs, s.get(); }); });
    s.set(1);
    dispose_owner(scope);
    flush_effects();
    EXPECT_EQ(runs, 1);
  });
}

TEST(Effects, CleanupsRunBeforeEachRerunAndAtDisposal) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    OwnerKey scope = new_child_owner();
    std::vector<std::string> log;
    run_under_owner(scope, [&] {
      create_effect([&, s] {
        int v = s.get();
        log.push_back("run " + std::to_string(v));
        on_node_cleanup([&, v] { log.push_back("clean " + std::to_string(v)); });
      });
    });
    s.set(1);
    flush_effects();
    dispose_owner(scope);
    EXPECT_EQ(log, (std::vector<std::string>{"run 0", "clean 0", "run 1", "clean 1"}));
  });
}

TEST(Effects, CleanupRegisteredInsideUntrackBelongsToTheRunningEffect) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    int cleaned = 0;
    create_effect([&, s] {
      s.get();
      untrack([&] { on_node_cleanup([&] { ++cleaned; }); });
    });
    for (int v = 1; v <= 3; ++v) {
      s.set(v);
      flush_effects();
    }
    EXPECT_EQ(cleaned, 3);  // before each re-run, not piled up on the owner
    OwnerKey root = root_owner();
    EXPECT_TRUE(runtime()->owner_store.at(root).cleanups.empty());
  });
}

// A node cleanup belongs to the innermost run whose node is still there: a run disposed by its own
// code passes it down to the run below, and with none below it goes to the current owner scope.
TEST(Effects, ANodeCleanupGoesToTheInnermostRunStillThere) {
  struct Case {
    const char* name;
    // Runs `s` once more after registering "cleanup" somewhere; answers the log.
    std::vector<std::string> (*provoke)();
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"a memo's compute inside an effect's run",
       [] {
         std::vector<std::string> log;
         Signal<int> s = create_signal(root_owner(), 0);
         Memo<int> m = create_memo([&log, s] {
           const int v = s.get();
           log.push_back("compute " + std::to_string(v));
           untrack([&] {
             on_node_cleanup([&log, v] { log.push_back("cleanup " + std::to_string(v)); });
           });
           return v;
         });
         create_effect([&log, m] { log.push_back("effect " + std::to_string(m.get())); });
         s.set(1);
         flush_effects();
         return log;
       },
       {"compute 0", "effect 0", "cleanup 0", "compute 1", "effect 1"}},
      {"a memo that disposed itself in its compute, inside an effect's run",
       [] {
         std::vector<std::string> log;
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         Memo<int> m = run_under_owner(x, [&] {
           return create_memo([&log, x] {
             dispose_owner(x);
             untrack([&] { on_node_cleanup([&log] { log.push_back("cleanup"); }); });
             return 1;
           });
         });
         create_effect([&log, s, m] {
           log.push_back("effect " + std::to_string(s.get()));
           if (s.get_untracked() == 0) (void)m.try_get();
         });
         s.set(1);
         flush_effects();
         return log;
       },
       {"effect 0", "cleanup", "effect 1"}},
      {"a memo that disposed itself while an update inside an effect's run recomputed it",
       [] {
         std::vector<std::string> log;
         Signal<int> s = create_signal(root_owner(), 0);
         Signal<int> t = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         Memo<int> inner = run_under_owner(x, [&] {
           return create_memo([&log, s, x] {
             const int v = s.get();
             if (v == 1) {
               dispose_owner(x);
               untrack([&] { on_node_cleanup([&log] { log.push_back("cleanup"); }); });
             }
             return v;
           });
         });
         Memo<int> outer = create_memo([inner] { return inner.try_get().value_or(-1) + 1; });
         create_effect([&log, t, outer] {
           log.push_back("effect " + std::to_string(t.get()) + " " + std::to_string(outer.get()));
         });
         batch([&] {
           s.set(1);  // the inner memo dirty, the outer one to be checked
           t.set(1);  // the effect dirty: it runs and updates the outer memo in its run
         });
         t.set(2);
         flush_effects();
         return log;
       },
       {"effect 0 1", "effect 1 1", "cleanup", "effect 2 1"}},
      {"an effect that disposed itself in its run, with no run below",
       [] {
         std::vector<std::string> log;
         OwnerKey x = new_child_owner();
         OwnerKey y = child_owner_under(x);
         run_under_owner(y, [&] {
           create_effect([&log, x, y] {
             log.push_back("effect");
             dispose_owner(y);
             set_current_owner(x);
             on_node_cleanup([&log] { log.push_back("cleanup"); });
           });
         });
         set_current_owner(root_owner());
         dispose_owner(x);  // the cleanup went to the current scope
         return log;
       },
       {"effect", "cleanup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_fresh_runtime([&] { EXPECT_EQ(c.provoke(), c.expected); });
  }
}

TEST(Effects, SelfWritingEffectHitsTheRerunCapOncePerRound) {
  in_fresh_runtime([] {
    zun::log::Capture cap;
    Signal<int> s = create_signal(root_owner(), 0);
    int runs = 0;
    ReactiveKey e = create_effect([&, s] {
      ++runs;
      int v = s.get();
      s.set(v + 1);
    });
    std::string site = runtime()->node(e).created_at.to_string();
    flush_effects();
    EXPECT_EQ(runs, 1 + 100);
    std::vector<std::string> expected{
        "zun-reactive: effect created at " + site +
        " exceeded the re-run cap; skipping it for the rest of this drain (the next source write "
        "re-arms it)"};
    EXPECT_EQ(cap.messages(Level::Warn, "zun_reactive"), expected);
    EXPECT_FALSE(runtime()->node(e).queued);

    s.set(0);  // an outside write re-arms it
    flush_effects();
    EXPECT_EQ(runs, 1 + 100 + 100);
    EXPECT_EQ(cap.messages(Level::Warn, "zun_reactive").size(), 2u);
  });
}

TEST(Effects, CappedEffectReadingThroughMemosIsReArmedByTheNextWrite) {
  in_fresh_runtime([] {
    zun::log::Capture cap;
    Signal<int> s = create_signal(root_owner(), 0);
    Memo<int> m1 = create_memo([s] { return s.get(); });
    Memo<int> m2 = create_memo([m1] { return m1.get() * 2; });
    int runs = 0;
    create_effect([&, s, m2] {
      ++runs;
      int v = m2.get();
      s.set(v / 2 + 1);
    });
    flush_effects();
    EXPECT_EQ(runs, 1 + 100);
    EXPECT_EQ(cap.messages(Level::Warn, "zun_reactive").size(), 1u);

    s.set(0);  // the memos between the write and the effect were left marked by the cut
    flush_effects();
    EXPECT_EQ(runs, 1 + 100 + 100);
    EXPECT_EQ(m2.get_untracked(), 2 * s.get_untracked());
  });
}

// A read recorded of an effect's own key makes the effect a source that changes only when a
// change is marked on that key; marking one leaves the effect's place in the drain order as it was.
TEST(Effects, AnEffectReadByKeyChangesOnlyWhenAChangeIsMarkedOnIt) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    std::vector<std::string> log;
    ReactiveKey first =
        create_effect([&, s] { log.push_back("first " + std::to_string(s.get())); });
    Memo<bool> even = create_memo([s] { return s.get() % 2 == 0; });
    create_effect([&, first, even] {
      track_read(first);
      log.push_back(even.get() ? "reader even" : "reader odd");
    });
    create_effect([&, s] { log.push_back("last " + std::to_string(s.get())); });
    log.clear();
    s.set(2);  // `even` stays true and the effect read by key did not change: the reader stays
    flush_effects();
    EXPECT_EQ(log, (std::vector<std::string>{"first 2", "last 2"}));
    log.clear();
    if (zun::SharedFn<void()> poster = mark_signal_changed(first, true)) (*poster)();
    s.set(4);
    flush_effects();
    EXPECT_EQ(log, (std::vector<std::string>{"first 4", "reader even", "last 4"}));
  });
}

TEST(Effects, TurnEndWorkThatKeepsQueuingIsCutAfterEightRounds) {
  in_fresh_runtime([] {
    zun::log::Capture cap;
    Signal<int> s = create_signal(root_owner(), 0);
    int runs = 0;
    ReactiveKey e = create_effect([&, s] { ++runs, s.get(); });
    std::function<void()> rewrite = [&] {
      s.set(s.get_untracked() + 1);
      on_turn_end(rewrite);
    };
    s.set(1);
    on_turn_end(rewrite);
    flush_effects();
    EXPECT_EQ(runs, 1 + 8);
    EXPECT_EQ(cap.messages(Level::Warn, "zun_reactive"),
              std::vector<std::string>{"zun-reactive: turn-end callbacks still scheduling work "
                                       "after 8 rounds; deferring the rest to the next turn"});
    EXPECT_TRUE(runtime()->node(e).queued);  // still queued for the next drain
    EXPECT_FALSE(runtime()->draining);
  });
}

TEST(Effects, TurnEndCallbackRunsAfterTheRoundAndCanStartAnotherRound) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    std::vector<std::string> log;
    create_effect([&, s] { log.push_back("effect " + std::to_string(s.get())); });
    on_turn_end([&, s] {
      log.push_back("turn end");
      s.set(2);
    });
    s.set(1);
    flush_effects();
    EXPECT_EQ(log, (std::vector<std::string>{"effect 0", "effect 1", "turn end", "effect 2"}));
  });
}

TEST(Effects, AfterDrainHooksRunAtEveryRoundEndAndAreKept) {
  in_fresh_runtime([] {
    int hook_runs = 0;
    register_after_drain_hook(std::make_shared<std::function<void()>>([&] { ++hook_runs; }));
    Signal<int> s = create_signal(root_owner(), 0);
    create_effect([s] { s.get(); });
    s.set(1);
    flush_effects();
    s.set(2);
    flush_effects();
    EXPECT_EQ(hook_runs, 2);
  });
}

// Cleanups run untracked wherever they run: a read inside one never subscribes the observer
// that happens to be running around it.
TEST(Effects, CleanupsRunUntrackedInsideATrackedRun) {
  struct Case {
    const char* name;
    // Makes a cleanup that reads `watched` run inside a run of an effect whose runs are counted.
    void (*provoke)(Signal<int> watched, int& observer_runs);
  };
  const Case cases[] = {
      {"an effect body disposes a scope",
       [](Signal<int> watched, int& runs) {
         create_effect([&runs, watched] {
           ++runs;
           OwnerKey scope = new_child_owner();
           on_cleanup(scope, [watched] { watched.get(); });
           dispose_owner(scope);
         });
       }},
      {"a tracked read recomputes a memo with node cleanups",
       [](Signal<int> watched, int& runs) {
         Signal<int> trigger = create_signal(root_owner(), 0);
         Memo<int> m = create_memo([watched, trigger] {
           on_node_cleanup([watched] { watched.get(); });
           return trigger.get();
         });
         create_effect([&runs, m, trigger] {
           ++runs;
           trigger.get();
           m.get();
         });
         trigger.set(1);  // the effect's next run recomputes the memo, cleanups first
         flush_effects();
       }},
      {"a batch ends inside an effect's creation run",
       [](Signal<int> watched, int& runs) {
         Signal<int> other = create_signal(root_owner(), 0);
         create_effect([watched, other] {
           other.get();
           on_node_cleanup([watched] { watched.get(); });
         });
         create_effect([&runs, other] {
           ++runs;
           batch([&] { other.set(1); });  // drains the first effect here, cleanups first
         });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_fresh_runtime([&] {
      Signal<int> watched = create_signal(root_owner(), 0);
      int runs = 0;
      c.provoke(watched, runs);
      int before = runs;
      ASSERT_GE(before, 1);
      watched.set(1);
      flush_effects();
      EXPECT_EQ(runs, before);  // the cleanup's read did not subscribe the observer
    });
  }
}

TEST(Batches, CoalesceWritesAndDrainOnlyAtTheOutermostEnd) {
  in_fresh_runtime([] {
    CountingPoster poster;
    poster.install();
    Signal<int> a = create_signal(root_owner(), 0);
    Signal<int> b = create_signal(root_owner(), 0);
    int runs = 0;
    create_effect([&, a, b] { ++runs, (void)(a.get() + b.get()); });
    batch([&] {
      a.set(1);
      batch([&] { b.set(1); });
      EXPECT_EQ(runs, 1);  // the inner end did not drain
      EXPECT_EQ(runtime()->batch_depth, 1u);
    });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(poster.calls, 0);  // writes in batches never request a drain
    EXPECT_EQ(runtime()->batch_depth, 0u);
  });
}

TEST(Batches, FailureLowersTheDepthWithoutDraining) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    int runs = 0;
    create_effect([&, s] { ++runs, s.get(); });
    EXPECT_PANIC(batch([&] {
                   s.set(1);
                   zun::panic("handler failed");
                 }),
                 "handler failed");
    EXPECT_EQ(runtime()->batch_depth, 0u);
    EXPECT_EQ(runs, 1);
    flush_effects();
    EXPECT_EQ(runs, 2);
  });
}

TEST(Batches, FlushNowInsideABatchDrainsAndKeepsTheDepth) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    int runs = 0;
    create_effect([&, s] { ++runs, s.get(); });
    batch([&] {
      batch([&] {
        s.set(1);
        flush_effects_now();
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(runtime()->batch_depth, 2u);
      });
    });
    EXPECT_EQ(runs, 2);
  });
}

TEST(TurnReset, FailedEffectStopsDrainsUntilTheReset) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    Memo<int> doubled = create_memo([s] { return s.get() * 2; });
    std::vector<std::string> log;
    create_effect(
        [&, s] {
          if (s.get() == 1) zun::panic("effect failed");
          log.push_back("failing " + std::to_string(s.get()));
        },
        0);
    create_effect([&, doubled] { log.push_back("memo " + std::to_string(doubled.get())); }, 1);
    log.clear();

    s.set(1);
    EXPECT_PANIC(flush_effects(), "effect failed");
    EXPECT_TRUE(runtime()->draining);
    EXPECT_EQ(current_owner(), root_owner());
    EXPECT_TRUE(runtime()->observer_stack.empty());
    s.set(2);
    flush_effects();  // returns at once
    EXPECT_TRUE(log.empty());

    reset_turn_state();
    EXPECT_FALSE(runtime()->draining);
    EXPECT_TRUE(runtime()->pending_effects.empty());
    // The memo still recomputes on a direct read, though the reset cleared its mark.
    EXPECT_EQ(doubled.get_untracked(), 4);
    s.set(3);
    flush_effects();
    EXPECT_EQ(log, (std::vector<std::string>{"failing 3", "memo 6"}));
  });
}

TEST(TurnReset, ClearsBatchDepthOwnerAndTurnEndCallbacks) {
  in_fresh_runtime([] {
    bool ran = false;
    OwnerKey scope = new_child_owner();
    set_current_owner(scope);
    on_turn_end([&] { ran = true; });
    runtime()->batch_depth = 3;
    reset_turn_state();
    EXPECT_EQ(runtime()->batch_depth, 0u);
    EXPECT_EQ(current_owner(), root_owner());
    flush_effects();
    EXPECT_FALSE(ran);
  });
}

TEST(Drain, ReenteringWhileTheRuntimeIsHeldIsABrokenRule) {
  in_fresh_runtime([] {
    auto rt = runtime();
    EXPECT_PANIC(flush_effects(), "already borrowed");
    EXPECT_PANIC(batch([] {}), "already borrowed");
    rt.release();
    flush_effects();
  });
}

}  // namespace
}  // namespace zun_reactive
