// The console reporter of a benchmark that prints the ratio of two of its runs: it keeps each
// benchmark's time per iteration while printing as usual.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      times[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpuTimes[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  //! The real time per iteration of each benchmark by name.
  std::map<std::string, double> times;
  //! The processor time per iteration of each benchmark by name (the running thread's).
  std::map<std::string, double> cpuTimes;
};
