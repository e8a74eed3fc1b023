#include "deadline_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace svg {
namespace {

// Waits until the socket is ready for `events`.
IoStatus AwaitReady(int socket, short events, RequestDeadline& deadline) {
  for (;;) {
    const int wait = deadline.NextWaitMilliseconds();
    if (wait == 0) return IoStatus::kTimedOut;
    pollfd entry{socket, events, 0};
    const int ready = ::poll(&entry, 1, wait);
    if (ready > 0) return IoStatus::kDone;  // errors and hang-ups show in the next call
    if (ready == 0) deadline.WaitTimedOut();
    if (ready < 0 && errno != EINTR) return IoStatus::kFailed;
  }
}

IoStatus FromErrno(int error) {
  return error == EPIPE || error == ECONNRESET ? IoStatus::kClosed : IoStatus::kFailed;
}

ssize_t SendChunk(int socket, const uint8_t* data, size_t size, int passed_fd) {
  iovec io{const_cast<uint8_t*>(data), size};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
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
  return ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

IoStatus SendAll(int socket, const void* data, size_t size, int passed_fd,
                 RequestDeadline& deadline) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t count = SendChunk(socket, bytes + sent, size - sent, passed_fd);
    if (count > 0) {
      sent += static_cast<size_t>(count);
      passed_fd = -1;
      continue;
    }
    if (count < 0 && errno != EAGAIN && errno != EINTR) return FromErrno(errno);
    const IoStatus ready = AwaitReady(socket, POLLOUT, deadline);
    if (ready != IoStatus::kDone) return ready;
  }
  return IoStatus::kDone;
}

IoStatus ReceiveAll(int socket, void* data, size_t size, RequestDeadline& deadline) {
  auto* bytes = static_cast<uint8_t*>(data);
  size_t received = 0;
  while (received < size) {
    const ssize_t count = ::recv(socket, bytes + received, size - received, MSG_DONTWAIT);
    if (count > 0) {
      received += static_cast<size_t>(count);
      continue;
    }
    if (count == 0) return IoStatus::kClosed;
    if (errno != EAGAIN && errno != EINTR) return FromErrno(errno);
    const IoStatus ready = AwaitReady(socket, POLLIN, deadline);
    if (ready != IoStatus::kDone) return ready;
  }
  return IoStatus::kDone;
}

}  // namespace svg
