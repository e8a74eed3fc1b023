#pragma once
// Whole-message I/O on a non-blocking socket, bounded by one deadline for the
// whole request: the add-on has no thread of its own to watch the clock, so
// every wait is a poll() for as long as the deadline allows.

#include <cstddef>

#include "request_deadline.h"

namespace svg {

enum class IoStatus {
  kDone,
  kClosed,    // the peer hung up (or reset the connection)
  kTimedOut,  // the deadline passed first (the deadline says which limit)
  kFailed,    // any other error
};

// Sends all bytes with MSG_NOSIGNAL. A `passed_fd` other than -1 travels with
// the first byte (SCM_RIGHTS).
IoStatus SendAll(int socket, const void* data, size_t size, int passed_fd,
                 RequestDeadline& deadline);

IoStatus ReceiveAll(int socket, void* data, size_t size, RequestDeadline& deadline);

}  // namespace svg
