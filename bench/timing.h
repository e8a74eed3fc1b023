// The loop shared by the decode benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "documents.h"
#include "page_faults.h"

namespace bench {

// Sets what the summary reads: images per second (wall-clock, all threads
// together) and this process's page faults per image.
inline void ReportImages(benchmark::State& state, std::size_t imagesPerIteration,
                         long faultsBefore) {
  const double images = static_cast<double>(state.iterations() * imagesPerIteration);
  state.SetItemsProcessed(static_cast<int64_t>(images));
  const double faults = static_cast<double>(MinorPageFaults() - faultsBefore);
  // The count is the whole process's; each thread reports its share.
  state.counters["faults"] = benchmark::Counter(
      images > 0 ? faults / (images * state.threads()) : 0, benchmark::Counter::kAvgThreads);
}

// Times `decode` (bool(const Image&, uint8_t* pixels)) over every image per
// iteration, after one untimed pass that starts what has to be started and
// faults in the memory that stays.
template <typename Decode>
void TimeImages(benchmark::State& state, const std::vector<Image>& images, std::uint8_t* pixels,
                Decode&& decode) {
  const auto pass = [&] {
    for (const Image& image : images) {
      if (!decode(image, pixels)) return false;
    }
    return true;
  };
  if (!pass()) {
    state.SkipWithError("decode failed");
    return;
  }
  const long faults = MinorPageFaults();
  for (auto _ : state) {
    if (!pass()) {
      state.SkipWithError("decode failed");
      break;
    }
  }
  ReportImages(state, images.size(), faults);
}

}  // namespace bench
