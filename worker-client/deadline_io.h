#pragma once
// Whole-message I/O on a worker's socket, bounded by the request's deadline.
// The add-on has no thread of its own to watch the clock: the socket's own
// send and receive timeouts (kDeadlineCheckInterval) end each wait, and the
// deadline is checked between waits. A request answered within that time
// costs one system call each way.

#include <chrono>
#include <cstddef>

#include "request_deadline.h"

namespace svg {

inline constexpr std::chrono::milliseconds kDeadlineCheckInterval{1'000};

// Gives `socket` the timeouts that the functions below rely on.
bool SetWaitLimits(int socket);

enum class IoStatus {
  kDone,
  kClosed,    // the peer hung up (or reset the connection)
  kTimedOut,  // the deadline passed first (the deadline says which limit)
  kFailed,    // any other error
};

// Sends `head` and then `body` whole, in one message where the socket takes
// it, with MSG_NOSIGNAL. A `passed_fd` other than -1 travels with the first
// byte (SCM_RIGHTS).
IoStatus SendAll(int socket, const void* head, size_t head_size, const void* body,
                 size_t body_size, int passed_fd, RequestDeadline& deadline);

// Sleeps in the kernel until the whole answer is there: a sleeping receiver
// costs no processor time and is woken first when its peer answers.
IoStatus ReceiveAll(int socket, void* data, size_t size, RequestDeadline& deadline);

}  // namespace svg
