// `make bench`: the add-on through the stand-in host against a host that
// links librsvg itself, then one summary of ratios and targets, also written
// as CSV to the directory given with --out=DIR.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cases.h"
#include "collecting_reporter.h"
#include "summary.h"

namespace {

constexpr char kOutOption[] = "--out=";

// Three repetitions of every benchmark, in random order across benchmarks, so
// that a busy spell on the machine hits the add-on and its yardsticks alike;
// the summary takes the best repetition of each. Options given on the command
// line come later and win.
std::vector<char*> WithDefaults(int argc, char** argv) {
  static char repetitions[] = "--benchmark_repetitions=3";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments{argv[0], repetitions, interleaving};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  arguments.push_back(nullptr);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> arguments = WithDefaults(argc, argv);
  argc = static_cast<int>(arguments.size()) - 1;
  argv = arguments.data();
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
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintSummary(cases.Rows(), reporter, stdout);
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
