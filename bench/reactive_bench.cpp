// Graphs we compare against the fastest JavaScript signal libraries:
//  - a chain of 50 memos over one signal, one effect at its end, driven by batched writes;
//  - a diamond: one signal, five memos reading it, one effect reading all five.
// Each reports the time per write ("ns/write").

#include <vector>

#include <benchmark/benchmark.h>

#include <zun_reactive/effect.hpp>

namespace {

using namespace zun_reactive;

void BM_MemoChain50(benchmark::State& state) {
  constexpr int kWrites = 10'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  std::vector<Memo<int>> chain;
  run_under_owner(scope, [&] {
    chain.push_back(create_memo([src] { return src.get() + 1; }));
    for (int i = 1; i < 50; ++i) {
      Memo<int> prev = chain.back();
      chain.push_back(create_memo([prev] { return prev.get() + 1; }));
    }
    create_effect([last = chain.back()] { benchmark::DoNotOptimize(last.get()); });
  });
  int v = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; ++i)
      batch([&] { src.set(++v); });
  }
  if (chain.back().get_untracked() != v + 50) state.SkipWithError("chain out of date");
  state.counters["ns/write"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWrites,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  dispose_owner(scope);
}
BENCHMARK(BM_MemoChain50)->Unit(benchmark::kMillisecond);

void BM_Diamond5(benchmark::State& state) {
  constexpr int kWrites = 20'000;
  OwnerKey scope = new_child_owner();
  Signal<int> src = create_signal(scope, 0);
  long effect_runs = 0;
  run_under_owner(scope, [&] {
    std::vector<Memo<int>> mids;
    for (int i = 0; i < 5; ++i)
      mids.push_back(create_memo([src, i] { return src.get() * i; }));
    create_effect([mids, &effect_runs] {
      int sum = 0;
      for (const Memo<int>& m : mids)
        sum += m.get();
      benchmark::DoNotOptimize(sum);
      ++effect_runs;
    });
  });
  int v = 0;
  long writes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; ++i)
      batch([&] { src.set(++v); });
    writes += kWrites;
  }
  if (effect_runs != writes + 1) state.SkipWithError("effect ran a wrong number of times");
  state.counters["ns/write"] = benchmark::Counter(
      static_cast<double>(writes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  dispose_owner(scope);
}
BENCHMARK(BM_Diamond5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
