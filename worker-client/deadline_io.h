#pragma once
// Whole-message I/O on a non-blocking socket, bounded by one deadline for the
// whole request: the add-on has no thread of its own to watch the clock, so
// every wait is a poll() with the time that is left.

#include <chrono>
#include <cstddef>

namespace svg {

using Deadline = std::chrono::steady_clock::time_point;

enum class IoStatus {
  kDone,
  kClosed,    // the peer hung up (or reset the connection)
  kTimedOut,  // the deadline passed first
  kFailed,    // any other error
};

// Sends all bytes with MSG_NOSIGNAL. A `passed_fd` other than -1 travels with
// the first byte (SCM_RIGHTS).
IoStatus SendAll(int socket, const void* data, size_t size, int passed_fd, Deadline deadline);

IoStatus ReceiveAll(int socket, void* data, size_t size, Deadline deadline);

}  // namespace svg
