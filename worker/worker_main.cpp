// svg-decoder-worker: the SVG add-on's renderer process. The add-on starts it
// with one end of a socket pair on a fixed descriptor and sends it measure and
// render requests; whatever a document does to this process (abort, endless
// layout, runaway allocation) cannot reach the host.

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "worker/document_cache.h"
#include "worker/heap_policy.h"
#include "worker/memory_guard.h"
#include "worker/protocol.h"
#include "worker/renderer_limits.h"
#include "worker/request_channel.h"
#include "worker/request_handler.h"
#include "worker/error_output.h"
#include "worker/rsvg_document.h"
#include "worker/sandbox.h"
#include "worker/self_deadline.h"

namespace {

using svg::renderer::ReceiveResult;

bool StartedByAddon() {
  int type = 0;
  socklen_t length = sizeof(type);
  return ::getsockopt(svg::protocol::kWorkerSocketFd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
         type == SOCK_STREAM;
}

// Serves requests until the add-on closes its end, keeping recently parsed
// documents for later requests. After a request during which an allocation
// failed, or the libraries logged trouble, the process answers and ends, so
// that the next request meets a fresh process.
int Serve(int socket, uint32_t missing_layers, svg::renderer::SelfDeadline& self_deadline) {
  svg::renderer::LibrariesComplainedSinceLastAsked();  // starts watching
  svg::renderer::IncomingRequest request;
  svg::renderer::Canvas canvas;
  svg::renderer::DocumentCache documents(svg::limits::kCachedDocuments,
                                        svg::limits::kCachedDocumentBytes);
  svg::renderer::ErrorOutput error_output;
  for (;;) {
    // A large heap is given back once no request has come for a while.
    if (svg::renderer::HeapBeyondBound() &&
        !svg::renderer::AwaitRequest(socket, svg::limits::kHeapTrimWhenIdleFor)) {
      svg::renderer::TrimHeap(&documents);
    }
    switch (svg::renderer::ReceiveRequest(socket, &request)) {
      case ReceiveResult::kPeerClosed:
        return svg::protocol::kExitPeerClosed;
      case ReceiveResult::kBadRequest:
        return svg::protocol::kExitBadRequest;
      case ReceiveResult::kRequest:
        break;
    }
    error_output.StartRequest();
    self_deadline.Arm();
    svg::renderer::ForgetAllocationFailures();
    svg::protocol::Response response = svg::renderer::HandleRequest(request, &canvas, &documents);
    const bool out_of_memory = svg::renderer::AllocationFailed();
    self_deadline.Idle();
    response.diagnostic_bytes = error_output.Written();
    response.missing_layers = missing_layers;
    if (out_of_memory) response.status = svg::protocol::Status::kOutOfMemory;
    const bool retiring = svg::renderer::LibrariesComplainedSinceLastAsked();
    if (retiring) response.flags |= svg::protocol::kWorkerRetiring;
    if (!svg::renderer::SendResponse(socket, response)) return svg::protocol::kExitPeerClosed;
    if (out_of_memory) return svg::protocol::kExitOutOfMemory;
    if (retiring) return svg::protocol::kExitRetired;
    // After answering: the add-on goes on meanwhile.
    documents.Shrink();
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
  // Before the warm-up render allocates what the worker keeps.
  svg::renderer::KeepHeapWarm();
  // Its timer is made before the system call filter allows only arming it.
  svg::renderer::SelfDeadline self_deadline;
  // The sandbox: resource limits, privileges dropped, Landlock, a warm-up
  // render, the system call filter. Missing layers weaken it but do not stop
  // the worker; every answer names them, and the add-on logs them once.
  const uint32_t missing_layers = svg::sandbox::EnterSandbox();
  svg::renderer::ExitOnFatalSignalAfterAllocationFailure(svg::protocol::kExitOutOfMemory);
  return Serve(svg::protocol::kWorkerSocketFd, missing_layers, self_deadline);
}
