#include "pool_size.h"

#include <algorithm>

#include "turn_gate.h"

namespace svg {

PoolSize PoolSizeFor(size_t turns, size_t max_idle, rlim_t descriptor_limit) {
  const rlim_t share = descriptor_limit == RLIM_INFINITY ? descriptor_limit : descriptor_limit / 4;
  const rlim_t usable = share > kDescriptorsForStarting ? share - kDescriptorsForStarting : 0;
  const size_t affordable = static_cast<size_t>(
      std::min<rlim_t>(usable / kDescriptorsPerWorker, rlim_t{turns} * 2 + max_idle));
  PoolSize size{};
  size.workers = std::max<size_t>(affordable, 1);
  // Requests with a turn and renders out ahead never wait for each other's
  // workers: together they stay within what is affordable.
  size.turns = std::clamp<size_t>(size.workers / 2, 1, std::max<size_t>(turns, 1));
  size.ahead = std::min(size.turns, size.workers - std::min(size.workers, size.turns));
  size.idle = std::min(max_idle, std::max<size_t>(size.workers - size.turns - size.ahead, 1));
  return size;
}

PoolSize CurrentPoolSize(size_t max_idle) {
  rlimit limit{};
  const rlim_t descriptors = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
  return PoolSizeFor(DefaultTurns(), max_idle, descriptors);
}

}  // namespace svg
