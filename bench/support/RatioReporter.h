// The console reporter of a benchmark that prints the ratio of two of its runs: it keeps each
// benchmark's time per iteration while printing as usual. A benchmark run in repetitions
// (--benchmark_repetitions) is kept by the median of its repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // The aggregates of repetitions come after the repetitions themselves: the median
      // replaces what the last repetition left under the benchmark's name.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      const std::string name =
          r.run_type == Run::RT_Aggregate ? r.run_name.str() : r.benchmark_name();
      times[name] = r.GetAdjustedRealTime();
      cpuTimes[name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  //! The real time per iteration of each benchmark by name (the median over repetitions).
  std::map<std::string, double> times;
  //! The processor time per iteration of each benchmark by name (the running thread's; the
  //! median over repetitions).
  std::map<std::string, double> cpuTimes;
};
