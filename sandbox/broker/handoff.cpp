/*
 * Encodes and decodes the two messages of a worker's channel: the grant as one flag character
 * followed by NUL-terminated paths, and the worker's reply as one byte carrying descriptors. Each
 * pair of functions must agree on the layout, including the descriptor order. The grant's receiver
 * waits with a time limit, while the descriptors' receiver never blocks.
 */
#include "sandbox/broker/handoff.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "wire/descriptor_passing.h"

namespace svg::broker {
namespace {

constexpr int kGrantWaitMs = 10'000;
constexpr int kDescriptorCount = 3;

}  // namespace

bool SendGrant(int channel, const Grant& grant) {
  // With looks answered and the single path "/usr", the message is "1/usr" and a NUL, six bytes;
  // with no paths it is the flag alone.
  std::string message(1, grant.answers_looks ? '1' : '0');
  for (const std::string& path : grant.readable) {
    message += path;
    message.push_back('\0');
  }
  // The receiver's buffer has this same size, so a larger grant is refused here rather than cut
  // short there.
  if (message.size() > kGrantBytes) return false;
  return ::send(channel, message.data(), message.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(message.size());
}

bool ReceiveGrant(int channel, Grant* grant) {
  pollfd wait{channel, POLLIN, 0};
  int ready;
  // A signal starts the wait afresh with the full ten seconds.
  do {
    ready = ::poll(&wait, 1, kGrantWaitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) return false;
  std::string message(kGrantBytes, '\0');
  const ssize_t got = ::recv(channel, message.data(), message.size(), MSG_DONTWAIT);
  if (got < 1) return false;
  message.resize(static_cast<size_t>(got));
  grant->answers_looks = message[0] == '1';
  grant->readable.clear();
  size_t start = 1;
  while (start < message.size()) {
    const size_t end = message.find('\0', start);
    // A path without its terminator means a cut or malformed message. The grant may already be
    // partly filled by then, so callers must not use it after false.
    if (end == std::string::npos) return false;
    grant->readable.push_back(message.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool SendDescriptors(int channel, const WorkerDescriptors& descriptors) {
  const int fds[kDescriptorCount] = {descriptors.listener.Get(), descriptors.memory.Get(),
                                     descriptors.pidfd.Get()};
  return svg::SendDescriptors(channel, 'w', fds, kDescriptorCount) == 1;
}

bool ReceiveDescriptors(int channel, WorkerDescriptors* descriptors, int* pid) {
  char byte = 0;
  iovec io{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kDescriptorCount) +
                                CMSG_SPACE(sizeof(ucred))] = {};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  // Not waiting here keeps one worker's channel from stalling the broker's loop for the others.
  if (::recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) != 1) return false;
  bool have_fds = false;
  bool have_pid = false;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET) continue;
    if (header->cmsg_type == SCM_RIGHTS) {
      const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      int fds[kDescriptorCount];
      std::vector<UniqueFd> received;
      // Each descriptor gets an owner before the count is judged, so an unexpected number of them
      // is closed rather than leaked.
      for (size_t i = 0; i < count; ++i) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
        received.emplace_back(fd);
        if (i < kDescriptorCount) fds[i] = fd;
      }
      if (count != kDescriptorCount) continue;
      for (auto& fd : received) fd.Release();
      descriptors->listener.Reset(fds[0]);
      descriptors->memory.Reset(fds[1]);
      descriptors->pidfd.Reset(fds[2]);
      have_fds = true;
    } else if (header->cmsg_type == SCM_CREDENTIALS) {
      ucred credentials{};
      std::memcpy(&credentials, CMSG_DATA(header), sizeof(credentials));
      *pid = credentials.pid;
      have_pid = credentials.pid > 0;
    }
  }
  // Descriptors and process id come in separate control messages, in either order, and both are
  // required. On failure, descriptors already stored stay owned by the caller's structure.
  return have_fds && have_pid && (message.msg_flags & MSG_CTRUNC) == 0;
}

}  // namespace svg::broker
