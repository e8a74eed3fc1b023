#include "collecting_reporter.h"

namespace bench {
namespace {

double CounterOf(const benchmark::BenchmarkReporter::Run& run, const char* name) {
  const auto found = run.counters.find(name);
  return found == run.counters.end() ? 0 : found->second.value;
}

}  // namespace

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  std::vector<Run> repetitions;
  for (const Run& run : runs) {
    if (run.run_type == Run::RT_Iteration) repetitions.push_back(run);
  }
  ConsoleReporter::ReportRuns(repetitions);
  for (const Run& run : repetitions) {
    if (run.error_occurred) continue;
    const Measurement measurement{CounterOf(run, "items_per_second"), CounterOf(run, "faults")};
    auto [kept, added] = measurements_.emplace(run.run_name.function_name, measurement);
    if (!added && measurement.imagesPerSecond > kept->second.imagesPerSecond) {
      kept->second = measurement;
    }
  }
}

const Measurement* CollectingReporter::Find(const std::string& name) const {
  const auto found = measurements_.find(name);
  return found == measurements_.end() ? nullptr : &found->second;
}

}  // namespace bench
