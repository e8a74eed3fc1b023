#pragma once
// How many processors this process may run on: its affinity mask, else the
// processors online, at least 1. The add-on lets as many requests run at
// once as this allows.

#include <sched.h>
#include <unistd.h>

#include <cstddef>

namespace svg {

inline size_t ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<size_t>(CPU_COUNT(&set));
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

}  // namespace svg
