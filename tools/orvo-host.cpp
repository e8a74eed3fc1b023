// orvo-host: a command-line stand-in for the Orvo host. It loads the add-on,
// runs each file down the host's road (supported_format, load with the size
// proposal, decode at the proposed size) and writes the pixels as PNG.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli_options.h"
#include "png_writer.h"
#include "stand_in_host.h"
#include "straight_rgba.h"

namespace {

using orvo_host::Options;

std::string directoryOfExecutable() {
  char path[4096];
  // readlink does not terminate the string, so the length it returns marks the end. If it fails,
  // the answer is the current directory; for a binary directly under the root it is empty, which
  // still gives "/libsvg-decoder.so" in run.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  const std::string exe(path, static_cast<std::size_t>(length));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// Drops the directory and the last extension: "a/logo.min.svg" with outDir "out" gives
// "out/logo.min.png". A dot in first place starts no extension, so ".svg" becomes "out/.svg.png".
std::string outputPath(const std::string& outDir, const std::string& file) {
  const auto slash = file.rfind('/');
  std::string stem = slash == std::string::npos ? file : file.substr(slash + 1);
  const auto dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) stem.resize(dot);
  return outDir + "/" + stem + ".png";
}

// The index counts from 0, the text from 1: index 0 of 3 gives "[1/3] ". A single file gets no
// counter.
std::string progress(std::size_t index, std::size_t total) {
  if (total < 2) return "";
  return "[" + std::to_string(index + 1) + "/" + std::to_string(total) + "] ";
}

std::string formatMs(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// Writes the PNG; answers an empty string or the reason it failed.
std::string savePng(const standin::DecodeResult& result, const Options& options, const std::string& path) {
  std::string error;
  // An ARGB decode is taken as premultiplied BGRA and turned into straight RGBA for writePng; the
  // other format's pixels go in as they are.
  const auto rgba = options.format == standin::kFormatArgb
                        ? orvo_host::straightRgbaFromPremultipliedBgra(result.pixels)
                        : result.pixels;
  if (orvo_host::writePng(path, result.width, result.height, rgba, error)) return "";
  return "cannot write " + path + ": " + error;
}

// One file down the road; answers whether it came out as a PNG.
bool runFile(standin::StandInHost& host, const Options& options, std::size_t index) {
  const std::string& file = options.files[index];
  standin::DecodeRequest request;
  request.width = options.width;
  request.height = options.height;
  request.format = options.format;
  const auto result = standin::decodeFile(host, file, request);
  std::string failure = result.decoded() ? "" : result.reason;
  const std::string png = outputPath(options.outDir, file);
  // A failed decode has no picture to save, so its reason is kept and savePng is not run. From
  // here on a failed write counts as a refusal just like a failed decode.
  if (failure.empty()) failure = savePng(result, options, png);
  std::cout << progress(index, options.files.size()) << file;
  if (!failure.empty()) {
    std::cout << "  refused: " << failure << std::endl;
    return false;
  }
  std::cout << "  " << result.width << "x" << result.height << "  load " << formatMs(result.loadMs) << "  decode "
            << formatMs(result.decodeMs) << "  -> " << png << std::endl;
  return true;
}

bool makeOutDir(const std::string& dir) {
  std::error_code error;
  // Given an error_code, the call reports failure there instead of throwing. Its return value is
  // no test of success, being false for a directory that already exists.
  std::filesystem::create_directories(dir, error);
  if (error) std::cerr << "orvo-host: cannot create " << dir << ": " << error.message() << std::endl;
  return !error;
}

// The add-on's log lines go to stderr as they come, with level names.
void routeLogToStderr(standin::StandInHost& host) {
  host.log().setRetained(false);
  host.log().setCallback([](const standin::LogLine& line) {
    std::cerr << "add-on [" << standin::levelName(line.level) << "] " << line.text << std::endl;
  });
}

// Answers the exit code: 0 if every file became a PNG, 1 if some were refused, 2 if the output
// directory or the add-on could not be set up. A refused file does not keep the rest from being
// tried.
int run(const Options& options) {
  if (!makeOutDir(options.outDir)) return 2;
  const std::string addon = options.addon.empty() ? directoryOfExecutable() + "/libsvg-decoder.so" : options.addon;
  standin::StandInHost host(addon);
  // Set before create() so that what the add-on logs while being created is printed too.
  routeLogToStderr(host);
  const std::int32_t status = host.create();
  if (status != standin::kResultOk) {
    std::cerr << "orvo-host: ADDON_Create answered " << status << std::endl;
    return 2;
  }
  std::size_t refused = 0;
  for (std::size_t i = 0; i < options.files.size(); ++i) {
    if (!runFile(host, options, i)) ++refused;
  }
  if (refused == 0) return 0;
  std::cerr << "orvo-host: " << refused << " of " << options.files.size() << " files refused" << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = orvo_host::parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "orvo-host: " << error << "\n" << orvo_host::kUsage;
    return 2;
  }
  // A std::exception from the setup or from a file ends the whole run here with 2, since runFile
  // catches none.
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::cerr << "orvo-host: " << e.what() << std::endl;
    return 2;
  }
}
