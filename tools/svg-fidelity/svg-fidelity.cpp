// svg-fidelity: decodes every document of the resvg test suite through the
// add-on, as a host would, compares each with its reference picture and
// writes an HTML report. scripts/svg-fidelity builds it and runs it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "corpus_manifest.h"
#include "corpus_run.h"
#include "html_report.h"
#include "known_causes.h"
#include "reference_settings.h"
#include "results_table.h"
#include "tally.h"
#include "wire/version.h"

namespace {

namespace fs = std::filesystem;

// The defaults named here are plain text: they have to be kept in step with Options and with
// kDefaultRule (16 and 0.01, shown as 1%).
const char* const kUsage =
    "usage: scripts/svg-fidelity [OPTION]... CORPUS\n"
    "Decodes every document of the resvg test suite at CORPUS (its manifest.tsv) through the add-on,\n"
    "compares each with its reference picture and writes OUT/index.html with the pictures,\n"
    "and OUT/results.tsv with a line per document (its known cause in the last column).\n"
    "Text is drawn with the corpus's own fonts (a fontconfig file written to OUT), and the\n"
    "user's language is English, as for the reference pictures.\n"
    "\n"
    "  --out DIR             where the report goes (default: out/fidelity)\n"
    "  --threshold N         a pixel differs when a premultiplied channel differs by more than N\n"
    "                        (default: 16)\n"
    "  --max-differing P     a document passes when at most P of its pixels differ, as a fraction\n"
    "                        or with % (default: 1%)\n"
    "  -j, --jobs N          documents decoded at once (default: the number of processors)\n"
    "  --addon PATH          the add-on library (default: libsvg-decoder.so next to this program)\n"
    "  --known-causes FILE   why some documents are known to fail, shown apart on the page\n"
    "                        (default: tests/data/fidelity-known-causes.tsv of the source)\n"
    "  -h, --help            print this and exit\n"
    "      --version         print the version and exit\n";

struct Options {
  std::string corpus;
  std::string out = "out/fidelity";
  pictures::PassRule rule = pictures::kDefaultRule;
  // hardware_concurrency() may answer 0 when the number is unknown; at least one job is needed.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  // Empty means the library next to this program; run() fills that in.
  std::string addon;
  std::string knownCauses = KNOWN_CAUSES_FILE;
  bool help = false;
  bool version = false;
};

// Reads a fraction from 0 to 1, or a percentage: "1%" gives 0.01, "0.5" gives 0.5, and a bare "1"
// means all pixels. "150%" becomes 1.5 and is refused. `value` may be overwritten even when the
// answer is false, so a caller must not use it then.
bool parseFraction(std::string text, double& value) {
  const bool percent = !text.empty() && text.back() == '%';
  if (percent) text.pop_back();
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The test for empty text is needed on its own: for "" or a lone "%", strtod stops at the
  // terminating zero, which looks like a complete parse.
  if (text.empty() || *end != '\0' || value < 0) return false;
  if (percent) value /= 100;
  return value <= 1;
}

// Accepts a whole decimal number within `low` and `high`, both included, and leaves `value` alone
// otherwise. A number too large for long needs no errno test, since strtol then answers the
// largest long, which is above `high`.
bool parseCount(const std::string& text, int low, int high, int& value) {
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Stores one option's value, or sets `error` and answers false. The last branch takes any name not
// matched before it as the job count, so an option added to the list in parseOptions needs its own
// branch here too.
bool applyOption(const std::string& name, const std::string& value, Options& options, std::string& error) {
  bool valid = true;
  int jobs = 0;
  if (name == "--out") options.out = value;
  else if (name == "--addon") options.addon = value;
  else if (name == "--known-causes") options.knownCauses = value;
  else if (name == "--threshold") valid = parseCount(value, 0, 255, options.rule.threshold);
  else if (name == "--max-differing") valid = parseFraction(value, options.rule.maxDiffering);
  else if ((valid = parseCount(value, 1, 256, jobs))) options.jobs = static_cast<unsigned>(jobs);  // --jobs, -j
  if (!valid) error = "bad value for " + name + ": '" + value + "'";
  return valid;
}

// Walks the arguments once, using `error` both as the message and as the signal to stop, so it
// must be empty on entry. Options and the corpus may come in any order, and a repeated option
// overrides the earlier one.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after this, so a bad argument later on the line is still reported instead
      // of the help.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--out" || arg == "--addon" || arg == "--threshold" || arg == "--max-differing" ||
               arg == "--jobs" || arg == "-j" || arg == "--known-causes") {
      // The next argument is taken as the value whatever it looks like, even when it starts with a
      // dash; advancing `i` keeps it from being read as an option itself.
      if (i + 1 >= argc) error = arg + " wants a value";
      else applyOption(arg, argv[++i], options, error);
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
    } else if (options.corpus.empty()) {
      options.corpus = arg;
    } else {
      error = "one corpus only, got '" + options.corpus + "' and '" + arg + "'";
    }
    if (!error.empty()) return std::nullopt;
  }
  // Checked only after the loop, since help and version need no corpus and may stand anywhere.
  if (options.corpus.empty() && !options.help && !options.version) error = "no corpus given";
  if (!error.empty()) return std::nullopt;
  return options;
}

// Follows Linux's link to the running program, so the default add-on is found whatever the current
// folder is. If the link cannot be read, the current folder is used.
std::string directoryOfExecutable() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? "." : exe.parent_path().string();
}

// On a terminal a line that redraws itself; otherwise a line now and then.
fidelity::Progress progressPrinter(std::size_t total) {
  const bool terminal = isatty(STDERR_FILENO);
  // The counts are shared because std::function may copy the lambda, and its by-value captures are
  // const inside it. They are plain integers, which relies on Progress being called one call at a
  // time.
  auto passed = std::make_shared<std::size_t>(0);
  auto refused = std::make_shared<std::size_t>(0);
  const auto start = std::chrono::steady_clock::now();
  return [=](std::size_t done, const fidelity::DocumentCheck& check) {
    // Counting comes before the early return below, so documents that print no line are still in
    // the totals.
    if (check.passes) ++*passed;
    if (!check.compared()) ++*refused;
    // With 250 documents and no terminal, lines appear at 100, 200 and 250.
    if (!terminal && done % 100 != 0 && done != total) return;
    const int seconds =
        static_cast<int>(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // On a terminal, \r and the escape sequence go back to the line's start and erase it, and the
    // newline waits for the last document. 125 seconds print as 2m 05s.
    std::fprintf(stderr, "%s%zu/%zu done, %zu pass, %zu refused, %dm %02ds%s", terminal ? "\r\033[K" : "", done,
                 total, *passed, *refused, seconds / 60, seconds % 60, terminal && done != total ? "" : "\n");
  };
}

void printSummary(const std::vector<fidelity::DocumentCheck>& checks, const Options& options) {
  std::printf("%-14s %9s  %-24s %-24s\n", "category", "documents", "pass", "strict pass");
  auto row = [](const fidelity::Tally& tally) {
    std::printf("%-14s %9zu  %-24s %-24s\n", tally.name.c_str(), tally.documents,
                fidelity::countOf(tally.passed, tally.documents).c_str(),
                fidelity::countOf(tally.passedStrict, tally.documents).c_str());
  };
  for (const auto& tally : fidelity::tallyBy(checks, [](const fidelity::CorpusDocument& d) { return d.category(); })) {
    row(tally);
  }
  // These point into `checks`, which must stay unchanged while the total row is made.
  std::vector<const fidelity::DocumentCheck*> all;
  for (const auto& check : checks) all.push_back(&check);
  row(fidelity::tallyOf("all", all));
  // With the default rule this prints 1 % and 16, then 0.1 % and 4 for the strict one.
  std::printf("pass: at most %g %% of the pixels differ by more than %d; strict: %g %% and %d\n",
              100 * options.rule.maxDiffering, options.rule.threshold, 100 * pictures::kStrictRule.maxDiffering,
              pictures::kStrictRule.threshold);
}

// Does the whole run in order: read the inputs, prepare the output folder, check the documents,
// write both reports, print the summary. Any step that fails throws, and main() turns that into a
// message and exit status.
int run(const Options& options) {
  std::vector<fidelity::CorpusDocument> documents;
  std::string error;
  // The manifest and the causes are read before the output folder is touched, so a mistyped corpus
  // path leaves an earlier report as it was.
  if (!fidelity::readManifest(options.corpus, documents, error)) throw std::runtime_error(error);
  fidelity::KnownCauses causes;
  if (!causes.read(options.knownCauses, error)) throw std::runtime_error(error);
  fs::create_directories(options.out);
  // Pictures of an earlier run would otherwise remain for documents that this run does not draw.
  fs::remove_all(fs::path(options.out) / "pictures");
  // Has to come before checkCorpus(), because renderer workers take these settings from the
  // environment they inherit when started.
  if (!fidelity::useReferenceSettings(options.corpus, (fs::path(options.out) / "fonts.conf").string(), error)) {
    throw std::runtime_error(error);
  }

  fidelity::RunSettings settings;
  settings.corpusDir = options.corpus;
  settings.addon = options.addon.empty() ? directoryOfExecutable() + "/libsvg-decoder.so" : options.addon;
  settings.picturesDir = (fs::path(options.out) / "pictures").string();
  settings.rule = options.rule;
  settings.jobs = options.jobs;
  // Started here so that the reported time covers the checks alone, not the preparation.
  const auto start = std::chrono::steady_clock::now();
  const auto checks = fidelity::checkCorpus(documents, settings, progressPrinter(documents.size()));

  // Holds a pointer to `causes`, which therefore has to outlive the writing of the page.
  fidelity::ReportFacts facts{options.corpus, options.rule,
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                              options.jobs, &causes};
  // The table is written only after the page succeeded; `error` then belongs to whichever of the
  // two failed.
  if (!fidelity::writeHtmlReport(options.out, checks, facts, error) ||
      !fidelity::writeResultsTable((fs::path(options.out) / "results.tsv").string(), checks, causes, error)) {
    throw std::runtime_error(error);
  }
  printSummary(checks, options);
  std::printf("report: %s\n", (fs::path(options.out) / "index.html").string().c_str());
  // Documents that fail or are refused do not change the status: 0 means that the run completed
  // and its reports were written.
  return 0;
}

}  // namespace

// Exit status 2 stands for bad arguments as well as for a run that threw. When both help and
// version are asked for, help wins.
int main(int argc, char** argv) {
  std::string error;
  const auto options = parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "svg-fidelity: " << error << "\n"
              << "Try 'scripts/svg-fidelity --help' for more information.\n";
    return 2;
  }
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  if (options->version) {
    std::cout << "svg-fidelity (" << svg::kPackageName << ") " << svg::kVersion << "\n";
    return 0;
  }
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::cerr << "svg-fidelity: " << e.what() << std::endl;
    return 2;
  }
}
