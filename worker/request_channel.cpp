#include "worker/request_channel.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wire/renderer_limits.h"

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

// Where the first bytes of a document land when they come with its header:
// most documents come whole with it, in one system call.
struct EarlyBytes {
  uint8_t data[64 * 1024];
  size_t size;
};

// Reads the fixed-size header with recvmsg, so that a descriptor passed along
// with its first byte is received with it; what follows the header in the
// same read goes to `early`.
ReceiveResult ReceiveHeader(int socket, protocol::Request* header, UniqueFd* descriptor,
                            EarlyBytes* early) {
  auto* bytes = reinterpret_cast<uint8_t*>(header);
  size_t received = 0;
  early->size = 0;
  while (received < sizeof(*header)) {
    iovec io[2] = {{bytes + received, sizeof(*header) - received},
                   {early->data, sizeof(early->data)}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    msghdr message{};
    message.msg_iov = io;
    message.msg_iovlen = 2;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    const ssize_t count = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 && received == 0) return ReceiveResult::kPeerClosed;
    if (count <= 0) return ReceiveResult::kBadRequest;
    if (!TakeDescriptors(message, descriptor)) return ReceiveResult::kBadRequest;
    const size_t wanted = sizeof(*header) - received;
    const auto got = static_cast<size_t>(count);
    received += std::min(got, wanted);
    if (got > wanted) early->size = got - wanted;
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
      // Rendering ahead needs the host's asked size; only it may bring a canvas.
      if ((header.flags & protocol::kRenderAhead) == 0) return !has_descriptor;
      return ValidSide(header.width) && ValidSide(header.height);
    case protocol::Operation::kRender:
      return ValidSide(header.width) && ValidSide(header.height);
  }
  return false;
}

}  // namespace

ReceiveResult ReceiveRequest(int socket, IncomingRequest* request) {
  static EarlyBytes early;  // one request at a time
  *request = IncomingRequest{};
  const ReceiveResult result = ReceiveHeader(socket, &request->header, &request->canvas, &early);
  if (result != ReceiveResult::kRequest) return result;
  if (!ValidHeader(request->header, request->canvas.Valid())) return ReceiveResult::kBadRequest;
  const auto size = static_cast<size_t>(request->header.document_size);
  // The add-on sends the next request only after the answer to this one.
  if (early.size > size) return ReceiveResult::kBadRequest;
  request->document.resize(size);
  if (early.size > 0) std::memcpy(request->document.data(), early.data, early.size);
  if (!ReceiveExactly(socket, request->document.data() + early.size, size - early.size)) {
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
  // A wait that failed saw no request: the heap is trimmed, and the next
  // read waits as it always does.
  return ready > 0;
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
