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

TEST(Memos, ComputeLazilyAndFollowTheirSources) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 2);
    int computes = 0;
    Memo<int> sq = create_memo([&, s] { return ++computes, s.get() * s.get(); });
    EXPECT_EQ(computes, 0);
    EXPECT_EQ(sq.get(), 4);
    EXPECT_EQ(sq.get(), 4);
    EXPECT_EQ(computes, 1);
    std::vector<int> seen;
    create_effect([&, sq] { seen.push_back(sq.get()); });
    s.set(3);
    flush_effects();
    EXPECT_EQ(seen, (std::vector<int>{4, 9}));
    EXPECT_EQ(computes, 2);
  });
}

TEST(Memos, EqualRecomputationVerifiesReadersWithoutRunningThem) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 2);
    Memo<bool> even = create_memo([s] { return s.get() % 2 == 0; });
    int runs = 0;
    ReactiveKey e = create_effect([&, even] { ++runs, even.get(); });
    s.set(4);
    flush_effects();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(runtime()->node(e).level, kClean);
    s.set(5);
    flush_effects();
    EXPECT_EQ(runs, 2);
  });
}

TEST(Memos, WithoutEqualityEveryRecomputationIsAChange) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 2);
    Memo<bool> even = create_memo<NoEquals>([s] { return s.get() % 2 == 0; });
    int runs = 0;
    create_effect([&, even] { ++runs, even.get(); });
    s.set(4);
    flush_effects();
    EXPECT_EQ(runs, 2);
  });
}

// Long enough for the check's frames to outgrow their first room on the way down.
TEST(Memos, ChainSettlesFromTheTop) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    std::vector<Memo<int>> chain{create_memo([s] { return s.get() + 1; })};
    for (int i = 1; i < 200; ++i) {
      Memo<int> prev = chain.back();
      chain.push_back(create_memo([prev] { return prev.get() + 1; }));
    }
    std::vector<int> seen;
    create_effect([&, last = chain.back()] { seen.push_back(last.get()); });
    for (int v = 1; v <= 3; ++v)
      batch([&] { s.set(v * 10); });
    EXPECT_EQ(seen, (std::vector<int>{200, 210, 220, 230}));
  });
}

// A chain of like memos is recomputed in one observer section; an untracked read in the middle
// of each compute pushes and pops an entry above the section's, and the reads after it must
// still be tracked by the memo that makes them.
TEST(Memos, ChainStepsKeepTrackingAfterAnUntrackedSectionInsideTheirCompute) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    Signal<int> unread = create_signal(root_owner(), 100);
    std::vector<Memo<int>> chain{create_memo([s] { return s.get(); })};
    for (int i = 1; i < 4; ++i) {
      Memo<int> prev = chain.back();
      chain.push_back(create_memo([unread, prev] {
        const int skipped = unread.get_untracked();
        return prev.get() + 1 + skipped - 100;
      }));
    }
    std::vector<int> seen;
    create_effect([&, last = chain.back()] { seen.push_back(last.get()); });
    for (int v = 1; v <= 3; ++v)
      batch([&] { s.set(v * 10); });
    EXPECT_EQ(seen, (std::vector<int>{3, 13, 23, 33}));
    for (std::size_t i = 1; i < chain.size(); ++i)
      EXPECT_EQ(runtime()->node(chain[i].key()).sources(),
                std::vector<ReactiveKey>{chain[i - 1].key()})
          << "memo " << i;
  });
}

TEST(Memos, EqualsMustNotUseTheRuntime) {
  struct Reentrant {
    bool operator()(int, int) const {
      root_owner();
      return false;
    }
  };
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 1);
    Memo<int> m = create_memo<Reentrant>([s] { return s.get(); });
    m.get();
    s.set(2);
    EXPECT_PANIC(m.get(), "already borrowed");
    // Access was released on the way out.
    EXPECT_EQ(current_owner(), root_owner());
  });
}

TEST(Memos, AFailedComputeKeepsItsReaderSubscribedAndRecomputesOnTheNextRead) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    Signal<int> go = create_signal(root_owner(), 0);
    int computes = 0;
    Memo<int> m = create_memo([&computes, s] {
      ++computes;
      int v = s.get();
      if (v == 1) zun::panic("compute failed");
      return v * 10;
    });
    std::vector<std::string> seen;
    create_effect([&seen, m, go] {
      go.get();
      try {
        seen.push_back(std::to_string(m.get()));
      } catch (const zun::Panic& p) {
        seen.push_back(p.what());
      }
    });
    batch([&] {
      s.set(1);
      go.set(1);  // the effect runs and its read recomputes the memo, which fails
    });
    s.set(2);  // reaches past the failed memo to its reader
    flush_effects();
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "compute failed", "20"}));
    EXPECT_EQ(computes, 3);
  });
}

using Log = std::vector<std::string>;

// Builds a graph in a fresh runtime, provokes it, and expects what ran, in order, in the log.
struct Case {
  const char* name;
  void (*provoke)(Log& log);
  Log expected;
};
template <std::size_t N>
void run_log_cases(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    in_fresh_runtime([&] {
      Log log;
      c.provoke(log);
      EXPECT_EQ(log, c.expected);
    });
  }
}

// An effect reads a, b and c; updating a (equal value: the walk goes on) disposes b's scope.
void three_sources(std::vector<std::string>& log, bool by_cleanup) {
  Signal<int> s = create_signal(root_owner(), 0);
  OwnerKey x = new_child_owner();
  Memo<int> b = run_under_owner(x, [&] {
    return create_memo([&log, s] {
      log.push_back("b");
      return s.get() + 100;
    });
  });
  Memo<int> a = create_memo([&log, s, x, by_cleanup] {
    log.push_back("a");
    const int v = s.get();
    if (by_cleanup) {
      on_node_cleanup([x] { dispose_owner(x); });
    } else if (v == 1) {
      dispose_owner(x);
    }
    return 0;
  });
  Memo<int> c = create_memo([&log, s] {
    log.push_back("c");
    return s.get() * 2;
  });
  create_effect([&log, a, b, c] {
    a.get();
    const bool with_b = b.try_get().has_value();
    c.get();
    log.push_back(with_b ? "effect with b" : "effect without b");
  });
  log.clear();
  s.set(1);
  flush_effects();
}

// Disposals and cleanups while a check walks the sources of an effect or goes down a chain of
// memos: the walk goes on over the sources it had when it began (those gone are skipped, those
// left are still brought up to date), and a source that went away counts as unchanged.
TEST(Memos, DisposalsDuringACheckLeaveTheRestOfItExact) {
  const Case cases[] = {
      {"a compute disposes a later source",
       [](Log& log) { three_sources(log, false); },
       {"a", "c", "effect without b"}},
      {"a cleanup disposes a later source",
       [](Log& log) { three_sources(log, true); },
       {"a", "c", "effect without b"}},
      {"a compute disposes the effect being checked",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey y = new_child_owner();
         Memo<int> a = create_memo([&log, s, y] {
           log.push_back("a");
           if (s.get() == 1) dispose_owner(y);
           return 0;
         });
         Memo<int> c = create_memo([&log, s] {
           log.push_back("c");
           return s.get();
         });
         run_under_owner(y, [&] {
           create_effect([&log, a, c] {
             a.get();
             c.get();
             log.push_back("effect");
           });
         });
         log.clear();
         s.set(1);
         flush_effects();
       },
       {"a", "c"}},
      {"a compute disposes a memo of the chain above it",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         Memo<int> m1 = create_memo([&log, s, x] {
           log.push_back("m1");
           const int v = s.get();
           if (v == 1) dispose_owner(x);
           return v * 10;
         });
         Memo<int> m2 = run_under_owner(x, [&] {
           return create_memo([&log, m1] {
             log.push_back("m2");
             return m1.get() + 1;
           });
         });
         Memo<int> m3 = create_memo([&log, m2] {
           log.push_back("m3");
           return m2.try_get().value_or(-1);
         });
         create_effect([&log, m3] { log.push_back("effect " + std::to_string(m3.get())); });
         log.clear();
         s.set(1);
         flush_effects();
       },
       {"m1"}},
  };
  run_log_cases(cases);
}

// A memo's compute is a run of the memo: disposing the memo leaves its callable and memory to the
// run until it ends (its reader then finds it gone), and its sources are those read so far.
// Computes run both on their own (the read of a dirty memo) and as steps of a chain (a memo above
// one that changed).
TEST(Memos, AComputeInProgressIsARunOfItsMemo) {
  const Case cases[] = {
      {"a compute disposes its own memo and goes on with what it captured",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         std::vector<std::string> words{"still", "here"};
         Memo<int> m = run_under_owner(x, [&] {
           return create_memo([&log, s, x, words] {
             const int v = s.get();
             if (v == 1) dispose_owner(x);
             log.push_back(words[0] + " " + words[1] + " " + std::to_string(v));
             return v;
           });
         });
         create_effect(
             [&log, m] { log.push_back("effect " + std::to_string(m.try_get().value_or(-1))); });
         log.clear();
         s.set(1);
         flush_effects();
         log.push_back(m.try_get() ? "memo kept" : "memo gone");
       },
       {"still here 1", "memo gone"}},
      {"a chain step disposes its own memo and goes on with what it captured",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         std::vector<std::string> words{"still", "here"};
         Memo<int> first = create_memo([s] { return s.get(); });
         Memo<int> second = run_under_owner(x, [&] {
           return create_memo([&log, first, x, words] {
             const int v = first.get();
             if (v == 1) dispose_owner(x);
             log.push_back(words[0] + " " + words[1] + " " + std::to_string(v));
             return v + 1;
           });
         });
         Memo<int> third = create_memo([second] { return second.try_get().value_or(-1); });
         create_effect([&log, third] { log.push_back("effect " + std::to_string(third.get())); });
         log.clear();
         s.set(1);
         flush_effects();
       },
       {"still here 1"}},
      {"a cleanup disposes its memo before the compute and a new node is made",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         auto fresh = std::make_shared<Signal<int>>();
         Memo<int> m = run_under_owner(x, [&] {
           return create_memo([&log, s, x, fresh] {
             const int v = s.get();
             log.push_back("compute " + std::to_string(v));
             on_node_cleanup([&log, x, fresh] {
               log.push_back("cleanup");
               dispose_owner(x);  // the memo's memory stays with its run until the run ends
               *fresh = create_signal(root_owner(), 7);
             });
             return v;
           });
         });
         create_effect([&log, m] { log.push_back("effect " + std::to_string(m.get())); });
         log.clear();
         s.set(1);
         flush_effects();
         log.push_back("fresh " + std::to_string(fresh->get()));
       },
       {"cleanup", "fresh 7"}},
      {"a compute sees only the sources it read so far",
       [](Log& log) {
         Signal<int> a = create_signal(root_owner(), 1);
         Signal<int> b = create_signal(root_owner(), 2);
         Memo<int> m;
         m = create_memo([&log, &m, a, b] {
           const int v = a.get();
           log.push_back(std::to_string(runtime()->node(m.key()).sources().size()) + " read");
           return v + b.get();
         });
         create_effect([m] { m.get(); });
         a.set(3);
         flush_effects();
       },
       {"1 read", "1 read"}},
  };
  run_log_cases(cases);
}

// What happens between a write and the check of a chain above it (disposals, reads, more writes,
// a write from the run that reads the chain) leaves the check exact: the top memo settles as if
// its sources were walked afresh. Chain: s -> a -> b -> c -> d, each one more than its source (b
// in a scope of its own, c reading it tolerantly), an effect logging d; a logs its computes.
struct Chain {
  Signal<int> s;
  Signal<int> t;
  OwnerKey b_scope;
  Memo<int> a, b, c, d;
};
Chain make_chain(Log& log) {
  Chain k;
  k.s = create_signal(root_owner(), 0);
  k.t = create_signal(root_owner(), 0);
  k.b_scope = new_child_owner();
  k.a = create_memo([&log, s = k.s, t = k.t] {
    log.push_back("a");
    return s.get() + t.get() + 1;
  });
  k.b = run_under_owner(k.b_scope, [&] { return create_memo([a = k.a] { return a.get() + 1; }); });
  k.c = create_memo([b = k.b] { return b.try_get().value_or(-10) + 1; });
  k.d = create_memo([c = k.c] { return c.get() + 1; });
  return k;
}
void log_top(Log& log, const Chain& k) {
  create_effect([&log, d = k.d] { log.push_back("effect " + std::to_string(d.get())); });
}

TEST(Memos, AChainChecksExactlyWhateverHappenedSinceItsMarking) {
  const Case cases[] = {
      {"a write, then the check",
       [](Log& log) {
         Chain k = make_chain(log);
         log_top(log, k);
         batch([&] { k.s.set(1); });
         batch([&] { k.s.set(2); });
       },
       {"a", "effect 4", "a", "effect 5", "a", "effect 6"}},
      {"a memo of the chain disposed after the write",
       [](Log& log) {
         Chain k = make_chain(log);
         log_top(log, k);
         batch([&] {
           k.s.set(1);
           dispose_owner(k.b_scope);  // c loses its one source, and keeps its value
         });
         batch([&] { k.s.set(2); });
         log.push_back("d " + std::to_string(k.d.get_untracked()));
       },
       {"a", "effect 4", "d 4"}},
      {"the middle of the chain read after the write",
       [](Log& log) {
         Chain k = make_chain(log);
         log_top(log, k);
         batch([&] {
           k.s.set(1);
           log.push_back("b " + std::to_string(k.b.get_untracked()));
         });
       },
       {"a", "effect 4", "a", "b 3", "effect 5"}},
      {"two writes reaching the chain's bottom",
       [](Log& log) {
         Chain k = make_chain(log);
         log_top(log, k);
         batch([&] {
           k.s.set(1);
           k.t.set(10);
         });
       },
       {"a", "effect 4", "a", "effect 15"}},
      {"the run that reads the top writes the source, then reads the top again",
       [](Log& log) {
         Chain k = make_chain(log);
         create_effect([&log, k] {
           const int first = k.d.get();
           if (first != 5) {
             log.push_back(std::to_string(first));
             return;
           }
           k.s.set(2);
           log.push_back(std::to_string(first) + " " + std::to_string(k.d.get()));
         });
         batch([&] { k.s.set(1); });
       },
       {"a", "4", "a", "a", "5 6"}},  // the write came before the run ended: no run after it
      {"an effect before the top's reads the chain's middle",
       [](Log& log) {
         Chain k = make_chain(log);
         create_effect([&log, c = k.c] { log.push_back("c " + std::to_string(c.get())); }, 0);
         log_top(log, k);
         batch([&] { k.s.set(1); });
       },
       {"a", "c 3", "effect 4", "a", "c 4", "effect 5"}},
  };
  run_log_cases(cases);
}

// A node of one source or one subscriber is stepped through without its link; growing to two,
// shrinking back, and losing the only one to a disposal (its node then reused by a new one) must
// each be followed at once.
TEST(Links, OneOrManySourcesAndSubscribersFollowEveryChange) {
  // A memo over memos of `a` and, while `with_b` holds, of `b` (so that it is checked, not
  // dirty, after a write), read by an effect.
  struct Grow {
    Signal<int> a;
    Signal<int> b;
    std::shared_ptr<bool> with_b;
    explicit Grow(Log& log, bool start_with_b)
        : a(create_signal(root_owner(), 1)),
          b(create_signal(root_owner(), 10)),
          with_b(std::make_shared<bool>(start_with_b)) {
      Memo<int> ma = create_memo([a = a] { return a.get(); });
      Memo<int> mb = create_memo([b = b] { return b.get(); });
      Memo<int> m =
          create_memo([ma, mb, with_b = with_b] { return ma.get() + (*with_b ? mb.get() : 0); });
      create_effect([&log, m] { log.push_back(std::to_string(m.get())); });
    }
  };
  const Case cases[] = {
      {"a memo's one source becomes two",
       [](Log& log) {
         Grow g(log, false);
         *g.with_b = true;
         g.a.set(2);
         flush_effects();
         g.b.set(20);  // reaches the memo only through its second source
         flush_effects();
       },
       {"1", "12", "22"}},
      {"a memo's two sources become one",
       [](Log& log) {
         Grow g(log, true);
         *g.with_b = false;
         g.a.set(2);
         flush_effects();
         g.b.set(20);
         flush_effects();
         g.a.set(3);
         flush_effects();
       },
       {"11", "2", "3"}},
      {"a signal's one subscriber becomes two, then one again",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 1);
         Memo<int> m1 = create_memo([s] { return s.get() + 1; });
         create_effect([&log, m1] { log.push_back("e1 " + std::to_string(m1.get())); });
         OwnerKey y = new_child_owner();
         run_under_owner(y, [&] {
           Memo<int> m2 = create_memo([s] { return s.get() * 10; });
           create_effect([&log, m2] { log.push_back("e2 " + std::to_string(m2.get())); });
         });
         s.set(2);
         flush_effects();
         dispose_owner(y);
         s.set(3);
         flush_effects();
       },
       {"e1 2", "e2 10", "e1 3", "e2 20", "e1 4"}},
      {"the one source of a memo under check is disposed and its node reused",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         Memo<int> m1 = run_under_owner(x, [&] { return create_memo([s] { return s.get(); }); });
         Memo<int> m2 = create_memo([&log, m1] {
           log.push_back("m2");
           return m1.try_get().value_or(-1);
         });
         create_effect([&log, m2] { log.push_back("effect " + std::to_string(m2.get())); });
         log.clear();
         batch([&] {
           s.set(1);  // m2 and the effect are now to be checked
           dispose_owner(x);
           Memo<int> fresh = create_memo([&log] {
             log.push_back("fresh");
             return 5;
           });
           (void)fresh;
         });
       },
       {}},
      {"a signal's one subscriber is disposed and its node reused",
       [](Log& log) {
         Signal<int> s = create_signal(root_owner(), 0);
         OwnerKey x = new_child_owner();
         run_under_owner(x, [&] { create_effect([s] { s.get(); }); });
         dispose_owner(x);
         create_effect([&log] { log.push_back("fresh"); });
         log.clear();
         s.set(1);
         flush_effects();
       },
       {}},
  };
  run_log_cases(cases);
}

// A write during a run reaches the running effect only through a source that this run has read:
// the links of its last run that it has not read again go when the run ends.
TEST(Marking, ARunInProgressIsReachedOnlyThroughSourcesItReadAgain) {
  const Case cases[] = {
      {"a source of the last run, written before this run reads it again",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()));
           if (go.get_untracked() == 1) b.set(1);  // this run has not read b yet
           b.get();
         });
         go.set(1);
         flush_effects();
       },
       {"run 0", "run 1"}},
      {"a source read in this run, written after the read",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()) + " " + std::to_string(b.get()));
           if (go.get_untracked() == 1 && b.get_untracked() == 0) b.set(1);
         });
         go.set(1);
         flush_effects();
       },
       {"run 0 0", "run 1 0", "run 1 1"}},
      {"a source read in this run and then by a run nested in it",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()) + " " + std::to_string(b.get()));
           if (go.get_untracked() != 1 || b.get_untracked() != 0) return;
           Memo<int> inner = create_memo([b] { return b.get() + 1; });
           untrack([&] { inner.get(); });  // the memo's run read b after this one did
           b.set(1);
         });
         go.set(1);
         flush_effects();
       },
       {"run 0 0", "run 1 0", "run 1 1"}},
      {"a source of the last run read only by a run nested in this one",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> b = create_signal(root_owner(), 0);
         create_effect([&log, go, b] {
           log.push_back("run " + std::to_string(go.get()));
           if (go.get_untracked() != 1) {
             b.get();
             return;
           }
           Memo<int> inner = create_memo([b] { return b.get() + 1; });
           untrack([&] { inner.get(); });
           b.set(1);  // this run never read b: it is not run again
         });
         go.set(1);
         flush_effects();
       },
       {"run 0", "run 1"}},
      {"two memos of the written source lead to the run, only the second read in this run",
       [](Log& log) {
         Signal<int> go = create_signal(root_owner(), 0);
         Signal<int> s = create_signal(root_owner(), 0);
         Memo<int> first = create_memo([s] { return s.get() + 1; });
         Memo<int> second = create_memo([s] { return s.get() + 2; });
         create_effect([&log, go, s, first, second] {
           if (go.get() == 0) {
             log.push_back("run 0 " + std::to_string(first.get()));
             return;
           }
           log.push_back("run 1 " + std::to_string(second.get()));
           // Both memos have this effect as their one subscriber: the first through its last
           // run, which this run has not read again, the second through this run.
           if (s.get_untracked() == 0) s.set(1);
         });
         go.set(1);
         flush_effects();
       },
       {"run 0 1", "run 1 2", "run 1 3"}},
  };
  run_log_cases(cases);
}

TEST(Memos, AMemoThatReadsItselfIsABrokenRuleNamingItsSite) {
  in_fresh_runtime([] {
    // The memo reads itself directly, or through another memo that reads it.
    std::optional<Memo<int>> self;
    Memo<int> direct = create_memo([&self] { return self->get() + 1; });
    self = direct;
    EXPECT_PANIC(direct.get(), "zun-reactive: Memo created at " + direct.created_at().to_string() +
                                   " read itself while computing its value (a memo cannot "
                                   "depend on itself)");

    std::optional<Memo<int>> second;
    Memo<int> first = create_memo([&second] { return second->get() + 1; });
    second = create_memo([first] { return first.get() + 1; });
    EXPECT_PANIC(first.get(), "zun-reactive: Memo created at " + first.created_at().to_string() +
                                  " read itself while computing its value (a memo cannot depend "
                                  "on itself)");
    // The runtime is usable afterwards.
    EXPECT_EQ(current_owner(), root_owner());
    EXPECT_TRUE(runtime()->observer_stack.empty());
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
