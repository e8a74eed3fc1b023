/*
 * Turns the command line into an Options value, or into one message saying why that failed.
 * parseOptions walks the arguments once, hands each option and its value to applyOption, and takes
 * the rest as input files. The error string doubles as the failure signal: empty means good so
 * far, so a caller must pass it in empty.
 */
#include "cli_options.h"

#include <cerrno>
#include <cstdlib>

namespace orvo_host {

const char* const kUsage =
    "usage: orvo-host [--addon PATH] [--size WxH] [--format argb|rgba] [--out DIR] FILE...\n";

namespace {

bool parseDimension(const std::string& text, std::uint32_t& value) {
  // strtoull would accept a sign or leading blanks and wrap "-1" to a huge number, so only digits
  // get through. An empty half, as in "x480", fails here too.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  // errno catches what strtoull itself cannot hold, the comparison what 32 bits cannot: 4294967295
  // passes, 4294967296 does not.
  if (errno != 0 || parsed > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

bool parseSize(const std::string& text, Options& options) {
  // Splits at the first x: "640x480" gives 640 and 480, while "1x2x3" fails because "2x3" is not
  // all digits.
  const auto x = text.find('x');
  return x != std::string::npos && parseDimension(text.substr(0, x), options.width) &&
         parseDimension(text.substr(x + 1), options.height);
}

bool parseFormat(const std::string& text, Options& options) {
  if (text == "argb") options.format = 1;
  else if (text == "rgba") options.format = 3;
  else return false;
  return true;
}

// Applies one option that takes a value; false with `error` set if it fails.
bool applyOption(const std::string& name, const std::string& value, Options& options, std::string& error) {
  if (name == "--addon") options.addon = value;
  else if (name == "--out") options.outDir = value;
  else if (name == "--size" && !parseSize(value, options)) error = "--size wants WxH, got '" + value + "'";
  else if (name == "--format" && !parseFormat(value, options)) error = "--format wants argb or rgba, got '" + value + "'";
  return error.empty();
}

bool takesValue(const std::string& arg) {
  return arg == "--addon" || arg == "--size" || arg == "--format" || arg == "--out";
}

}  // namespace

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Whatever follows such an option is its value, even with a leading dash: "--out --size" sets
    // outDir to "--size".
    if (takesValue(arg)) {
      if (i + 1 >= argc) {
        error = arg + " wants a value";
        return std::nullopt;
      }
      if (!applyOption(arg, argv[++i], options, error)) return std::nullopt;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return std::nullopt;
    } else {
      options.files.push_back(arg);
    }
  }
  if (options.files.empty()) error = "no files given";
  if (!error.empty()) return std::nullopt;
  return options;
}

}  // namespace orvo_host
