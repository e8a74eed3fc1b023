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
#include "wire/processors.h"

namespace {

// sizeof counts the terminating zero, so the parser subtracts 1: "--out=" compares 6 characters,
// and "--out=/tmp/x" leaves "/tmp/x" as the value.
constexpr char kOutOption[] = "--out=";
constexpr char kCorpusOption[] = "--corpus=";

// Call it once the benchmarks have finished: the load average called "after" is read here, while
// `loadBefore` and `freshPage` were taken before the run.
void PrintConditions(std::FILE* out, const std::string& loadBefore, double freshPage,
                     const std::string& themes, const std::string& tiny) {
  std::fprintf(out,
               "\nrun at %s on %zu of the machine's %u processors; load average (1, 5, 15 min) "
               "before: %s, after: %s\n",
               bench::Now().c_str(), svg::ProcessorCount(), std::thread::hardware_concurrency(),
               loadBefore.c_str(), bench::LoadAverage().c_str());
  std::fprintf(out, "a fresh page costs %.2f us to fault in (64 MiB mapped and touched)\n",
               freshPage);
  std::fprintf(out, "installed theme icons: %s\n", themes.empty() ? "none found" : themes.c_str());
  std::fprintf(out, "tiny documents from: %s\n", tiny.c_str());
}

}  // namespace

// Exit status is 0 on success, 1 when an exception ends the run and 2 for an unknown option; a
// child returns the status of its role. The role check comes before option parsing because a
// child's further arguments are not options, and the loop below would reject them.
int main(int argc, char** argv) {
  // A child started by the benchmark itself (child_process.h).
  if (argc > 1 && std::strncmp(argv[1], bench::kRoleOption, sizeof bench::kRoleOption - 1) == 0) {
    try {
      return bench::RunChildRole(argv[1] + sizeof bench::kRoleOption - 1, argc, argv);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "svg-decoder-bench child: %s\n", error.what());
      return 1;
    }
  }
  // Initialize takes the options it knows out of argv and lowers argc, so whatever the loop still
  // meets is one of the two options above or an error.
  benchmark::Initialize(&argc, argv);
  std::string out = "out/bench";
  std::string suite;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kOutOption, sizeof kOutOption - 1) == 0) {
      out = argv[i] + sizeof kOutOption - 1;
    } else if (std::strncmp(argv[i], kCorpusOption, sizeof kCorpusOption - 1) == 0) {
      suite = argv[i] + sizeof kCorpusOption - 1;
    } else {
      std::fprintf(stderr, "usage: %s [benchmark options] [--out=DIR] [--corpus=RESVG-SUITE]\n",
                   argv[0]);
      return 2;
    }
  }
  try {
    // The registered cases keep references and pointers to documents inside `corpus`. It must
    // therefore be filled before the first Add call, stay unchanged afterwards and outlive the
    // run; a vector that grew later could move its documents and leave those pointers dangling.
    bench::Corpus corpus = bench::ReadCorpus();
    bench::FindTinyDocuments(corpus, suite);
    bench::Cases cases;
    bench::AddDecodeCases(cases, corpus);
    bench::AddRealIconCases(cases, corpus);
    bench::AddThumbnailCases(cases, corpus);
    bench::AddConversionCases(cases, corpus);
    bench::AddFixedCostCases(cases, corpus);
    bench::AddFirstDecodeCases(cases, corpus);
    bench::AddTinyDocumentCases(cases, corpus);

    bench::CollectingReporter reporter;
    // Both readings are taken before the first benchmark, so that the run's own load does not
    // colour them.
    const std::string loadBefore = bench::LoadAverage();
    const double freshPage = bench::FreshPageMicroseconds();
    // The Add calls only register work; the timing happens here. The reporter gathers the counters
    // that the summary and the CSV then look up for the rows in `cases`, so both must follow this
    // call.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintSummary(cases.Rows(), reporter, stdout);
    PrintConditions(stdout, loadBefore, freshPage, corpus.themes,
                    corpus.tinyDocuments.empty() ? "none (no --corpus)" : suite);
    // Creates missing parents too and accepts a directory that already exists. A failure throws,
    // but by then the summary has been printed.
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
