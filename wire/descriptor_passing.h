#pragma once
// Descriptors handed over a unix socket (SCM_RIGHTS), with a one-byte tag as
// the message: the add-on to the file broker, the worker to the broker.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>

namespace svg {

// Sends `count` descriptors (at most 4) with `tag`; answers sendmsg's result.
inline ssize_t SendDescriptors(int socket, char tag, const int* fds, size_t count) {
  constexpr size_t kMost = 4;
  if (count == 0 || count > kMost) return -1;
  iovec io{&tag, 1};
  alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int) * kMost)] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int) * count);
  std::memcpy(CMSG_DATA(header), fds, sizeof(int) * count);
  return ::sendmsg(socket, &message, MSG_NOSIGNAL);
}

}  // namespace svg
