// The console output of Google Benchmark, with each benchmark's counters kept
// for the summary.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Empty when the benchmark did not run, failed or has no such counter.
  std::optional<double> Counter(const std::string& benchmark, const std::string& counter) const;

 private:
  std::map<std::string, std::map<std::string, double>> counters_;
};

}  // namespace bench
