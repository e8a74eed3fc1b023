// Shared bits of the tests that drive the built add-on through the stand-in
// host.
#pragma once

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "stand_in_host.h"

namespace host_test {

inline const std::string kAddonPath = ADDON_PATH;

// A 4 x 4 opaque red square.
inline const std::string kRedSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4">)"
    R"(<rect width="4" height="4" fill="#ff0000"/></svg>)";

inline std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The file of the loaded object that `address` lies in, or "" outside any.
inline std::string objectFileOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname ? info.dli_fname : "";
}

// True when the entry at `offset` is a function of the add-on's library.
inline bool isAddonFunction(const standin::RawBlock& table, std::size_t offset, const std::string& addonFile) {
  const void* entry = table.pointerAt(offset);
  return entry != nullptr && objectFileOf(entry) == addonFile;
}

// The file the add-on was loaded from, as the loader names it.
inline std::string addonFile(const standin::StandInHost& host) {
  return objectFileOf(host.library().exportAddress("ADDON_Create"));
}

// A byte that the host's blocks are filled with before the add-on sees them.
struct Fill {
  std::uint8_t byte;
};

inline void PrintTo(const Fill& fill, std::ostream* out) {
  static const char kHex[] = "0123456789ABCDEF";
  *out << "fill 0x" << kHex[fill.byte >> 4] << kHex[fill.byte & 15];
}

// The usual zeroes, and two patterns that no field the add-on writes would
// hold by chance.
inline const std::vector<Fill> kFills = {{0x00}, {0xA5}, {0xFF}};

// The add-on's file broker, which lives as long as the process that
// started it, as the worker program's descriptor does.
inline bool isFileBroker(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return command.find(std::string("\0--file-broker", 15)) != std::string::npos;
}

// Child processes of this process (the add-on's workers, not its file
// broker), zombies included, found by their parent in /proc.
inline std::vector<pid_t> children() {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the name may hold spaces, so parse after ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid() &&
        !isFileBroker(pid)) {
      found.push_back(pid);
    }
  }
  if (proc) closedir(proc);
  return found;
}

}  // namespace host_test
