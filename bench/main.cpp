// `make bench`: the add-on through the stand-in host against a host that
// links librsvg itself, then one summary of ratios and targets, also written
// as CSV to the directory given with --out=DIR.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "cases.h"
#include "collecting_reporter.h"
#include "summary.h"

namespace {

constexpr char kOutOption[] = "--out=";

// The machine's load, which the add-on's trips between processes feel more
// than a render in one thread does: worth knowing when reading the ratios.
std::string LoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string out = "out/bench";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOutOption, sizeof kOutOption - 1) != 0) {
      std::fprintf(stderr, "usage: %s [benchmark options] [--out=DIR]\n", argv[0]);
      return 2;
    }
    out = argv[i] + sizeof kOutOption - 1;
  }
  try {
    const bench::Corpus corpus = bench::ReadCorpus();
    bench::Cases cases;
    bench::AddDecodeCases(cases, corpus);
    bench::AddThumbnailCases(cases, corpus);
    bench::AddConversionCases(cases, corpus);
    bench::AddFixedCostCases(cases, corpus);

    bench::CollectingReporter reporter;
    const std::string loadBefore = LoadAverage();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintSummary(cases.Rows(), reporter, stdout);
    std::printf("\nload average (1, 5, 15 min) before: %s, after: %s on %u cores\n",
                loadBefore.c_str(), LoadAverage().c_str(), std::thread::hardware_concurrency());
    std::filesystem::create_directories(out);
    bench::WriteCsv(cases.Rows(), reporter, out + "/results.csv");
    std::printf("\nresults: %s/results.csv\n", out.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "svg-decoder-bench: %s\n", error.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
