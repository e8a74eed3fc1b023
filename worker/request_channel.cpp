#include "worker/request_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "worker/renderer_limits.h"

namespace svg::renderer {
namespace {

// Keeps the one descriptor a render request may carry; any further one makes
// the request bad (and is closed right away by its owner going out of scope).
bool TakeDescriptors(msghdr& message, UniqueFd* kept) {
  bool ok = (message.msg_flags & MSG_CTRUNC) == 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      UniqueFd received(fd);
      if (kept->Valid()) {
        ok = false;
      } else {
        *kept = std::move(received);
      }
    }
  }
  return ok;
}

// Reads the fixed-size header with recvmsg, so that a descriptor passed along
// with its first byte is received with it.
ReceiveResult ReceiveHeader(int socket, protocol::Request* header, UniqueFd* descriptor) {
  auto* bytes = reinterpret_cast<uint8_t*>(header);
  size_t received = 0;
  while (received < sizeof(*header)) {
    iovec io{bytes + received, sizeof(*header) - received};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 && received == 0) return ReceiveResult::kPeerClosed;
    if (count <= 0) return ReceiveResult::kBadRequest;
    if (!TakeDescriptors(message, descriptor)) return ReceiveResult::kBadRequest;
    received += static_cast<size_t>(count);
  }
  return ReceiveResult::kRequest;
}

bool ReceiveExactly(int socket, uint8_t* data, size_t size) {
  size_t received = 0;
  while (received < size) {
    const ssize_t count = ::recv(socket, data + received, size - received, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    received += static_cast<size_t>(count);
  }
  return true;
}

bool ValidSide(uint32_t side) { return side >= 1 && side <= limits::kMaxBitmapSide; }

bool ValidHeader(const protocol::Request& header, bool has_descriptor) {
  if (header.magic != protocol::kMagic || header.version != protocol::kVersion) return false;
  if (header.document_size > limits::kMaxDocumentBytes) return false;
  switch (header.operation) {
    case protocol::Operation::kMeasure:
      return !has_descriptor;
    case protocol::Operation::kRender:
      return ValidSide(header.width) && ValidSide(header.height);
  }
  return false;
}

}  // namespace

ReceiveResult ReceiveRequest(int socket, IncomingRequest* request) {
  *request = IncomingRequest{};
  const ReceiveResult result = ReceiveHeader(socket, &request->header, &request->canvas);
  if (result != ReceiveResult::kRequest) return result;
  if (!ValidHeader(request->header, request->canvas.Valid())) return ReceiveResult::kBadRequest;
  request->document.resize(static_cast<size_t>(request->header.document_size));
  if (!ReceiveExactly(socket, request->document.data(), request->document.size())) {
    return ReceiveResult::kBadRequest;
  }
  return ReceiveResult::kRequest;
}

bool AwaitRequest(int socket, std::chrono::milliseconds timeout) {
  pollfd entry{socket, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

bool SendResponse(int socket, const protocol::Response& response) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&response);
  size_t sent = 0;
  while (sent < sizeof(response)) {
    const ssize_t count = ::send(socket, bytes + sent, sizeof(response) - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

}  // namespace svg::renderer
