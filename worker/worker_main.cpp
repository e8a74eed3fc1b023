// svg-decoder-worker: the SVG add-on's renderer process. The add-on starts it
// with one end of a socket pair on a fixed descriptor and sends it measure and
// render requests; whatever a document does to this process (abort, endless
// layout, runaway allocation) cannot reach the host.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "worker/memory_guard.h"
#include "worker/protocol.h"
#include "worker/renderer_limits.h"
#include "worker/request_channel.h"
#include "worker/request_handler.h"
#include "worker/rsvg_document.h"
#include "worker/sandbox.h"

namespace {

using svg::renderer::ReceiveResult;

bool StartedByAddon() {
  int type = 0;
  socklen_t length = sizeof(type);
  return ::getsockopt(svg::protocol::kWorkerSocketFd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
         type == SOCK_STREAM;
}

// Serves requests until the add-on closes its end. After a request during
// which an allocation failed, or the libraries logged trouble, the process
// answers and ends, so that the next request meets a fresh process.
int Serve(int socket) {
  svg::renderer::LibrariesComplainedSinceLastAsked();  // starts watching
  svg::renderer::IncomingRequest request;
  svg::renderer::Canvas canvas;
  for (;;) {
    switch (svg::renderer::ReceiveRequest(socket, &request)) {
      case ReceiveResult::kPeerClosed:
        return svg::protocol::kExitPeerClosed;
      case ReceiveResult::kBadRequest:
        return svg::protocol::kExitBadRequest;
      case ReceiveResult::kRequest:
        break;
    }
    // If the add-on dies while a document keeps this process busy, no one
    // would ever read the answer: the default action of SIGALRM ends it.
    ::alarm(svg::limits::kWorkerSelfDeadlineSeconds);
    svg::renderer::ForgetAllocationFailures();
    svg::protocol::Response response = svg::renderer::HandleRequest(request, &canvas);
    const bool out_of_memory = svg::renderer::AllocationFailed();
    ::alarm(0);
    if (out_of_memory) response.status = svg::protocol::Status::kOutOfMemory;
    const bool retiring = svg::renderer::LibrariesComplainedSinceLastAsked();
    if (retiring) response.flags |= svg::protocol::kWorkerRetiring;
    if (!svg::renderer::SendResponse(socket, response)) return svg::protocol::kExitPeerClosed;
    if (out_of_memory) return svg::protocol::kExitOutOfMemory;
    if (retiring) return svg::protocol::kExitRetired;
  }
}

}  // namespace

int main() {
  if (!StartedByAddon()) {
    std::fputs("svg-decoder-worker: this program is started by the SVG decoder add-on\n", stderr);
    return svg::protocol::kExitNotStartedByAddon;
  }
  // Descriptors that the host left open without close-on-exec are not ours.
  ::close_range(svg::protocol::kWorkerSocketFd + 1, ~0U, 0);
  // The sandbox: resource limits, privileges dropped, Landlock, a warm-up
  // render, the system call filter. Missing layers weaken it but do not stop
  // the worker.
  const uint32_t missing_layers = svg::sandbox::EnterSandbox();
  if (missing_layers != 0) {
    std::fprintf(stderr, "svg-decoder-worker: sandbox layers missing: %s\n",
                 svg::sandbox::MissingLayerNames(missing_layers).c_str());
  }
  svg::renderer::ExitOnFatalSignalAfterAllocationFailure(svg::protocol::kExitOutOfMemory);
  return Serve(svg::protocol::kWorkerSocketFd);
}
