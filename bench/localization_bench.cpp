// Message lookup and formatting: a catalog message with two text arguments looked up through
// the fallback chain, the same with a number argument written by ICU, and a plain core message.
// Each reports the time per lookup ("ns/lookup").

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <zun_localization/catalog.hpp>
#include <zun_localization/locale.hpp>

namespace {

using namespace zun_localization;

const Catalog kApp[] = {
    {"en",
     "greeting = Hello {$name}, welcome to {$place}!\n"
     "files = { $count ->\n"
     "    [one] {$count} file in {$place}\n"
     "   *[other] {$count} files in {$place}\n"
     "}\n"},
    {"fr", "greeting = Bonjour {$name}, bienvenue dans {$place} !\n"},
};

void report(benchmark::State& state) {
  state.counters["ns/lookup"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LookupTwoTextArguments(benchmark::State& state) {
  set_app_catalogs("en", kApp);
  const std::vector<MessageArg> args = {
      {"name", std::string("Ada Lovelace")},
      {"place", std::string("the Analytical Engine workshop")},
  };
  for (auto _ : state) {
    std::string text = tr_args("fr-CA", "greeting", args);
    benchmark::DoNotOptimize(text);
  }
  report(state);
}
BENCHMARK(BM_LookupTwoTextArguments);

void BM_LookupPluralAndNumber(benchmark::State& state) {
  set_app_catalogs("en", kApp);
  const std::vector<MessageArg> args = {
      {"count", 1234.0},
      {"place", std::string("the project folder")},
  };
  for (auto _ : state) {
    std::string text = tr_args("en", "files", args);
    benchmark::DoNotOptimize(text);
  }
  report(state);
}
BENCHMARK(BM_LookupPluralAndNumber);

void BM_CoreMessageInCurrentLocale(benchmark::State& state) {
  for (auto _ : state) {
    std::string text = tr("zun_color_shade");
    benchmark::DoNotOptimize(text);
  }
  report(state);
}
BENCHMARK(BM_CoreMessageInCurrentLocale);

}  // namespace

BENCHMARK_MAIN();
