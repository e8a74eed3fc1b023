/*
 * Creates memory files that cannot be executed where the kernel supports that, and reopens them
 * for writing only.
 */
#include "memory_file.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

namespace svg {
namespace {

// Older headers lack it.
constexpr unsigned kNoExecSeal = 0x0008U;  // MFD_NOEXEC_SEAL

}  // namespace

UniqueFd CreateMemoryFile(const char* name, unsigned flags) {
  UniqueFd memory(::memfd_create(name, flags | kNoExecSeal));
  // Only EINVAL, the answer to an unknown flag, is retried; other errors keep their errno for the
  // caller.
  if (!memory.Valid() && errno == EINVAL) memory.Reset(::memfd_create(name, flags));
  return memory;
}

UniqueFd WriteOnlyCopy(int fd) {
  // Opening through /proc gives a new access mode, which dup would not.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  return UniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
}

}  // namespace svg
