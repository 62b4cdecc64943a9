// The console report of a benchmark program, keeping the time per pass of every plain
// run so that the program can print throughput ratios against its references at the end.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Throughput of a against its reference b; 0 when either did not run.
  double Ratio(const std::string& a, const std::string& b) const {
    auto x = seconds.find(a), y = seconds.find(b);
    return x == seconds.end() || y == seconds.end() || x->second <= 0 ? 0 : y->second / x->second;
  }
  std::map<std::string, double> seconds;
};
