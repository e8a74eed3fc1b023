#pragma once
// How many workers the add-on keeps and runs at once, from the processors it
// may use and the descriptors the host may open. The host's descriptor limit
// (RLIMIT_NOFILE) is the host's first: the add-on takes at most a quarter of
// it, so that a small host (a limit of 64) still opens its own files while
// it decodes on many threads.

#include <sys/resource.h>

#include <cstddef>

namespace svg {

// What a worker holds in the host's process: its socket and its pidfd, and
// its canvas until the first render into it has been read.
inline constexpr size_t kDescriptorsPerWorker = 3;
// Held once, besides the workers: the worker program (opened once) and what
// a start holds for a moment (the worker's end of its socket, its standard
// error file and the worker's write-only copy of it, the two ends of the
// start's handshake, a probe's pidfd).
inline constexpr size_t kDescriptorsForStarting = 7;

struct PoolSize {
  size_t turns;    // requests that run at once
  size_t ahead;    // renders out ahead of the host's decodes
  size_t idle;     // workers kept idle
  size_t workers;  // workers alive at once, idle or not
};

// For `turns` wanted (one per processor and two more, see DefaultTurns) and
// a host that may open `descriptor_limit` descriptors.
PoolSize PoolSizeFor(size_t turns, size_t max_idle, rlim_t descriptor_limit);

// For this process now: its processors and its soft RLIMIT_NOFILE.
PoolSize CurrentPoolSize(size_t max_idle);

}  // namespace svg
