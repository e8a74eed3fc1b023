/*
 * Passes runs on to the console and keeps the counters of successful ones by benchmark and counter
 * name, for lookup afterwards.
 */
#include "collecting_reporter.h"

namespace bench {

void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
    // function_name is the name as registered, without suffixes such as /iterations:1/real_time,
    // so the keys of the cases find it.
    auto& kept = counters_[run.run_name.function_name];
    for (const auto& [name, counter] : run.counters) kept[name] = counter.value;
  }
}

std::optional<double> CollectingReporter::Counter(const std::string& benchmark,
                                                  const std::string& counter) const {
  const auto run = counters_.find(benchmark);
  if (run == counters_.end()) return std::nullopt;
  const auto found = run->second.find(counter);
  if (found == run->second.end()) return std::nullopt;
  return found->second;
}

}  // namespace bench
