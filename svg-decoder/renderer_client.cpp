/*
 * Carries a measure or render request to a pooled worker process and turns what comes back into a
 * result with a failure text. MeasureDocument and RenderDocument build the request; Run takes a
 * worker, converses with it under one deadline, and then returns it to the pool or sees it ended.
 * Pixels don't travel over the socket: RenderDocument creates a memfd, sends its descriptor along
 * and maps it once the worker has answered kOk.
 */
#include "renderer_client.h"

#include <optional>

#include "deadline_io.h"
#include "shared_bitmap.h"
#include "worker/protocol.h"
#include "worker/renderer_limits.h"

namespace svg {
namespace {

using protocol::Status;

// Holds either a response with an empty failure, or no response and the reason. A response can
// still carry a status other than kOk, so callers check both.
struct Exchange {
  std::optional<protocol::Response> response;
  std::string failure;
};

std::string TimeLimitText() {
  return "the renderer worker exceeded the time limit of " +
         std::to_string(limits::kRequestDeadline.count()) + " ms and was killed";
}

std::string MemoryLimitText() {
  return "the renderer worker exceeded the memory limit of " +
         std::to_string(limits::kWorkerAddressSpaceBytes >> 20) + " MiB";
}

// A worker that exits with kExitOutOfMemory before answering gets the same text as one that
// answers kOutOfMemory.
std::string EndText(const WorkerEnd& end) {
  if (end.kind == WorkerEnd::Kind::kExited && end.code == protocol::kExitOutOfMemory) {
    return MemoryLimitText();
  }
  return "the renderer worker " + DescribeEnd(end);
}

// What the worker's silence or hang-up means, after which it is gone.
std::string Failure(std::unique_ptr<WorkerProcess> worker, IoStatus status) {
  switch (status) {
    case IoStatus::kTimedOut:
      worker->Kill();
      return TimeLimitText();
    case IoStatus::kClosed:
      // The worker hung up by itself, so its own exit says more than a kill would; the wait is
      // bounded by the grace period.
      return EndText(worker->AwaitExit(limits::kExitGrace));
    // Run passes no kDone here; only a socket error reaches the return below.
    case IoStatus::kFailed:
    case IoStatus::kDone:
      break;
  }
  return "the renderer worker " + DescribeEnd(worker->Kill()) + " after a socket error";
}

bool Plausible(const protocol::Response& response) {
  // The status is checked as a range, so a value added outside kOk to kOutOfMemory would be
  // refused until these bounds move.
  return response.magic == protocol::kMagic && response.version == protocol::kVersion &&
         response.status >= Status::kOk && response.status <= Status::kOutOfMemory;
}

IoStatus Converse(const WorkerProcess& worker, const protocol::Request& request,
                  const uint8_t* document, int bitmap_fd, protocol::Response* response,
                  Deadline deadline) {
  const int socket = worker.Socket();
  // The descriptor, or -1 for a measure, goes with the request, ahead of the document's bytes.
  // Each step runs only if the one before it finished, so the first bad status is the one
  // returned.
  IoStatus status = SendAll(socket, &request, sizeof(request), bitmap_fd, deadline);
  if (status == IoStatus::kDone) {
    status = SendAll(socket, document, request.document_size, -1, deadline);
  }
  if (status == IoStatus::kDone) status = ReceiveAll(socket, response, sizeof(*response), deadline);
  return status;
}

// One request on one worker, within the deadline.
Exchange Run(WorkerPool& pool, const protocol::Request& request, const uint8_t* document,
             int bitmap_fd) {
  // An absolute time taken before Acquire: getting a worker, sending and receiving all draw on the
  // same allowance.
  const Deadline deadline = std::chrono::steady_clock::now() + limits::kRequestDeadline;
  std::string start_failure;
  auto worker = pool.Acquire(&start_failure);
  if (!worker) return {std::nullopt, "the renderer worker could not be started: " + start_failure};

  protocol::Response response{};
  const IoStatus status = Converse(*worker, request, document, bitmap_fd, &response, deadline);
  if (status != IoStatus::kDone) return {std::nullopt, Failure(std::move(worker), status)};
  if (!Plausible(response)) {
    worker->Kill();
    return {std::nullopt, "the renderer worker answered nonsense and was killed"};
  }
  if (response.status == Status::kOutOfMemory) {
    worker->AwaitExit(limits::kExitGrace);  // it ends itself after answering
    return {std::nullopt, MemoryLimitText()};
  }
  // Any other status, a refused document included, leaves the worker fit for the next request.
  pool.Release(std::move(worker));
  return {response, {}};
}

protocol::Request MakeRequest(protocol::Operation operation, size_t size, uint32_t width,
                              uint32_t height) {
  // The initialisers are positional and must follow the field order of protocol::Request.
  return {protocol::kMagic, protocol::kVersion, operation, width, height, 0, size};
}

}  // namespace

MeasureResult MeasureDocument(WorkerPool& pool, const uint8_t* data, size_t size) {
  const Exchange exchange =
      Run(pool, MakeRequest(protocol::Operation::kMeasure, size, 0, 0), data, -1);
  MeasureResult result;
  result.failure = exchange.failure;
  // For a document that the worker refused, failure stays empty, which tells it from a worker
  // failure.
  if (exchange.response && exchange.response->status == Status::kOk) {
    result.parsed = true;
    result.width = exchange.response->width;
    result.height = exchange.response->height;
  }
  return result;
}

RenderResult RenderDocument(WorkerPool& pool, const uint8_t* data, size_t size, uint32_t width,
                            uint32_t height) {
  RenderResult result;
  const auto side_ok = [](uint32_t side) { return side >= 1 && side <= limits::kMaxBitmapSide; };
  // An impossible size returns before any memory is made or worker taken, with no failure text.
  if (!side_ok(width) || !side_ok(height)) return result;
  std::string memory_failure;
  const UniqueFd memory = CreateBitmapMemory(protocol::BitmapBytes(width, height), &memory_failure);
  if (!memory.Valid()) {
    result.failure = "no memory for the rendered bitmap: " + memory_failure;
    return result;
  }
  const Exchange exchange =
      Run(pool, MakeRequest(protocol::Operation::kRender, size, width, height), data, memory.Get());
  result.failure = exchange.failure;
  if (exchange.response && exchange.response->status == Status::kOk) {
    result.bitmap = MapBitmap(memory, width, height);
  }
  return result;
}

}  // namespace svg
