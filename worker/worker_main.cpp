// svg-decoder-worker: the SVG add-on's renderer process. The add-on starts it
// with one end of a socket pair on a fixed descriptor and sends it measure and
// render requests; whatever a document does to this process (abort, endless
// layout, runaway allocation) cannot reach the host.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sandbox/broker/broker_filter.h"
#include "sandbox/broker/broker_main.h"
#include "sandbox/broker/handoff.h"
#include "sandbox/private_root.h"
#include "sandbox/privileges.h"
#include "sandbox/readable_paths.h"
#include "sandbox/resource_limits.h"
#include "sandbox/sandbox.h"
#include "wire/clock_reading.h"
#include "wire/protocol.h"
#include "wire/renderer_limits.h"
#include "wire/version.h"
#include "worker/document_cache.h"
#include "worker/error_output.h"
#include "worker/heap_policy.h"
#include "worker/memory_guard.h"
#include "worker/own_death.h"
#include "worker/request_channel.h"
#include "worker/processor_placement.h"
#include "worker/request_handler.h"
#include "worker/rsvg_document.h"
#include "worker/self_deadline.h"
#include "worker/warm_up.h"

namespace {

using svg::renderer::ReceiveResult;

bool SocketOfType(int fd, int wanted) {
  int type = 0;
  socklen_t length = sizeof(type);
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == wanted;
}

bool StartedByAddon() { return SocketOfType(svg::protocol::kWorkerSocketFd, SOCK_STREAM); }

bool StartedAsBroker(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], svg::broker::kBrokerOption) == 0 &&
         SocketOfType(svg::protocol::kWorkerSocketFd, SOCK_SEQPACKET);
}

// What the worker may read: with a broker, what the broker granted, found
// with the host's identity; without one, what its own fontconfig reports.
struct Reading {
  svg::broker::Grant grant;
  bool brokered = false;
  svg::broker::EarlyDescriptors early;
};

Reading ChooseReading() {
  Reading reading;
  const int channel = svg::protocol::kBrokerSocketFd;
  reading.brokered = SocketOfType(channel, SOCK_SEQPACKET) &&
                     svg::broker::ReceiveGrant(channel, &reading.grant);
  if (reading.brokered) {
    reading.early = svg::broker::OpenEarlyDescriptors();
  } else {
    reading.grant.readable = svg::sandbox::ReadablePaths();
  }
  return reading;
}

// From here on every open goes to the broker; the channel is closed either
// way.
uint32_t HandOpensToBroker(Reading* reading) {
  const bool handed =
      reading->brokered &&
      svg::broker::HandOpensToBroker(svg::protocol::kBrokerSocketFd,
                                     reading->grant.answers_looks, std::move(reading->early));
  ::close(svg::protocol::kBrokerSocketFd);
  return handed ? 0u : static_cast<uint32_t>(svg::sandbox::kFileBroker);
}

// The layers that the add-on could not give it when it started it (the
// namespaces), from its argument.
uint32_t LayersMissingAtStart(int argc, char** argv) {
  const size_t length = std::strlen(svg::sandbox::kMissingLayersOption);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], svg::sandbox::kMissingLayersOption, length) == 0) {
      return static_cast<uint32_t>(std::strtoul(argv[i] + length, nullptr, 10));
    }
  }
  // Started by an add-on that does not say: none of them is known to hold.
  return svg::sandbox::kUserNamespace | svg::sandbox::kPidNamespace |
         svg::sandbox::kNetworkNamespace | svg::sandbox::kIpcNamespace;
}

// A worker that has used so much processor time that its next request could
// meet the kernel's limit retires while it is idle.
bool NearItsProcessorLimit(std::chrono::nanoseconds used) {
  return used >= svg::sandbox::kRetireAfterCpu;
}

// An allocation that failed in a measure that also rendered ahead costs only
// the render: the measurement stands (the decode renders again, on another
// worker), and this worker ends after answering all the same.
void ReportOutOfMemory(const svg::protocol::Request& request, svg::protocol::Response* response) {
  const bool measured = request.operation == svg::protocol::Operation::kMeasure &&
                        response->status == svg::protocol::Status::kOk;
  if (measured && (request.flags & svg::protocol::kRenderAhead) != 0) {
    response->rendered_width = 0;
    response->rendered_height = 0;
    response->flags |= svg::protocol::kWorkerRetiring;
    return;
  }
  response->status = svg::protocol::Status::kOutOfMemory;
}

// As pid 1 of its namespace, an abort would end the worker as SIGSEGV.
void ReportAbortsAsSuch() {
  if (::getpid() != 1) return;
  struct sigaction action {};
  action.sa_handler = [](int signal_number) { svg::renderer::DieOf(signal_number); };
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGABRT, &action, nullptr);
}

// The layers that come with the namespaces: a root of its own holding only
// what it reads, and a bound on its threads that counts only its own (in
// another user namespace the kernel would count the host's processes too,
// or, for a root host's workers, which all run as nobody, each other's).
// Without a user namespace a root host's worker still builds its own root,
// with the two capabilities its spawner left it; an unprivileged host's
// cannot.
uint32_t UseOwnNamespaces(uint32_t missing, const std::vector<std::string>& readable) {
  if ((missing & svg::sandbox::kUserNamespace) != 0) {
    missing |= svg::sandbox::kThreadBound;
    if (!svg::sandbox::EnterPrivateRoot(readable)) missing |= svg::sandbox::kMountView;
    return missing;
  }
  if (!svg::sandbox::BoundThreads()) missing |= svg::sandbox::kThreadBound;
  if (!svg::sandbox::ForbidNestedUserNamespaces()) missing |= svg::sandbox::kNestedNamespaceBound;
  if (!svg::sandbox::EnterPrivateRoot(readable)) missing |= svg::sandbox::kMountView;
  return missing;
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
  svg::renderer::ProcessorPlacement placement;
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
    placement.Follow(request.header.processor);
    error_output.StartRequest();
    self_deadline.Arm();
    svg::renderer::ForgetAllocationFailures();
    svg::protocol::Response response = svg::renderer::HandleRequest(request, &canvas, &documents);
    const bool out_of_memory = svg::renderer::AllocationFailed();
    const std::chrono::nanoseconds used =
        svg::ClockReading(CLOCK_PROCESS_CPUTIME_ID).value_or(std::chrono::nanoseconds(0));
    self_deadline.Idle(used);
    response.diagnostic_bytes = error_output.Written();
    response.missing_layers = missing_layers;
    if (out_of_memory) ReportOutOfMemory(request.header, &response);
    const bool retiring = (response.flags & svg::protocol::kWorkerRetiring) != 0 ||
                          svg::renderer::LibrariesComplainedSinceLastAsked() ||
                          NearItsProcessorLimit(used);
    if (retiring) response.flags |= svg::protocol::kWorkerRetiring;
    if (!svg::renderer::SendResponse(socket, response)) return svg::protocol::kExitPeerClosed;
    if (out_of_memory) return svg::protocol::kExitOutOfMemory;
    if (retiring) return svg::protocol::kExitRetired;
    // After answering: the add-on goes on meanwhile.
    documents.Shrink();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Which build is installed, for a user or a crash report; nothing else runs.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("svg-decoder-worker (%s) %s\n", svg::kPackageName, svg::kVersion);
    return 0;
  }
  if (StartedAsBroker(argc, argv)) return svg::broker::RunBroker(svg::protocol::kWorkerSocketFd);
  ReportAbortsAsSuch();
  if (!StartedByAddon()) {
    std::fputs("svg-decoder-worker: this program is started by the SVG decoder add-on\n", stderr);
    return svg::protocol::kExitNotStartedByAddon;
  }
  // Descriptors that the host left open without close-on-exec are not ours.
  ::close_range(svg::protocol::kHighestFixedFd + 1, ~0U, 0);
  // Before the warm-up render allocates what the worker keeps.
  svg::renderer::ChooseHeapPolicy();
  Reading reading = ChooseReading();
  uint32_t missing_layers =
      UseOwnNamespaces(LayersMissingAtStart(argc, argv), reading.grant.readable);
  const uint32_t broker_missing = HandOpensToBroker(&reading);
  missing_layers |= broker_missing;
  // A worker whose opens the broker makes opens nothing itself: Landlock
  // grants it nothing at all.
  const std::vector<std::string> landlock_grants =
      broker_missing == 0 ? std::vector<std::string>{} : reading.grant.readable;
  // Its timer is made before the system call filter allows only arming it.
  svg::renderer::SelfDeadline self_deadline;
  // The sandbox: resource limits, privileges dropped, Landlock, a warm-up
  // render, the system call filter. Missing layers weaken it but do not stop
  // the worker; every answer names them, and the add-on logs them once.
  missing_layers |= svg::sandbox::EnterSandbox([] { svg::renderer::WarmUpRenderer(); },
                                               landlock_grants);
  svg::renderer::ExitOnFatalSignalAfterAllocationFailure(svg::protocol::kExitOutOfMemory);
  return Serve(svg::protocol::kWorkerSocketFd, missing_layers, self_deadline);
}
