#include "sandbox/resource_limits.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "wire/library_descriptors.h"
#include "wire/renderer_limits.h"

namespace svg::sandbox {
namespace {

// The worker's standard error is a file that the add-on reads back; nothing
// else is written through a descriptor (canvases are written through their
// mappings, which this limit does not touch).
constexpr rlim_t kMaxFileBytes = rlim_t{1} << 20;


// Sets both limits to `value`, or to the hard limit if that is lower: the
// hard limit is what code in the worker cannot raise again.
bool CapLimit(int resource, rlim_t value) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < value) value = limit.rlim_max;
  limit.rlim_cur = value;
  limit.rlim_max = value;
  return ::setrlimit(resource, &limit) == 0;
}

// Raises the soft limit towards `wanted`, never beyond the hard one.
bool RaiseSoftLimit(int resource, rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return false;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return true;
  limit.rlim_cur =
      limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max ? wanted : limit.rlim_max;
  return ::setrlimit(resource, &limit) == 0;
}

// Soft below hard: both are lowered only.
bool CapLimitPair(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < hard) hard = limit.rlim_max;
  limit.rlim_cur = soft < hard ? soft : hard;
  limit.rlim_max = hard;
  return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

unsigned ThreadBound() {
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  const unsigned count = processors > 0 ? static_cast<unsigned>(processors) : 1;
  return 32 + 8 * count;
}

// Before Linux 5.14 the kernel counted a user's processes across every user
// namespace: the bound would count the host's threads too.
bool KernelCountsPerUserNamespace() {
  utsname names{};
  if (::uname(&names) != 0) return false;
  unsigned major = 0;
  unsigned minor = 0;
  if (std::sscanf(names.release, "%u.%u", &major, &minor) != 2) return false;
  return major > 5 || (major == 5 && minor >= 14);
}

bool BoundThreads() {
  return KernelCountsPerUserNamespace() &&
         CapLimit(RLIMIT_NPROC, static_cast<rlim_t>(ThreadBound()));
}

bool ApplyResourceLimits() {
  bool applied = CapLimit(RLIMIT_CORE, 0);
  applied &= CapLimit(RLIMIT_AS, static_cast<rlim_t>(limits::kWorkerAddressSpaceBytes));
  applied &= ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  applied &= CapLimit(RLIMIT_FSIZE, kMaxFileBytes);
  // fontconfig keeps its cache files and the open font files as
  // descriptors: with a host that runs at 5, text renders without its font.
  // Raised as far as the hard limit allows, and the hard limit lowered to
  // it: no descriptor lies beyond the library descriptors.
  applied &= RaiseSoftLimit(RLIMIT_NOFILE, kWorkerDescriptorLimit);
  applied &= CapLimit(RLIMIT_NOFILE, kWorkerDescriptorLimit);
  applied &= CapLimitPair(RLIMIT_CPU, kCpuSoftLimitSeconds, kCpuHardLimitSeconds);
  return applied;
}

}  // namespace svg::sandbox
