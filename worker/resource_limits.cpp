#include "worker/resource_limits.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>

#include "worker/renderer_limits.h"

namespace svg::sandbox {
namespace {

// The worker's standard error is a file that the add-on reads back; nothing
// else is written through a descriptor (canvases are written through their
// mappings, which this limit does not touch).
constexpr rlim_t kMaxFileBytes = rlim_t{1} << 20;

// fontconfig keeps its cache files and the open font files as descriptors:
// with a host that runs at 5, text renders without its font.
constexpr rlim_t kWantedDescriptors = 1024;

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

}  // namespace

bool ApplyResourceLimits() {
  bool applied = CapLimit(RLIMIT_CORE, 0);
  applied &= CapLimit(RLIMIT_AS, static_cast<rlim_t>(limits::kWorkerAddressSpaceBytes));
  applied &= ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  applied &= CapLimit(RLIMIT_FSIZE, kMaxFileBytes);
  applied &= RaiseSoftLimit(RLIMIT_NOFILE, kWantedDescriptors);
  return applied;
}

}  // namespace svg::sandbox
