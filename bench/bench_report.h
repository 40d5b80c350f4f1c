// A console reporter that also keeps the fastest time per benchmark, for the
// side-by-side tables the benchmark programs print at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace valcor::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the fastest run counts: the one least disturbed by
    // other work on the machine.
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      std::string name = run.run_name.function_name;
      auto it = times.find(name);
      double t = run.GetAdjustedRealTime();
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace valcor::bench
