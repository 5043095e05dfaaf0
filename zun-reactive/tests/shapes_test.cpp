// The graph shapes the reactive benchmark times (bench/reactive_bench.cpp), each checked for its
// values and runs after a known series of writes, so that a change made for speed that breaks
// one fails here and not only in the bench.

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include <zun_reactive/effect.hpp>

#include "fresh_runtime.hpp"

namespace zun_reactive {
namespace {

using testing::in_fresh_runtime;

// A chain of `length` memos over `first`, each one more than the one before.
Memo<int> chain_from(Memo<int> first, int length, int* computes = nullptr) {
  // Each memo captures its predecessor by value, because first is overwritten on every round. A
  // length of 0 returns first unchanged. computes is written at each recomputation, so it must
  // outlive the memos.
  for (int i = 0; i < length; ++i) {
    Memo<int> prev = first;
    first = create_memo([prev, computes] {
      if (computes) ++*computes;
      return prev.get() + 1;
    });
  }
  return first;
}

// Writes 1..writes to `src`, one batch each.
void write_series(Signal<int> src, int writes) {
  // The sources passed in start at 0, so each value is a real change. With a batch per value the
  // effects run between writes; a single batch around the loop would show them only the last one.
  for (int v = 1; v <= writes; ++v)
    batch([&] { src.set(v); });
}

TEST(Shapes, DeepChainFollowsEveryWrite) {
  in_fresh_runtime([] {
    Signal<int> src = create_signal(root_owner(), 0);
    // The first memo plus 49 more make 50 additions, so the end holds src + 50, running from 50 to
    // 53.
    Memo<int> end = chain_from(create_memo([src] { return src.get() + 1; }), 49);
    std::vector<int> seen;
    create_effect([&, end] { seen.push_back(end.get()); });
    write_series(src, 3);
    EXPECT_EQ(seen, (std::vector<int>{50, 51, 52, 53}));
  });
}

TEST(Shapes, BroadPropagationRunsEachEffectOncePerWrite) {
  in_fresh_runtime([] {
    constexpr int kWidth = 300;
    Signal<int> src = create_signal(root_owner(), 0);
    // Both vectors get their full size up front, because the effects write into them by index from
    // their first run on.
    std::vector<int> runs(kWidth), last(kWidth, -1);
    for (int i = 0; i < kWidth; ++i) {
      Memo<int> m = create_memo([src, i] { return src.get() + i; });
      create_effect([&, m, i] { last[i] = m.get(), ++runs[i]; });
    }
    write_series(src, 5);
    for (int i = 0; i < kWidth; ++i) {
      SCOPED_TRACE(i);
      // One run at creation and one for each of the five writes.
      EXPECT_EQ(runs[i], 6);
      EXPECT_EQ(last[i], 5 + i);
    }
  });
}

TEST(Shapes, DiamondRunsItsEffectOncePerWrite) {
  in_fresh_runtime([] {
    Signal<int> src = create_signal(root_owner(), 0);
    std::vector<Memo<int>> mids;
    for (int i = 0; i < 5; ++i)
      mids.push_back(create_memo([src, i] { return src.get() + i; }));
    std::vector<int> sums;
    create_effect([&, mids] {
      int sum = 0;
      for (const Memo<int>& m : mids)
        sum += m.get();
      sums.push_back(sum);
    });
    write_series(src, 2);
    // The offsets 0 to 4 add up to 10, so the sum is 10 + 5 * src. An effect that ran before all
    // five memos were up to date would add an entry in between, such as 11.
    EXPECT_EQ(sums, (std::vector<int>{10, 15, 20}));
  });
}

TEST(Shapes, TriangleSumsEveryLinkOfTheChainOncePerWrite) {
  in_fresh_runtime([] {
    constexpr int kWidth = 10;
    Signal<int> src = create_signal(root_owner(), 0);
    std::vector<Memo<int>> links{create_memo([src] { return src.get() + 1; })};
    // Stops at nine links, because src itself is the tenth term of the sum.
    while (links.size() + 1 < kWidth)
      links.push_back(chain_from(links.back(), 1));
    int sum_computes = 0;
    Memo<int> sum = create_memo([&, src, links] {
      ++sum_computes;
      int total = src.get();
      for (const Memo<int>& m : links)
        total += m.get();
      return total;
    });
    std::vector<int> seen;
    create_effect([&, sum] { seen.push_back(sum.get()); });
    write_series(src, 3);
    // After write v the links hold v, v + 1, ..., v + 9.
    EXPECT_EQ(seen, (std::vector<int>{45, 55, 65, 75}));
    // One computation at creation and one per write, although all ten inputs of the sum change
    // each time.
    EXPECT_EQ(sum_computes, 4);
  });
}

TEST(Shapes, MuxSplitsOneChangedSourceToItsOwnEffectOnly) {
  in_fresh_runtime([] {
    constexpr int kSources = 20;
    std::vector<Signal<int>> sources;
    for (int i = 0; i < kSources; ++i)
      sources.push_back(create_signal(root_owner(), i));
    // Any changed source recomputes the whole vector. The part memos then compare equal for the
    // other indices, and that is where the change stops.
    Memo<std::vector<int>> all = create_memo([sources] {
      std::vector<int> values;
      for (const Signal<int>& s : sources)
        values.push_back(s.get());
      return values;
    });
    std::vector<int> runs(kSources), seen(kSources, -1);
    for (int i = 0; i < kSources; ++i) {
      Memo<int> part =
          create_memo([all, i] { return all.with([i](const auto& v) { return v[i]; }); });
      Memo<int> next = create_memo([part] { return part.get() + 1; });
      create_effect([&, next, i] { seen[i] = next.get(), ++runs[i]; });
    }
    batch([&] { sources[3].set(100); });
    batch([&] { sources[7].set(200); });
    batch([&] { sources[3].set(300); });
    batch([&] { sources[5].set(5); });  // the value it had: its effect stays put
    for (int i = 0; i < kSources; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(seen[i], sources[i].get_untracked() + 1);
      // Source 3 was changed twice and source 7 once, each on top of the run at creation; the rest
      // ran only then.
      EXPECT_EQ(runs[i], i == 3 ? 3 : i == 7 ? 2 : 1);
    }
  });
}

TEST(Shapes, RepeatedObserversComputeTheMemoOncePerWrite) {
  in_fresh_runtime([] {
    Signal<int> src = create_signal(root_owner(), 0);
    int computes = 0;
    Memo<int> m = create_memo([&, src] { return ++computes, src.get() * 2; });
    std::vector<int> totals;
    create_effect([&, m] {
      int total = 0;
      for (int i = 0; i < 30; ++i)
        total += m.get();
      totals.push_back(total);
    });
    write_series(src, 2);
    EXPECT_EQ(totals, (std::vector<int>{0, 60, 120}));
    // The effect reads m ninety times over its three runs, but m computes once at creation and
    // once per write.
    EXPECT_EQ(computes, 3);
  });
}

TEST(Shapes, UnstableDependenciesFollowOnlyTheSourcesOfTheLastRun) {
  in_fresh_runtime([] {
    constexpr int kSources = 16;
    constexpr int kPicked = 8;
    std::vector<Signal<int>> sources;
    for (int i = 0; i < kSources; ++i)
      sources.push_back(create_signal(root_owner(), i));
    Signal<int> sel = create_signal(root_owner(), 0);
    // The squares repeat modulo 16: selector 0 picks 0, 1, 4, 9, 0, 9, 4, 1. A run therefore reads
    // some sources twice, and the memo has to cope with the same dependency coming up again.
    auto pick = [](int s, int k) { return (s + k * k) % kSources; };
    int computes = 0;
    Memo<int> m = create_memo([&, sources, sel, pick] {
      ++computes;
      int total = 0;
      for (int k = 0; k < kPicked; ++k)
        total += sources[pick(sel.get(), k)].get();
      return total;
    });
    std::vector<int> seen;
    create_effect([&, m] { seen.push_back(m.get()); });
    // The model works out the total from untracked reads, so it stays apart from the graph it
    // checks.
    auto expected = [&](int s) {
      int total = 0;
      for (int k = 0; k < kPicked; ++k)
        total += sources[pick(s, k)].get_untracked();
      return total;
    };
    std::vector<int> want{expected(0)};
    for (int v = 1; v <= 20; ++v) {
      batch([&] { sel.set(v); });
      // One entry per selector fits only because neighbouring totals differ: with the initial
      // values each step adds 8, or takes away 24 when a pick wraps from 15 to 0. Two equal totals
      // in a row would not rerun the effect, and seen would come out shorter than want.
      want.push_back(expected(v));
    }
    EXPECT_EQ(computes, 21);
    // Selector 20 picks 4, 5, 8, 13, 4, 13, 8, 5: a source it does not read changes nothing.
    batch([&] { sources[0].set(1000); });
    EXPECT_EQ(computes, 21);
    // Selector 20 reads source 13 twice, so going from 13 to 1013 raises the total by 2000, from
    // 60 to 2060, with a single recomputation.
    batch([&] { sources[13].set(1013); });
    want.push_back(expected(20));
    EXPECT_EQ(computes, 22);
    EXPECT_EQ(seen, want);
  });
}

TEST(Shapes, AvoidablePropagationStopsAtTheEqualMemo) {
  in_fresh_runtime([] {
    Signal<int> src = create_signal(root_owner(), 0);
    // The writes 1 to 10 all leave this at 1, so the gate recomputes while nothing below it has
    // to.
    Memo<int> gate = create_memo([src] { return src.get() >= 0 ? 1 : 0; });
    int computes = 0;
    Memo<int> end = chain_from(gate, 50, &computes);
    int runs = 0;
    create_effect([&, end] { end.get(), ++runs; });
    write_series(src, 10);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(computes, 50);  // the first run's only
    // The gate drops to 0 for the first time, so the end of the chain goes from 51 to 50 and the
    // effect runs again.
    batch([&] { src.set(-1); });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(end.get_untracked(), 50);
  });
}

// The cellx benchmark's graph: layers of four cells, each from two cells of the layer above.
struct Cellx {
  std::array<Signal<int>, 4> start;
  std::array<Memo<int>, 4> end;
  // The effects keep pointers into this vector, so it must not be resized, nor the Cellx copied or
  // moved to another place, while they are alive.
  std::vector<int> seen;  // what each cell's effect saw last, four per layer

  explicit Cellx(int layers) : seen(4 * layers) {
    for (int k = 0; k < 4; ++k)
      start[k] = create_signal(root_owner(), k + 1);
    for (int k = 0; k < 4; ++k) {
      Signal<int> s = start[k];
      // This first row only mirrors the start signals, so the layers below can be built from memos
      // alone.
      end[k] = create_memo([s] { return s.get(); });
    }
    for (int layer = 0; layer < layers; ++layer) {
      // Copies the four handles, because end is replaced in the next statement while the new memos
      // go on reading the old row.
      auto [a, b, c, d] = end;
      // From the row 1, 2, 3, 4 the next one is 2, 1 - 3 = -2, 2 + 4 = 6, 3.
      end = {
          create_memo([b] { return b.get(); }), create_memo([a, c] { return a.get() - c.get(); }),
          create_memo([b, d] { return b.get() + d.get(); }), create_memo([c] { return c.get(); })};
      for (int k = 0; k < 4; ++k) {
        int* slot = &seen[4 * layer + k];
        create_effect([m = end[k], slot] { *slot = m.get(); });
      }
    }
  }
  void write(std::array<int, 4> values) {
    // One batch makes the four writes a single change, so no effect sees a row computed from a mix
    // of old and new inputs.
    batch([&] {
      for (int k = 0; k < 4; ++k)
        start[k].set(values[k]);
    });
  }
  std::array<int, 4> end_values() const {
    return {end[0].get_untracked(), end[1].get_untracked(), end[2].get_untracked(),
            end[3].get_untracked()};
  }
};

TEST(Shapes, CellxLayersHoldTheBenchmarksKnownValues) {
  in_fresh_runtime([] {
    Cellx graph(1000);
    EXPECT_EQ(graph.end_values(), (std::array<int, 4>{-3, -6, -2, 2}));
    graph.write({4, 3, 2, 1});
    EXPECT_EQ(graph.end_values(), (std::array<int, 4>{-2, -4, 2, 3}));
    // Every effect saw its cell's value, layer by layer.
    std::mt19937 random(77);
    for (int round = 0; round < 5; ++round) {
      std::array<int, 4> values;
      // The inputs lie between -50 and 49. The seed is fixed, so every run of the test draws the
      // same numbers.
      for (int& v : values)
        v = static_cast<int>(random() % 100) - 50;
      graph.write(values);
      for (int layer = 0; layer < 1000; ++layer) {
        auto [a, b, c, d] = values;
        // Applies the layer rule to plain ints. After the loop values holds the last row, which is
        // then compared with the memos at the end of the graph.
        values = {b, a - c, b + d, c};
        // Stops at the first wrong layer, since an error there would carry on into the layers
        // below it and flood the output.
        ASSERT_EQ((std::array<int, 4>{graph.seen[4 * layer], graph.seen[4 * layer + 1],
                                      graph.seen[4 * layer + 2], graph.seen[4 * layer + 3]}),
                  values)
            << "layer " << layer << " of round " << round;
      }
      EXPECT_EQ(graph.end_values(), values);
    }
  });
}

TEST(Shapes, CreateDisposeChurnLeavesNothingBehind) {
  in_fresh_runtime([] {
    const std::uint32_t nodes_before = runtime()->node_store.size();
    const std::uint32_t owners_before = runtime()->owner_store.size();
    long runs = 0;
    long total = 0;
    std::vector<Signal<int>> kept;
    for (int i = 0; i < 50; ++i) {
      OwnerKey scope = new_child_owner();
      run_under_owner(scope, [&] {
        for (int k = 0; k < 10; ++k) {
          // The signal is given its owner explicitly, while the memo and the effect take the
          // current one set by run_under_owner. Disposing the scope has to free all three kinds.
          Signal<int> s = create_signal(scope, k);
          Memo<int> m = create_memo([s] { return s.get() * 2; });
          create_effect([&, m] { total += m.get(), ++runs; });
          if (k == 0) kept.push_back(s);
        }
      });
      dispose_owner(scope);
    }
    EXPECT_EQ(runs, 500);
    // Each scope adds 2 * (0 + 1 + ... + 9) = 90.
    EXPECT_EQ(total, 50 * 90);
    // The 1500 nodes made by the loop must be gone. Comparing with the earlier count leaves out
    // whatever the runtime had before it.
    EXPECT_EQ(runtime()->node_store.size(), nodes_before);
    EXPECT_EQ(runtime()->owner_store.size(), owners_before);
    // Writes to the disposed signals reach nothing.
    for (Signal<int> s : kept)
      batch([&] { s.set(7); });
    EXPECT_EQ(runs, 500);
  });
}

// A long pass queued out of order (as marking leaves it in a layered graph) runs in drain order:
// priority, then owner depth, then creation.
TEST(Shapes, LongPassesRunInDrainOrder) {
  in_fresh_runtime([] {
    constexpr int kEffects = 300;
    Signal<int> src = create_signal(root_owner(), 0);
    // The index of a scope in this vector equals its depth, with the root at 0, so one random
    // number serves both to pick the scope and to predict the order.
    std::vector<OwnerKey> owners{root_owner()};
    for (int d = 1; d < 4; ++d)
      owners.push_back(child_owner_under(owners.back()));
    struct Made {
      std::uint8_t priority;
      std::uint32_t depth;
      int creation;
    };
    std::vector<Made> made;
    std::vector<int> order;
    std::mt19937 random(7);
    // Each effect reads the source through a memo of its own, created in a shuffled order of
    // the memos, so that marking queues the effects in no order of theirs.
    std::vector<Memo<int>> memos;
    for (int i = 0; i < kEffects; ++i)
      memos.push_back(create_memo([src] { return src.get(); }));
    std::vector<int> picks(kEffects);
    for (int i = 0; i < kEffects; ++i)
      picks[i] = i;
    // The permutation can differ between standard libraries, but the expected order comes from
    // made, so the test does not depend on it.
    std::shuffle(picks.begin(), picks.end(), random);
    for (int i = 0; i < kEffects; ++i) {
      const auto priority = static_cast<std::uint8_t>(random() % 2);
      const auto depth = static_cast<std::uint32_t>(random() % owners.size());
      made.push_back({priority, depth, i});
      run_under_owner(owners[depth], [&, m = memos[picks[i]]] {
        create_effect(
            [&, m, i] {
              // The run at creation sees 0 and records nothing, so order holds just the pass after
              // the write.
              if (m.get() > 0) order.push_back(i);
            },
            priority);
      });
    }
    batch([&] { src.set(1); });
    std::vector<Made> sorted = made;
    // Creation numbers are unique, so no two entries compare equal and it does not matter that
    // std::sort is not stable.
    std::sort(sorted.begin(), sorted.end(), [](const Made& a, const Made& b) {
      if (a.priority != b.priority) return a.priority < b.priority;
      if (a.depth != b.depth) return a.depth < b.depth;
      return a.creation < b.creation;
    });
    std::vector<int> want;
    for (const Made& m : sorted)
      want.push_back(m.creation);
    EXPECT_EQ(order, want);
  });
}

// A long pass of one scope's effects, queued in no order of theirs and with some of them disposed
// after they were queued, runs the live ones in creation order.
TEST(Shapes, LongPassesOfOneScopeRunInCreationOrder) {
  in_fresh_runtime([] {
    constexpr int kEffects = 300;
    Signal<int> src = create_signal(root_owner(), 0);
    std::mt19937 random(11);
    std::vector<Memo<int>> memos;
    for (int i = 0; i < kEffects; ++i)
      memos.push_back(create_memo([src] { return src.get(); }));
    std::vector<int> picks(kEffects);
    for (int i = 0; i < kEffects; ++i)
      picks[i] = i;
    std::shuffle(picks.begin(), picks.end(), random);
    const OwnerKey doomed = new_child_owner();
    std::vector<int> order;
    std::vector<int> want;
    for (int i = 0; i < kEffects; ++i) {
      // Picks 3, 10, ..., 297: 43 effects to be disposed, which leaves 257 that must run.
      const bool gone = i % 7 == 3;
      run_under_owner(gone ? doomed : root_owner(), [&, m = memos[picks[i]]] {
        create_effect([&, m, i] {
          if (m.get() > 0) order.push_back(i);
        });
      });
      if (!gone) want.push_back(i);
    }
    batch([&] {
      src.set(1);
      dispose_owner(doomed);  // queued, then gone before the drain
    });
    EXPECT_EQ(order, want);
  });
}

// Scopes nested deeper than a drain rank holds take the pass the long way, in the same order.
TEST(Shapes, PassesWithVeryDeepScopesRunInDrainOrder) {
  in_fresh_runtime([] {
    OwnerKey deep = root_owner();
    for (int d = 0; d < 70'000; ++d)
      deep = child_owner_under(deep);
    OwnerKey one = new_child_owner();
    OwnerKey two = child_owner_under(one);
    std::vector<Signal<int>> sources;
    std::vector<char> order;
    const std::pair<OwnerKey, char> made[] = {{deep, 'a'}, {one, 'b'}, {two, 'c'}};
    // The effects are created in the order a, b, c, but their depths are 70,000, 1 and 2, so only
    // sorting by depth gives b, c, a.
    for (const auto& [owner, name] : made) {
      Signal<int> s = create_signal(root_owner(), 0);
      sources.push_back(s);
      run_under_owner(owner, [&, s, name = name] {
        create_effect([&, s, name] {
          if (s.get() > 0) order.push_back(name);
        });
      });
    }
    // One batch puts all three into the same pass. Separate writes would run them one by one as a,
    // b, c, and the sorting would not be tested.
    batch([&] {
      for (Signal<int> s : sources)
        s.set(1);
    });
    EXPECT_EQ(order, (std::vector<char>{'b', 'c', 'a'}));
  });
}

}  // namespace
}  // namespace zun_reactive
