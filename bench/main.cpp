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
#include "child_process.h"
#include "collecting_reporter.h"
#include "run_conditions.h"
#include "summary.h"

namespace {

// An array, not a pointer, so that sizeof counts its characters: 7 with the terminator, hence 6 to
// compare and skip. "--out=tmp" gives "tmp".
constexpr char kOutOption[] = "--out=";

// Reads the time and the second load average when called, so it belongs after the runs.
void PrintConditions(std::FILE* out, const std::string& loadBefore, double freshPage,
                     const std::string& themes) {
  std::fprintf(out, "\nrun at %s on %u cores; load average (1, 5, 15 min) before: %s, after: %s\n",
               bench::Now().c_str(), std::thread::hardware_concurrency(), loadBefore.c_str(),
               bench::LoadAverage().c_str());
  std::fprintf(out, "a fresh page costs %.2f us to fault in (64 MiB mapped and touched)\n",
               freshPage);
  std::fprintf(out, "installed theme icons: %s\n", themes.empty() ? "none found" : themes.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A child started by the benchmark itself (child_process.h).
  if (argc > 1 && std::strncmp(argv[1], bench::kRoleOption, sizeof bench::kRoleOption - 1) == 0) {
    try {
      // The role's name is the rest of argv[1]; the child's result becomes the exit status, and
      // none of the benchmark setup below runs.
      return bench::RunChildRole(argv[1] + sizeof bench::kRoleOption - 1, argc, argv);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "svg-decoder-bench child: %s\n", error.what());
      return 1;
    }
  }
  // Takes the library's own options out of argv and lowers argc, so the loop below sees just what
  // is left and can refuse anything but --out. If that is repeated, the last one wins.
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
    // Must outlive the runs: images made for the real-icon cases hold pointers to documents in
    // this corpus.
    const bench::Corpus corpus = bench::ReadCorpus();
    bench::Cases cases;
    bench::AddDecodeCases(cases, corpus);
    bench::AddRealIconCases(cases, corpus);
    bench::AddThumbnailCases(cases, corpus);
    bench::AddConversionCases(cases, corpus);
    bench::AddFixedCostCases(cases, corpus);
    bench::AddFirstDecodeCases(cases, corpus);

    bench::CollectingReporter reporter;
    // Taken before the runs, which load the machine themselves.
    const std::string loadBefore = bench::LoadAverage();
    const double freshPage = bench::FreshPageMicroseconds();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintSummary(cases.Rows(), reporter, stdout);
    PrintConditions(stdout, loadBefore, freshPage, corpus.themes);
    // The summary is already on standard output by now, so an exception from here on costs the CSV
    // and the exit status, not the printed results.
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
