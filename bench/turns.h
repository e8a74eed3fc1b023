// Contenders measured in turns. Every round runs each contender's pass once,
// in an order that rotates from round to round, so that a busy spell on a
// machine that others share falls on all of them alike; what counts is the
// median over the rounds, and the median of the per-round ratios against the
// first contender, the yardstick.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// One pass of a contender: the wall time it measured and the images it made,
// and the processor time when the pass measured it itself (a pass that runs
// in another process); otherwise the rounds measure it around the pass.
struct Sample {
  double seconds;
  double images;
  std::optional<double> processorSeconds = std::nullopt;
};

struct Contender {
  std::string name;
  std::function<std::optional<Sample>()> pass;  // nullopt when it failed
};

struct Rounds {
  double seconds = 1.5;  // rounds go on at least this long
  int atLeast = 3;       // and at least this many times
};

// Runs a warm-up pass of each contender (untimed: it starts what needs
// starting and faults in what stays), then the rounds. Sets the counters the
// summary reads, per contender: "<name>.s", the median seconds per image;
// "<name>.ratio" (all but the yardstick), the median of the per-round ratios
// of seconds per image to the yardstick's; "<name>.faults", this process's
// minor page faults per image; "<name>.cpu", the median processor seconds
// per image of this process and its workers (processor_time.h), and
// "<name>.cpuratio" (all but the yardstick), the median of the per-round
// ratios of it to the yardstick's.
void RunInTurns(benchmark::State& state, const std::vector<Contender>& contenders,
                Rounds rounds = {});

// Times `run` (bool()), which makes `images` images.
template <typename Run>
std::optional<Sample> TimedPass(std::size_t images, Run&& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) return std::nullopt;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return Sample{elapsed.count(), static_cast<double>(images)};
}

}  // namespace bench
