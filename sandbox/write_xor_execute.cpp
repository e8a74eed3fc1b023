#include "sandbox/write_xor_execute.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "wire/library_descriptors.h"
#include "wire/unique_fd.h"

namespace svg::sandbox {
namespace {

// Older headers lack them.
constexpr int kSetMdwe = 65;               // PR_SET_MDWE
constexpr unsigned long kRefuseExecGain = 1;  // PR_MDWE_REFUSE_EXEC_GAIN

}  // namespace

bool RefuseExecutableMemoryGain() {
  return ::prctl(kSetMdwe, kRefuseExecGain, 0UL, 0UL, 0UL) == 0;
}

bool ReserveLibraryDescriptors() {
  // An event counter can be neither read as a file nor mapped, and needs
  // no path: with a file broker, the worker opens no path itself.
  UniqueFd placeholder(::eventfd(0, EFD_CLOEXEC));
  rlimit limit{};
  if (!placeholder.Valid() || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  for (int fd = static_cast<int>(kLibraryDescriptorFirst);
       fd < static_cast<int>(kLibraryDescriptorFirst + kLibraryDescriptorCount); ++fd) {
    // Beyond the soft limit no descriptor can be made, and the filter lets
    // no limit be raised.
    if (limit.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(fd) >= limit.rlim_cur) break;
    if (::fcntl(fd, F_GETFD) >= 0) return false;  // a library's own: not ours to replace
    if (::dup3(placeholder.Get(), fd, O_CLOEXEC) != fd) return false;
  }
  return true;
}

}  // namespace svg::sandbox
