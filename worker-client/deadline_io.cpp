/*
 * Sends and receives whole messages over a blocking socket whose timeouts end each wait, so that
 * the deadline can be checked in between. SetWaitLimits must have been called on the socket, or a
 * silent peer could block a call without end. After a result other than kDone, part of a message
 * may have gone through, so the socket cannot start a new one.
 */
#include "deadline_io.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace svg {
namespace {

IoStatus FromErrno(int error) {
  return error == EPIPE || error == ECONNRESET ? IoStatus::kClosed : IoStatus::kFailed;
}

// A wait that the socket's timeout (or a signal) ended: the caller goes on
// unless the deadline has passed.
bool IsWait(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

bool Overdue(RequestDeadline& deadline) {
  return deadline.Check() != RequestDeadline::Overrun::kNone;
}

}  // namespace

bool SetWaitLimits(int socket) {
  // Splits milliseconds into seconds and microseconds: 1500 would become 1 and 500000.
  timeval interval{};
  interval.tv_sec = kDeadlineCheckInterval.count() / 1000;
  interval.tv_usec = (kDeadlineCheckInterval.count() % 1000) * 1000;
  return ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &interval, sizeof(interval)) == 0 &&
         ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &interval, sizeof(interval)) == 0;
}

IoStatus SendAll(int socket, const void* head, size_t head_size, const void* body,
                 size_t body_size, int passed_fd, RequestDeadline& deadline) {
  // iovec has no const form; sendmsg only reads from these buffers.
  iovec parts[2] = {{const_cast<void*>(head), head_size}, {const_cast<void*>(body), body_size}};
  iovec* next = parts;
  size_t left = 2;
  while (left > 0) {
    msghdr message{};
    message.msg_iov = next;
    message.msg_iovlen = left;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (passed_fd >= 0) {
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &passed_fd, sizeof(int));
    }
    ssize_t count = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (count < 0) {
      if (!IsWait(errno)) return FromErrno(errno);
      if (Overdue(deadline)) return IoStatus::kTimedOut;
      continue;
    }
    // The descriptor went with the bytes just sent; sending it again would give the peer a second
    // copy. After a failed call it is kept for the next try.
    passed_fd = -1;
    // Skip what went, whole parts first.
    while (left > 0 && static_cast<size_t>(count) >= next->iov_len) {
      count -= static_cast<ssize_t>(next->iov_len);
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + count;
      next->iov_len -= static_cast<size_t>(count);
    }
  }
  return IoStatus::kDone;
}

IoStatus ReceiveAll(int socket, void* data, size_t size, RequestDeadline& deadline) {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t received = 0;
  while (received < size) {
    // Even with MSG_WAITALL a timeout or a signal can cut the call short, hence the loop.
    const ssize_t count = ::recv(socket, bytes + received, size - received, MSG_WAITALL);
    if (count > 0) {
      received += static_cast<size_t>(count);
      continue;
    }
    if (count == 0) return IoStatus::kClosed;
    if (!IsWait(errno)) return FromErrno(errno);
    // Asked only after a wait that brought nothing, so an answer already there is taken even when
    // it is late.
    if (Overdue(deadline)) return IoStatus::kTimedOut;
  }
  return IoStatus::kDone;
}

}  // namespace svg
