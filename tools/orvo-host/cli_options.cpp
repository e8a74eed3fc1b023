/*
 * Turns the argument list into an `Options` in one pass from left to right, stopping at the first
 * argument it cannot accept. `parseOptions` sorts each argument into input, option with a value or
 * plain flag, and the small parsers above it check the values. A repeated option overwrites the
 * earlier one, while inputs add up in the order given. Arguments are compared whole, so joined
 * forms such as "-qv", "-j4" or "--size=640x480" are unknown options.
 */
#include "cli_options.h"

#include <cerrno>
#include <cstdlib>

namespace orvo_host {

// The defaults, the limit of 100 files and the exit statuses are repeated here as plain text; they
// are set in `Options` and orvo-host.cpp, so a change there needs one here.
const char* const kUsage =
    "usage: orvo-host [OPTION]... FILE|FOLDER...\n"
    "Decodes SVG files through the add-on as the Orvo host does and writes each as PNG.\n"
    "A folder is searched, with its sub-folders, for *.svg and *.svgz files; links to\n"
    "folders are not followed (the summary counts them), links to files are.\n"
    "\n"
    "  --addon PATH       the add-on library (default: libsvg-decoder.so next to orvo-host)\n"
    "  --size WxH         the host's size proposal; the add-on fits its own size inside it\n"
    "                     (default: none)\n"
    "  --format argb|rgba the pixel format asked of the add-on (default: argb); the PNG is\n"
    "                     straight RGBA either way\n"
    "  --out DIR          where the PNGs go (default: the current folder); each keeps its\n"
    "                     path below the deepest folder the inputs share\n"
    "  -j, --jobs N       decode on N threads, each file on its own instance (default: 1)\n"
    "  -q, --quiet        print only failed files and the summary\n"
    "  -v, --verbose      print the add-on's log lines under each file\n"
    "  -h, --help         print this and exit\n"
    "      --version      print the version and exit\n"
    "\n"
    "One line per file: its size, load and decode time and PNG, or why it failed.\n"
    "When standard output is a terminal and the batch has more than 100 files, only\n"
    "failed files get a line, as with --quiet (redirect the output to keep them all).\n"
    "File names and reasons are printed escaped, one line each: \\n, \\t, \\r, \\\\, and\n"
    "\\xNN for other control bytes and bytes that are not UTF-8.\n"
    "A batch ends with a summary; the failed files, path TAB reason, are listed in\n"
    "OUT/failures.tsv (removed by a later run in which nothing fails).\n"
    "Ctrl-C or SIGTERM: no new file is started, the decodes in flight finish, the\n"
    "summary tells what was done; a second one abandons the decodes in flight.\n"
    "Every PNG is written under a temporary name and renamed into place.\n"
    "\n"
    "Exit status: 0 every file decoded; 1 some file failed; 2 bad arguments, an output\n"
    "folder that cannot be created or written, no SVG file found, or an add-on that\n"
    "cannot be loaded (all found before any decode); 130 stopped by SIGINT or SIGTERM.\n";

namespace {

bool parseNumber(const std::string& text, std::uint32_t& value) {
  // `strtoull` by itself would accept leading blanks and a sign, even wrapping "-1" to a huge
  // value, so anything but digits is refused first.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // `strtoull` sets `errno` on overflow but does not reset it on success; a leftover value would
  // make a good number fail.
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (errno != 0 || parsed > UINT32_MAX) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

// Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" fails because "480x2" is
// not all digits. An empty side fails too. The width may already be stored when the height fails,
// which is harmless as `parseOptions` then returns no options.
bool parseSize(const std::string& text, Options& options) {
  const auto x = text.find('x');
  return x != std::string::npos && parseNumber(text.substr(0, x), options.width) &&
         parseNumber(text.substr(x + 1), options.height);
}

bool parseFormat(const std::string& text, Options& options) {
  if (text == "argb") options.format = 1;
  else if (text == "rgba") options.format = 3;
  else return false;
  return true;
}

bool parseJobs(const std::string& text, Options& options) {
  std::uint32_t jobs = 0;
  if (!parseNumber(text, jobs) || jobs < 1 || jobs > 256) return false;
  options.jobs = jobs;
  return true;
}

// Applies one option that takes a value; false with `error` set if it fails.
bool applyOption(const std::string& name, const std::string& value, Options& options, std::string& error) {
  // Each test from "--size" on is true only when the name matches and its parser refuses the
  // value. A good value is stored by the parser and falls through with `error` untouched, so
  // `error` must be empty on entry for the final check to hold.
  if (name == "--addon") options.addon = value;
  else if (name == "--out") options.outDir = value;
  else if (name == "--size" && !parseSize(value, options)) error = "--size wants WxH, got '" + value + "'";
  else if (name == "--format" && !parseFormat(value, options)) error = "--format wants argb or rgba, got '" + value + "'";
  else if ((name == "--jobs" || name == "-j") && !parseJobs(value, options)) error = name + " wants 1 to 256, got '" + value + "'";
  return error.empty();
}

// Must list the same names as `applyOption`: a name found only here would swallow its value
// without effect or error.
bool takesValue(const std::string& arg) {
  return arg == "--addon" || arg == "--size" || arg == "--format" || arg == "--out" || arg == "--jobs" || arg == "-j";
}

// Answers false when `arg` is a flag it does not know.
bool applyFlag(const std::string& arg, Options& options) {
  if (arg == "-h" || arg == "--help") options.help = true;
  else if (arg == "-v" || arg == "--verbose") options.verbose = true;
  else if (arg == "-q" || arg == "--quiet") options.quiet = true;
  else if (arg == "--version") options.version = true;
  else return false;
  return true;
}

}  // namespace

std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error) {
  Options options;
  bool onlyInputs = false;  // after "--", a name that starts with '-' is a file
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument count as inputs, not options.
    if (onlyInputs || arg.size() < 2 || arg[0] != '-') {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      onlyInputs = true;
    } else if (takesValue(arg)) {
      if (i + 1 >= argc) {
        error = arg + " wants a value";
        return std::nullopt;
      }
      // The next argument is the value whatever it looks like: "--out -v" names a folder "-v" and
      // does not turn on verbose.
      if (!applyOption(arg, argv[++i], options, error)) return std::nullopt;
    } else if (!applyFlag(arg, options)) {
      error = "unknown option " + arg;
      return std::nullopt;
    }
  }
  // Checked after the loop, so help and version work without inputs, but a bad option beside them
  // is still an error.
  if (options.inputs.empty() && !options.help && !options.version) {
    error = "no files given";
    return std::nullopt;
  }
  return options;
}

}  // namespace orvo_host
