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
using testing::Log;
using testing::LogCase;
using testing::run_log_cases;
using zun::log::Level;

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

// A memo at "check" whose one source an earlier reader already brought up to date: through an
// effect's check and through a read inside another memo's compute, it recomputes exactly when that
// source changed, and its readers see the new value.
TEST(Memos, AMemoWhoseOneSourceWasSettledFollowsWhetherItChanged) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 2);
    Memo<int> half = create_memo([s] { return s.get() / 2; });
    create_effect([half] { half.get(); });  // settles `half` first in every drain
    int twice_computes = 0;
    Memo<int> twice = create_memo([&, half] { return ++twice_computes, half.get() * 2; });
    int twice_runs = 0;
    create_effect([&, twice] { ++twice_runs, twice.get(); });
    Memo<int> both = create_memo([s, twice] { return s.get() + twice.get(); });
    int seen = 0;
    create_effect([&, both] { seen = both.get(); });
    struct Case {
      int write;
      int twice_computes;
      int twice_runs;
      int seen;
    };
    const Case cases[] = {
        {3, 1, 1, 5},  // half stays 1: twice neither recomputes nor notifies
        {4, 2, 2, 8},  // half becomes 2
        {5, 2, 2, 9},  // half stays 2
        {0, 3, 3, 0},  // half becomes 0
    };
    EXPECT_EQ(seen, 4);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.write);
      s.set(c.write);
      flush_effects();
      EXPECT_EQ(twice_computes, c.twice_computes);
      EXPECT_EQ(twice_runs, c.twice_runs);
      EXPECT_EQ(seen, c.seen);
    }
  });
}

// A memo at "check" whose one source is a memo at "check" too, over a source an earlier reader
// already brought up to date: each recomputes exactly when its own source changed; a source whose
// compute disposes the memo above leaves nothing behind.
TEST(Memos, AMemoOfAMemoOfASettledSourceFollowsWhetherEachChanged) {
  in_fresh_runtime([] {
    Signal<int> s = create_signal(root_owner(), 0);
    Memo<int> base = create_memo([s] { return s.get() / 2; });
    create_effect([base] { base.get(); });  // settles `base` first in every drain
    OwnerKey above = new_child_owner();
    bool dispose_above = false;
    int part_computes = 0;
    Memo<int> part = create_memo([&, base] {
      if (dispose_above) dispose_owner(above);
      return ++part_computes, base.get() / 2;
    });
    int next_computes = 0;
    int runs = 0;
    int seen = -1;
    Memo<int> next = run_under_owner(above, [&] {
      Memo<int> m = create_memo([&, part] { return ++next_computes, part.get() + 1; });
      create_effect([&, m] { ++runs, seen = m.get(); });
      return m;
    });
    struct Case {
      int write;
      int part_computes;
      int next_computes;
      int runs;
      int seen;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1},  // base stays 0: neither recomputes
        {2, 2, 1, 1, 1},  // base becomes 1, part stays 0
        {4, 3, 2, 2, 2},  // base 2, part 1
        {5, 3, 2, 2, 2},  // base stays 2
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.write);
      s.set(c.write);
      flush_effects();
      EXPECT_EQ(part_computes, c.part_computes);
      EXPECT_EQ(next_computes, c.next_computes);
      EXPECT_EQ(runs, c.runs);
      EXPECT_EQ(seen, c.seen);
    }
    dispose_above = true;
    s.set(8);  // part recomputes and disposes what reads it
    flush_effects();
    EXPECT_EQ(part_computes, 4);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(next.try_get_untracked());
    EXPECT_FALSE(owner_alive(above));
    EXPECT_EQ(part.get_untracked(), 2);
  });
}

// A memo at "check" whose sources earlier readers all brought up to date recomputes exactly when
// one of them changed.
TEST(Memos, AMemoWhoseSourcesWereAllSettledFollowsWhetherOneChanged) {
  in_fresh_runtime([] {
    Signal<int> s1 = create_signal(root_owner(), 0);
    Signal<int> s2 = create_signal(root_owner(), 0);
    Memo<int> a = create_memo([s1] { return s1.get() / 2; });
    Memo<int> b = create_memo([s2] { return s2.get() / 2; });
    create_effect([a] { a.get(); });  // settle `a` and `b` first in every drain
    create_effect([b] { b.get(); });
    int computes = 0;
    Memo<int> sum = create_memo([&, a, b] { return ++computes, a.get() + 10 * b.get(); });
    int runs = 0;
    int seen = -1;
    create_effect([&, sum] { ++runs, seen = sum.get(); });
    struct Case {
      int write1;
      int write2;
      int computes;
      int runs;
      int seen;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 0},   // neither changes
        {2, 1, 2, 2, 1},   // a becomes 1
        {2, 3, 3, 3, 11},  // b becomes 1
        {3, 2, 3, 3, 11},  // neither changes
        {4, 4, 4, 4, 22},  // both change
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.write1 << "," << c.write2);
      batch([&] {
        s1.set(c.write1);
        s2.set(c.write2);
      });
      EXPECT_EQ(computes, c.computes);
      EXPECT_EQ(runs, c.runs);
      EXPECT_EQ(seen, c.seen);
    }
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
  const LogCase cases[] = {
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
  const LogCase cases[] = {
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
  const LogCase cases[] = {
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

}  // namespace
}  // namespace zun_reactive
