// orvo-host: a command-line stand-in for the Orvo host. It loads the add-on,
// runs each file down the host's road (supported_format, load with the size
// proposal, decode at the proposed size) and writes the pixels as PNG.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <string>

#include "batch.h"
#include "batch_report.h"
#include "cli_options.h"
#include "input_files.h"
#include "output_paths.h"
#include "stand_in_host.h"

namespace {

using orvo_host::Options;

std::string directoryOfExecutable() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string exe(path, static_cast<std::size_t>(length));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

int run(const Options& options) {
  orvo_host::Inputs inputs = orvo_host::collectInputs(options.inputs);
  for (const auto& path : inputs.repeated) std::cerr << "orvo-host: " << path << " is named more than once; decoding it once\n";
  if (inputs.files.empty()) {
    std::cerr << "orvo-host: no SVG files in the folders given\n";
    return 1;
  }
  orvo_host::assignOutputs(inputs, options.outDir);

  const std::string addon = options.addon.empty() ? directoryOfExecutable() + "/libsvg-decoder.so" : options.addon;
  standin::StandInHost host(addon);
  host.log().setRetained(false);  // each file's lines come with its result
  const std::int32_t status = host.create();
  if (status != standin::kResultOk) {
    std::cerr << "orvo-host: ADDON_Create answered " << status << std::endl;
    return 2;
  }
  orvo_host::ReportStyle style;
  style.progress = inputs.files.size() > 1 && isatty(STDERR_FILENO);
  style.verbose = options.verbose;
  orvo_host::BatchReport report(inputs.files.size(), style, std::cout, std::cerr);
  orvo_host::runBatch(host, options, inputs.files, report);
  return report.finish(options.jobs) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = orvo_host::parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "orvo-host: " << error << "\n" << orvo_host::kUsage;
    return 2;
  }
  if (options->help) {
    std::cout << orvo_host::kUsage;
    return 0;
  }
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::cerr << "orvo-host: " << e.what() << std::endl;
    return 2;
  }
}
