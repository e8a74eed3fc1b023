// What the worker boundary costs by itself: a trip to an idle worker, back to
// back and with the worker asleep between trips.
#include <chrono>
#include <string>
#include <thread>

#include "addon_decoder.h"
#include "cases.h"
#include "turns.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

constexpr std::size_t kTripsPerPass = 20;
// Long enough between trips for a worker to stop looking for the next
// request and sleep.
constexpr std::chrono::milliseconds kPause{5};

const Bytes& EmptyDocument() {
  static const std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
  static const Bytes bytes(text.begin(), text.end());
  return bytes;
}

bool ParseInProcess() {
  return svg::renderer::RsvgDocument::Parse(EmptyDocument().data(), EmptyDocument().size()) !=
         nullptr;
}

// A pass of trips (bool()); with a pause, each trip comes `kPause` after the
// last answer and only the trips are timed: the processor time of the pass
// (the rounds take it around the whole pass) includes what either side spends
// while the host pauses.
template <typename Trip>
std::function<std::optional<Sample>()> Trips(Trip trip, bool pause) {
  return [trip, pause]() -> std::optional<Sample> {
    double seconds = 0;
    for (std::size_t i = 0; i < kTripsPerPass; ++i) {
      if (pause) std::this_thread::sleep_for(kPause);
      const std::optional<Sample> one = TimedPass(1, trip);
      if (!one) return std::nullopt;
      seconds += one->seconds;
    }
    return Sample{seconds, static_cast<double>(kTripsPerPass)};
  };
}

// Loads of an empty document on a warm add-on, each one request to an idle
// worker and its answer, against the same document parsed in-process.
void IdleWorkerTrip(benchmark::State& state, bool pause) {
  AddonDecoder addon;
  const auto load = [&addon] {
    std::uint32_t width = 0, height = 0;
    return addon.Load(EmptyDocument(), width, height);
  };
  RunInTurns(state, {{"in-process", Trips(ParseInProcess, pause)}, {"addon", Trips(load, pause)}},
             pause ? Rounds{0.5, 5} : Rounds{});
}

}  // namespace

void AddFixedCostCases(Cases& cases, const Corpus&) {
  cases.Register("trip", [](benchmark::State& state) { IdleWorkerTrip(state, false); });
  cases.AddRow({"idle-worker trip back to back: load of an empty document (vs in-process parse)",
                Measure::TimePerImage, "trip", "addon", "", "in-process", Target::None()});
  cases.Register("trip-asleep", [](benchmark::State& state) { IdleWorkerTrip(state, true); });
  cases.AddRow({"idle-worker trip, worker asleep (5 ms between trips; cpu includes the pauses)",
                Measure::TimePerImage, "trip-asleep", "addon", "", "in-process", Target::None()});
}

}  // namespace bench
