#include "worker_location.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <limits.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <memory>
#include <new>

#include "wire/protocol.h"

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

// One opened program, never changed once published and never freed: no lock
// that a fork could leave held.
struct OpenedProgram {
  std::string path;
  int fd;
  dev_t device;
  ino_t inode;
};
std::atomic<OpenedProgram*> g_opened{nullptr};

// A forked host may have closed every descriptor it did not know of, and its
// number may now name another file: the program is then opened afresh.
bool StillOpen(const OpenedProgram& program) {
  struct stat info {};
  return ::fstat(program.fd, &info) == 0 && info.st_dev == program.device &&
         info.st_ino == program.inode;
}

}  // namespace

std::string WorkerExecutablePath() { return g_worker_path; }

int WorkerExecutable(const std::string& path) {
  OpenedProgram* known = g_opened.load(std::memory_order_acquire);
  if (known != nullptr && known->path == path && StillOpen(*known)) return known->fd;
  int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return -1;
  // Clear of the numbers a worker's standard descriptors and socket take.
  if (fd <= protocol::kHighestFixedFd) {
    const int above = ::fcntl(fd, F_DUPFD_CLOEXEC, protocol::kHighestFixedFd + 1);
    ::close(fd);
    if (above < 0) return -1;
    fd = above;
  }
  struct stat info {};
  auto* fresh = ::fstat(fd, &info) == 0
                    ? new (std::nothrow) OpenedProgram{path, fd, info.st_dev, info.st_ino}
                    : nullptr;
  if (fresh == nullptr) {
    ::close(fd);
    errno = ENOMEM;
    return -1;
  }
  // Asked for on the spawner thread only. A program asked for by a new
  // path replaces the old one, whose entry and descriptor stay.
  g_opened.store(fresh, std::memory_order_release);
  return fd;
}

}  // namespace svg
