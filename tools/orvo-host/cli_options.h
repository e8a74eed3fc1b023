// Command line of orvo-host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo_host {

struct Options {
  std::string addon;  // empty: the add-on next to the executable
  std::uint32_t width = 0;  // the host's size proposal, 0 x 0 for none
  std::uint32_t height = 0;
  std::int32_t format = 1;  // 1 premultiplied BGRA (argb), 3 straight RGBA (rgba)
  std::string outDir = ".";
  unsigned jobs = 1;     // decoding threads
  bool verbose = false;  // the add-on's log lines under each file
  bool quiet = false;    // only failed files and the summary
  bool help = false;
  bool version = false;
  std::vector<std::string> inputs;  // files and folders
};

extern const char* const kUsage;

// Nothing, with `error` set, when the arguments do not make sense.
std::optional<Options> parseOptions(int argc, const char* const* argv, std::string& error);

}  // namespace orvo_host
