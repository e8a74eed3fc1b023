// orvo-host: a command-line stand-in for the Orvo host. It loads the add-on,
// runs each file down the host's road (supported_format, load with the size
// proposal, decode at the proposed size) and writes the pixels as PNG.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "batch.h"
#include "batch_report.h"
#include "cli_options.h"
#include "escaped_text.h"
#include "input_files.h"
#include "output_paths.h"
#include "stand_in_host.h"
#include "stop_signals.h"
#include "wire/version.h"

namespace {

using orvo_host::Options;

constexpr int kExitBadArguments = 2;
constexpr int kExitStopped = 130;
// Above this many files, a terminal gets a line only for failed files.
constexpr std::size_t kLinesOnTerminalUpTo = 100;

std::string directoryOfExecutable() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string exe(path, static_cast<std::size_t>(length));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

orvo_host::ReportStyle reportStyle(const Options& options, std::size_t files) {
  orvo_host::ReportStyle style;
  style.progress = files > 1 && isatty(STDERR_FILENO);
  style.verbose = options.verbose;
  style.successLines = !options.quiet && (files <= kLinesOnTerminalUpTo || !isatty(STDOUT_FILENO));
  style.failureList = (std::filesystem::path(options.outDir) / "failures.tsv").string();
  return style;
}

// The search was stopped by a signal: what it found is not decoded.
int reportStoppedSearch(const orvo_host::Inputs& inputs, const Options& options, int signal) {
  orvo_host::ReportStyle style = reportStyle(options, inputs.files.size());
  style.failureList.clear();  // the output folder is not even prepared
  orvo_host::BatchReport report(inputs, style, std::cout, std::cerr);
  report.finish(options.jobs, signal, false);
  return kExitStopped;
}

int run(const Options& options) {
  // First of all, so that a Ctrl-C during a long search stops it and gets a
  // summary, and before the add-on's threads, which inherit the mask.
  orvo_host::StopSignals signals;
  int signal = 0;
  orvo_host::Inputs inputs =
      orvo_host::collectInputs(options.inputs, [&] { return (signal = signals.wait(std::chrono::milliseconds(0))) != 0; });
  if (inputs.stopped) return reportStoppedSearch(inputs, options, signal);
  for (const auto& path : inputs.repeated) {
    std::cerr << "orvo-host: " << orvo_host::escapedText(path) << " is named more than once; decoding it once\n";
  }
  if (inputs.files.empty()) {
    std::cerr << "orvo-host: no SVG files in the folders given";
    if (inputs.folderLinks != 0) {
      std::cerr << " (" << orvo_host::folderLinksText(inputs.folderLinks) << "; name a linked folder to decode its files)";
    }
    std::cerr << "\n";
    return kExitBadArguments;
  }
  std::string error;
  if (!orvo_host::prepareOutputFolder(options.outDir, error)) {
    std::cerr << "orvo-host: " << orvo_host::escapedText(error) << "\n";
    return kExitBadArguments;
  }
  orvo_host::assignOutputs(inputs, options.outDir);

  const std::string addon = options.addon.empty() ? directoryOfExecutable() + "/libsvg-decoder.so" : options.addon;
  standin::StandInHost host(addon);
  host.log().setRetained(false);  // each file's lines come with its result
  const std::int32_t status = host.create();
  if (status != standin::kResultOk) {
    std::cerr << "orvo-host: ADDON_Create answered " << status << std::endl;
    return kExitBadArguments;
  }
  orvo_host::BatchReport report(inputs, reportStyle(options, inputs.files.size()), std::cout, std::cerr);
  report.reportUnsearched();
  const auto end = orvo_host::runBatch(host, options, inputs.files, report, signals);
  const std::size_t failed = report.finish(options.jobs, end.signal, end.abandoned);
  // Abandoned decodes still run on threads that use the add-on: leave
  // without unloading it under them.
  if (end.abandoned) std::_Exit(kExitStopped);
  if (end.signal != 0) return kExitStopped;
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = orvo_host::parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "orvo-host: " << orvo_host::escapedText(error) << "\n"
              << "Try 'orvo-host --help' for more information.\n";
    return kExitBadArguments;
  }
  if (options->help) {
    std::cout << orvo_host::kUsage;
    return 0;
  }
  if (options->version) {
    std::cout << "orvo-host (" << svg::kPackageName << ") " << svg::kVersion << "\n";
    return 0;
  }
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::cerr << "orvo-host: " << orvo_host::escapedText(e.what()) << std::endl;
    return kExitBadArguments;
  }
}
