// The console output of Google Benchmark, with the best of each benchmark's
// repetitions kept for the summary: on a machine that others share, the
// fastest repetition is the one least disturbed by them, for the add-on and
// its yardsticks alike.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

struct Measurement {
  double imagesPerSecond = 0;  // wall-clock, all threads together
  double faultsPerImage = 0;   // minor page faults of this process
};

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  // Null when the benchmark did not run or failed.
  const Measurement* Find(const std::string& name) const;

 private:
  std::map<std::string, Measurement> measurements_;
};

}  // namespace bench
