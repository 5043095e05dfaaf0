#pragma once

// A console reporter that also keeps each benchmark's real time per iteration (the median when
// repeated), so that a bench can print the ratios of two of them after the run.

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace zun_bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool usable = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
      if (usable && !run.error_occurred)
        nanoseconds[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // By benchmark name: the real time per iteration, in its time unit (nanoseconds unless set).
  std::map<std::string, double> nanoseconds;
};

}  // namespace zun_bench
