// The summary after the runs: each case with the add-on, its yardsticks, the
// ratio and its target, on the console and as CSV.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "collecting_reporter.h"

namespace bench {

// What a case's numbers mean: seconds per image (lower is better) or images
// per second (higher is better).
enum class Measure { TimePerImage, ImagesPerSecond };

// The ratio add-on / yardstick that a case is held to.
struct Target {
  enum class Bound { None, AtMost, AtLeast };
  Bound bound = Bound::None;
  double ratio = 0;

  static Target None() { return {}; }
  static Target AtMost(double ratio) { return {Bound::AtMost, ratio}; }
  static Target AtLeast(double ratio) { return {Bound::AtLeast, ratio}; }
};

// What a row's target holds: wall time (or throughput), or processor time
// per image of the host and its workers.
enum class Basis { Wall, Processor };

// One case: a benchmark and the names of its contenders (empty when the case
// has no such contender).
struct Row {
  std::string label;
  Measure measure;
  std::string benchmark;
  std::string addon;
  std::string fresh;      // in-process into a fresh surface
  std::string yardstick;  // in-process into the host's warm buffer, or memcpy
  Target target;
  Basis basis = Basis::Wall;
};

void PrintSummary(const std::vector<Row>& rows, const CollectingReporter& results, std::FILE* out);
// Throws std::runtime_error when the file cannot be written.
void WriteCsv(const std::vector<Row>& rows, const CollectingReporter& results,
              const std::string& path);

}  // namespace bench
