// Page faults of this process: the host's side of a decode. A worker's own
// faults are its own and do not show here.
#pragma once

#include <sys/resource.h>

namespace bench {

inline long MinorPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace bench
