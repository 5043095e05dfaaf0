// Shapes of real UIs, timed per operation ("ns/op"), the same as bench/js-signals/bench.mjs runs
// on the JavaScript signal libraries (bench/js-signals/compare prints both side by side):
//  - deep: a chain of 50 memos over one signal, one effect at its end, batched writes;
//  - diamond: one signal, five memos reading it, one effect reading all five;
//  - fanout: one signal read by 1,000 memos, each read by an effect of its own;
//  - fanin: 100 signals summed by one memo, read by one effect; one source written per op;
//  - reads: one memo read 30 times by one effect;
//  - dynamic: a memo whose sources change on every run (8 of 16 signals, picked by a selector);
//  - cutoff: a memo whose value never changes in front of a chain of 50 memos and an effect;
//  - scopes: creating and disposing a scope of 10 signals, 10 memos and 10 effects;
//  - triangle: a chain of 10 whose every link (the signal too) also feeds one sum, read by an
//  effect;
//  - mux: 100 signals gathered into one memo of all their values, split back out into 100 memos,
//    each with a memo of its own and an effect; one source written per op;
//  - cellx: 1,000 layers of four memos, each from two cells of the layer above (the cellx
//    benchmark's graph), an effect on every memo; all four signals written per op.
// Every shape checks its results and fails the run when they are wrong.

#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include <zun_reactive/effect.hpp>

// Counts the program's heap allocations, for the allocations per node of the scopes shape.
namespace {
long g_allocations = 0;
}

[[gnu::noinline]] void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace zun_reactive;

void report(benchmark::State& state, long ops, bool ok, const char* what) {
  if (!ok) state.SkipWithError(what);
  state.counters["ns/op"] = benchmark::Counter(
      static_cast<double>(ops), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Runs `writes` batched writes per benchmark iteration; answers how many ran in all.
template <class W>
long drive(benchmark::State& state, int writes, W&& write) {
  long total = 0;
  for (auto _ : state) {
    for (int i = 0; i < writes; ++i)
      batch(write);
    total += writes;
  }
  return total;
}

// A chain of `length` memos, each one more than the memo before, starting from `first`.
Memo<int> chain_from(Memo<int> first, int length) {
  Memo<int> last = first;
  for (int i = 0; i < length; ++i) {
    Memo<int> prev = last;
    last = create_memo([prev] { return prev.get() + 1; });
  }
  return last;
}

void BM_Deep(benchmark::State& state) {
  constexpr int kWrites = 10'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  long runs = 0;
  Memo<int> last = run_under_owner(scope, [&] {
    Memo<int> end = chain_from(create_memo([src] { return src.get() + 1; }), 49);
    create_effect([end, &runs] { benchmark::DoNotOptimize(end.get()), ++runs; });
    return end;
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] { src.set(++v); });
  report(state, writes, last.get_untracked() == v + 50 && runs == writes + 1, "chain out of date");
  dispose_owner(scope);
}
BENCHMARK(BM_Deep)->Unit(benchmark::kMillisecond);

void BM_Diamond(benchmark::State& state) {
  constexpr int kWrites = 20'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  long runs = 0;
  int sum = 0;
  run_under_owner(scope, [&] {
    std::vector<Memo<int>> mids;
    for (int i = 0; i < 5; ++i)
      mids.push_back(create_memo([src, i] { return src.get() + i; }));
    create_effect([mids, &runs, &sum] {
      sum = 0;
      for (const Memo<int>& m : mids)
        sum += m.get();
      ++runs;
    });
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] { src.set(++v); });
  report(state, writes, runs == writes + 1 && sum == 5 * v + 10, "effect ran wrongly");
  dispose_owner(scope);
}
BENCHMARK(BM_Diamond)->Unit(benchmark::kMillisecond);

void BM_FanOut(benchmark::State& state) {
  constexpr int kWidth = 1'000;
  constexpr int kWrites = 1'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  long runs = 0;
  long total = 0;
  run_under_owner(scope, [&] {
    for (int i = 0; i < kWidth; ++i) {
      Memo<int> m = create_memo([src, i] { return src.get() + i; });
      create_effect([m, &runs, &total] { total += m.get(), ++runs; });
    }
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] { src.set(++v); });
  // After write w every effect sees w + its index; the first runs saw w = 0.
  long expected = kWidth * (kWidth - 1) / 2 * (writes + 1) + kWidth * (writes * (writes + 1) / 2);
  report(state, writes, runs == kWidth * (writes + 1) && total == expected, "fan-out wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_FanOut)->Unit(benchmark::kMillisecond);

void BM_FanIn(benchmark::State& state) {
  constexpr int kSources = 100;
  constexpr int kWrites = 10'000;
  OwnerKey scope = new_child_owner();
  std::vector<Signal<int>> sources;
  for (int i = 0; i < kSources; ++i)
    sources.push_back(create_signal(scope, i));
  long runs = 0;
  Memo<long> sum = run_under_owner(scope, [&] {
    Memo<long> s = create_memo([sources] {
      long total = 0;
      for (const Signal<int>& src : sources)
        total += src.get();
      return total;
    });
    create_effect([s, &runs] { benchmark::DoNotOptimize(s.get()), ++runs; });
    return s;
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] {
    ++v;
    sources[v % kSources].set(kSources + v);
  });
  long expected = 0;
  for (const Signal<int>& src : sources)
    expected += src.get_untracked();
  report(state, writes, runs == writes + 1 && sum.get_untracked() == expected, "fan-in wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_FanIn)->Unit(benchmark::kMillisecond);

void BM_RepeatedReads(benchmark::State& state) {
  constexpr int kReads = 30;
  constexpr int kWrites = 20'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  long runs = 0;
  long last = 0;
  run_under_owner(scope, [&] {
    Memo<int> m = create_memo([src] { return src.get() * 2; });
    create_effect([m, &runs, &last] {
      long total = 0;
      for (int i = 0; i < kReads; ++i)
        total += m.get();
      last = total, ++runs;
    });
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] { src.set(++v); });
  report(state, writes, runs == writes + 1 && last == kReads * 2L * v, "repeated reads wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_RepeatedReads)->Unit(benchmark::kMillisecond);

void BM_DynamicDeps(benchmark::State& state) {
  constexpr int kSources = 16;
  constexpr int kPicked = 8;
  constexpr int kWrites = 10'000;
  OwnerKey scope = new_child_owner();
  std::vector<Signal<int>> sources;
  for (int i = 0; i < kSources; ++i)
    sources.push_back(create_signal(scope, i));
  Signal<int> sel = create_signal(scope, 0);
  long computes = 0;
  long runs = 0;
  auto pick = [](int s, int k) { return (s + k * k) % kSources; };
  Memo<int> picked = run_under_owner(scope, [&] {
    Memo<int> m = create_memo([sources, sel, pick, &computes] {
      int s = sel.get();
      int total = 0;
      for (int k = 0; k < kPicked; ++k)
        total += sources[pick(s, k)].get();
      ++computes;
      return total;
    });
    create_effect([m, &runs] { benchmark::DoNotOptimize(m.get()), ++runs; });
    return m;
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] { sel.set(++v); });
  int expected = 0;
  for (int k = 0; k < kPicked; ++k)
    expected += pick(v, k);  // source i holds i
  report(state, writes, computes == writes + 1 && picked.get_untracked() == expected && runs >= 1,
         "dynamic dependencies wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_DynamicDeps)->Unit(benchmark::kMillisecond);

void BM_EqualityCutoff(benchmark::State& state) {
  constexpr int kWrites = 10'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  long runs = 0;
  Memo<int> last = run_under_owner(scope, [&] {
    Memo<int> gate = create_memo([src] { return src.get() >= 0 ? 1 : 0; });
    Memo<int> end = chain_from(gate, 50);
    create_effect([end, &runs] { benchmark::DoNotOptimize(end.get()), ++runs; });
    return end;
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] { src.set(++v); });
  report(state, writes, runs == 1 && last.get_untracked() == 51, "cut-off wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_EqualityCutoff)->Unit(benchmark::kMillisecond);

void BM_CreateDispose(benchmark::State& state) {
  constexpr int kScopes = 1'000;
  constexpr int kEach = 10;
  long runs = 0;
  long total = 0;
  long scopes = 0;
  auto churn = [&] {
    for (int i = 0; i < kScopes; ++i) {
      OwnerKey scope = new_child_owner();
      run_under_owner(scope, [&] {
        for (int k = 0; k < kEach; ++k) {
          Signal<int> s = create_signal(scope, k);
          Memo<int> m = create_memo([s] { return s.get() * 2; });
          create_effect([m, &runs, &total] { total += m.get(), ++runs; });
        }
      });
      dispose_owner(scope);
    }
    scopes += kScopes;
  };
  churn();  // warms the pools up
  const long allocations_before = g_allocations;
  const long warm = scopes;
  for (auto _ : state)
    churn();
  state.counters["allocs/node"] = static_cast<double>(g_allocations - allocations_before) /
                                  static_cast<double>((scopes - warm) * kEach * 3);
  report(state, scopes - warm, runs == kEach * scopes && total == scopes * kEach * (kEach - 1),
         "scopes wrong");
}
BENCHMARK(BM_CreateDispose)->Unit(benchmark::kMillisecond);

void BM_Triangle(benchmark::State& state) {
  constexpr int kWidth = 10;
  constexpr int kWrites = 10'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  long runs = 0;
  long last = 0;
  run_under_owner(scope, [&] {
    std::vector<Memo<int>> links;  // the chain after the signal
    Memo<int> prev = create_memo([src] { return src.get() + 1; });
    links.push_back(prev);
    for (int i = 2; i < kWidth; ++i) {
      Memo<int> p = links.back();
      links.push_back(create_memo([p] { return p.get() + 1; }));
    }
    Memo<long> sum = create_memo([src, links] {
      long total = src.get();
      for (const Memo<int>& m : links)
        total += m.get();
      return total;
    });
    create_effect([sum, &runs, &last] { last = sum.get(), ++runs; });
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] { src.set(++v); });
  report(state, writes, runs == writes + 1 && last == kWidth * long{v} + kWidth * (kWidth - 1) / 2,
         "triangle wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_Triangle)->Unit(benchmark::kMillisecond);

void BM_Mux(benchmark::State& state) {
  constexpr int kSources = 100;
  constexpr int kWrites = 10'000;
  OwnerKey scope = new_child_owner();
  std::vector<Signal<int>> sources;
  for (int i = 0; i < kSources; ++i)
    sources.push_back(create_signal(scope, i));
  long runs = 0;
  std::vector<int> seen(kSources, -1);
  run_under_owner(scope, [&] {
    Memo<std::vector<int>> all = create_memo([sources] {
      std::vector<int> values;
      values.reserve(sources.size());
      for (const Signal<int>& s : sources)
        values.push_back(s.get());
      return values;
    });
    for (int i = 0; i < kSources; ++i) {
      Memo<int> part =
          create_memo([all, i] { return all.with([i](const auto& v) { return v[i]; }); });
      Memo<int> next = create_memo([part] { return part.get() + 1; });
      create_effect([next, i, &runs, &seen] { seen[i] = next.get(), ++runs; });
    }
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] {
    ++v;
    sources[v % kSources].set(kSources + v);
  });
  bool ok = runs == kSources + writes;
  for (int i = 0; i < kSources; ++i)
    ok = ok && seen[i] == sources[i].get_untracked() + 1;
  report(state, writes, ok, "mux wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_Mux)->Unit(benchmark::kMillisecond);

void BM_Cellx(benchmark::State& state) {
  constexpr int kLayers = 1'000;
  constexpr int kWrites = 100;
  OwnerKey scope = new_child_owner();
  std::array<Signal<int>, 4> start;
  for (int k = 0; k < 4; ++k)
    start[k] = create_signal(scope, k + 1);
  std::vector<int> seen(4 * kLayers);
  std::array<Memo<int>, 4> end = run_under_owner(scope, [&] {
    // The first layer reads the signals through memos of their own, so that every layer is memos.
    std::array<Memo<int>, 4> above;
    for (int k = 0; k < 4; ++k) {
      Signal<int> s = start[k];
      above[k] = create_memo([s] { return s.get(); });
    }
    for (int layer = 0; layer < kLayers; ++layer) {
      auto [a, b, c, d] = above;
      std::array<Memo<int>, 4> cells{
          create_memo([b] { return b.get(); }), create_memo([a, c] { return a.get() - c.get(); }),
          create_memo([b, d] { return b.get() + d.get(); }), create_memo([c] { return c.get(); })};
      for (int k = 0; k < 4; ++k) {
        Memo<int> m = cells[k];
        int* slot = &seen[4 * layer + k];
        create_effect([m, slot] { *slot = m.get(); });
      }
      above = cells;
    }
    return above;
  });
  int v = 0;
  const long writes = drive(state, kWrites, [&] {
    ++v;
    for (int k = 0; k < 4; ++k)
      start[k].set(v + 4 - k);
  });
  // Every layer against the same arithmetic done by hand.
  std::array<int, 4> expected{v + 4, v + 3, v + 2, v + 1};
  bool ok = true;
  for (int layer = 0; layer < kLayers; ++layer) {
    auto [a, b, c, d] = expected;
    expected = {b, a - c, b + d, c};
    for (int k = 0; k < 4; ++k)
      ok = ok && seen[4 * layer + k] == expected[k];
  }
  for (int k = 0; k < 4; ++k)
    ok = ok && end[k].get_untracked() == expected[k];
  report(state, writes, ok, "cellx wrong");
  dispose_owner(scope);
}
BENCHMARK(BM_Cellx)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
