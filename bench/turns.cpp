/*
 * Measures contenders in interleaved rounds and reduces the results to benchmark counters.
 * RunInTurns builds a Turns, whose Run warms up and then calls Pass for one contender after
 * another; Pass adds to that contender's Tally, and Report turns the tallies into medians and
 * ratios. Report may follow only a successful Run with at least one round, because a median needs
 * a value. Contender 0 is the yardstick throughout.
 */
#include "turns.h"

#include <algorithm>

#include "page_faults.h"
#include "processor_time.h"

namespace bench {
namespace {

// Takes a copy because it sorts, and needs at least one value. An even count averages the middle
// two: 1, 2, 3, 10 gives 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What the rounds gathered for one contender.
struct Tally {
  // Entry r belongs to round r in each contender's tally; MedianRatio relies on that to pair them.
  std::vector<double> secondsPerImage;    // one per round
  std::vector<double> processorPerImage;  // one per round
  double images = 0;
  long faults = 0;
};

class Turns {
 public:
  Turns(const std::vector<Contender>& contenders, Rounds rounds)
      : contenders_(contenders), rounds_(rounds), tallies_(contenders.size()) {}

  // The name of the contender that failed, or empty.
  std::string Run() {
    for (const Contender& contender : contenders_) {
      // Calls the contender directly and not through Pass, so the warm-up leaves nothing in the
      // tallies.
      if (!contender.pass()) return contender.name;
    }
    const auto start = std::chrono::steady_clock::now();
    // Goes on until both limits are met, and looks at the clock only between rounds, so the
    // contenders end with equally many entries.
    for (int round = 0; round < rounds_.atLeast || Since(start) < rounds_.seconds; ++round) {
      for (std::size_t k = 0; k < contenders_.size(); ++k) {
        // With three contenders, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
        const std::size_t i = (round + k) % contenders_.size();
        if (!Pass(i)) return contenders_[i].name;
      }
    }
    return "";
  }

  void Report(benchmark::State& state) const {
    const Tally& yardstick = tallies_.front();
    for (std::size_t i = 0; i < contenders_.size(); ++i) {
      const Tally& tally = tallies_[i];
      const std::string& name = contenders_[i].name;
      state.counters[name + ".s"] = Median(tally.secondsPerImage);
      // A mean over all images of all rounds, not a median; Pass has refused empty samples, so the
      // divisor is positive.
      state.counters[name + ".faults"] = static_cast<double>(tally.faults) / tally.images;
      state.counters[name + ".cpu"] = Median(tally.processorPerImage);
      if (i == 0) continue;
      state.counters[name + ".ratio"] =
          MedianRatio(tally.secondsPerImage, yardstick.secondsPerImage);
      state.counters[name + ".cpuratio"] =
          MedianRatio(tally.processorPerImage, yardstick.processorPerImage);
    }
  }

 private:
  static double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // Divides round by round before taking the median, so that a slow spell hitting both contenders
  // in a round largely cancels out. Rounds with a zero base are left out; if none remain, the
  // result is 0, which the summary treats as missing.
  static double MedianRatio(const std::vector<double>& values, const std::vector<double>& base) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < values.size() && round < base.size(); ++round) {
      if (base[round] > 0) ratios.push_back(values[round] / base[round]);
    }
    return ratios.empty() ? 0 : Median(ratios);
  }

  bool Pass(std::size_t i) {
    const long faults = MinorPageFaults();
    const ProcessorTimer processor;
    const std::optional<Sample> sample = contenders_[i].pass();
    // Read straight after the pass, so that the bookkeeping below is not charged to the contender.
    const double processorSeconds = processor.Seconds();
    if (!sample || sample->images <= 0) return false;
    Tally& tally = tallies_[i];
    tally.faults += MinorPageFaults() - faults;
    tally.images += sample->images;
    tally.secondsPerImage.push_back(sample->seconds / sample->images);
    // A pass that measured its own processor time takes precedence over the timer around it.
    tally.processorPerImage.push_back(sample->processorSeconds.value_or(processorSeconds) /
                                      sample->images);
    return true;
  }

  const std::vector<Contender>& contenders_;
  Rounds rounds_;
  std::vector<Tally> tallies_;
};

}  // namespace

void RunInTurns(benchmark::State& state, const std::vector<Contender>& contenders, Rounds rounds) {
  for (auto _ : state) {
    // A fresh set of tallies for each benchmark iteration; Report overwrites the counters, so the
    // last iteration's figures remain.
    Turns turns(contenders, rounds);
    const std::string failed = turns.Run();
    if (!failed.empty()) {
      state.SkipWithError((failed + " failed").c_str());
      // SkipWithError does not leave the loop by itself, and Report must not see incomplete
      // tallies.
      break;
    }
    turns.Report(state);
  }
}

}  // namespace bench
