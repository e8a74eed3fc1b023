#include "worker_location.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>

#include <memory>

namespace svg {
namespace {

// The file that holds this very function. The main program's link map has an
// empty name (dladdr then reports argv[0], which may be relative): ask /proc.
std::string OwnFile() {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&OwnFile), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr || map->l_name == nullptr || map->l_name[0] == '\0') {
    return "/proc/self/exe";
  }
  return map->l_name;
}

std::string Locate() {
  const std::string own = OwnFile();
  std::unique_ptr<char, decltype(&free)> resolved(realpath(own.c_str(), nullptr), &free);
  const std::string path = resolved ? resolved.get() : own;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  return directory + "/" + kWorkerExecutableName;
}

// Resolved when the library loads: a path the host passed to dlopen may be
// relative to a working directory that changes later.
const std::string g_worker_path = Locate();

}  // namespace

std::string WorkerExecutablePath() { return g_worker_path; }

}  // namespace svg
