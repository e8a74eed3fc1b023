#include "renderer_client.h"

#include <atomic>
#include <csignal>
#include <optional>

#include "canvas.h"
#include "deadline_io.h"
#include "worker/protocol.h"
#include "worker/renderer_limits.h"
#include "worker/sandbox_layers.h"
#include "worker_diagnostics.h"

namespace svg {
namespace {

using protocol::Status;
using WorkerPtr = std::unique_ptr<WorkerProcess>;

std::string CpuLimitText() {
  return "the renderer worker exceeded the time limit of " +
         std::to_string(limits::kRequestCpuBudget.count()) +
         " ms of processor time and was killed";
}

std::string WallLimitText() {
  return "the renderer worker did not answer within " +
         std::to_string(limits::kRequestWallBackstop.count()) + " ms and was killed";
}

std::string MemoryLimitText() {
  return "the renderer worker exceeded the memory limit of " +
         std::to_string(limits::kWorkerAddressSpaceBytes >> 20) + " MiB";
}

std::string EndText(const WorkerEnd& end) {
  if (end.kind == WorkerEnd::Kind::kExited && end.code == protocol::kExitOutOfMemory) {
    return MemoryLimitText();
  }
  // The worker's own limit, for when its client is gone, came first.
  if (end.kind == WorkerEnd::Kind::kSignalled && end.code == SIGXCPU) return CpuLimitText();
  return "the renderer worker " + DescribeEnd(end);
}

// What the worker's silence or hang-up means; it is gone afterwards.
std::string EndAfter(IoStatus status, const RequestDeadline& deadline, WorkerProcess& worker) {
  switch (status) {
    case IoStatus::kTimedOut:
      worker.Kill();
      return deadline.Overran() == RequestDeadline::Overrun::kWallClock ? WallLimitText()
                                                                        : CpuLimitText();
    case IoStatus::kClosed:
      return EndText(worker.AwaitExit(limits::kExitGrace));
    case IoStatus::kFailed:
    case IoStatus::kDone:
      break;
  }
  return "the renderer worker " + DescribeEnd(worker.Kill()) + " after a socket error";
}

bool Plausible(const protocol::Response& response) {
  return response.magic == protocol::kMagic && response.version == protocol::kVersion &&
         response.status >= Status::kOk && response.status <= Status::kOutOfMemory;
}

IoStatus Exchange(const WorkerProcess& worker, const protocol::Request& request,
                  const uint8_t* document, int canvas_fd, RequestDeadline& deadline,
                  protocol::Response* response) {
  const int socket = worker.Socket();
  IoStatus status = SendAll(socket, &request, sizeof(request), canvas_fd, deadline);
  if (status == IoStatus::kDone) {
    status = SendAll(socket, document, request.document_size, -1, deadline);
  }
  if (status == IoStatus::kDone) {
    status = ReceiveAll(socket, response, sizeof(*response), deadline);
  }
  return status;
}

// The missing protections are the machine's, not the document's: said once.
std::string WarnOnceAbout(uint32_t missing_layers) {
  static std::atomic<bool> warned{false};
  if (missing_layers == 0 || warned.exchange(true)) return "";
  return "the renderer worker runs without " + sandbox::MissingLayerNames(missing_layers) +
         ": this kernel does not offer them";
}

// One request on one worker, within its deadline. Null, with notes->failure
// saying why, when the worker failed; it has then been ended and reaped.
std::optional<protocol::Response> Converse(WorkerPtr& worker, const protocol::Request& request,
                                           const uint8_t* document, int canvas_fd,
                                           WorkerNotes* notes) {
  RequestDeadline deadline(worker->CpuClock(), limits::kRequestCpuBudget,
                           limits::kRequestWallBackstop);
  protocol::Response response{};
  const IoStatus status = Exchange(*worker, request, document, canvas_fd, deadline, &response);
  if (status != IoStatus::kDone) {
    notes->failure = EndAfter(status, deadline, *worker);
  } else if (!Plausible(response)) {
    worker->Kill();
    notes->failure = "the renderer worker answered nonsense and was killed";
  } else if (response.status == Status::kOutOfMemory) {
    worker->AwaitExit(limits::kExitGrace);  // it ends itself after answering
    notes->failure = MemoryLimitText();
  } else {
    worker->retiring = (response.flags & protocol::kWorkerRetiring) != 0;
    if (response.diagnostic_bytes > 0) notes->diagnostics = ReadDiagnostics(worker->ErrorOutput());
    notes->warning = WarnOnceAbout(response.missing_layers);
    return response;
  }
  // Whatever it managed to print before it went: a panic message, say.
  notes->diagnostics = ReadDiagnostics(worker->ErrorOutput());
  worker.reset();
  return std::nullopt;
}

WorkerPtr Acquire(WorkerPool& pool, WorkerNotes* notes, uint64_t preferred = 0) {
  std::string start_failure;
  WorkerPtr worker = pool.Acquire(&start_failure, preferred);
  if (!worker) notes->failure = "the renderer worker could not be started: " + start_failure;
  return worker;
}

protocol::Request MakeRequest(protocol::Operation operation, const DocumentSource& document,
                              uint32_t width = 0, uint32_t height = 0, uint32_t flags = 0) {
  return {protocol::kMagic, protocol::kVersion, operation, width,
          height,           flags,              document.size, document.id};
}

// The pixels in a worker's canvas. The worker stays out of the pool while the
// bitmap lives, so that no other render overwrites them.
class LeasedBitmap final : public Bitmap {
 public:
  LeasedBitmap(WorkerPool& pool, WorkerPtr worker, uint32_t width, uint32_t height)
      : pool_(pool), worker_(std::move(worker)), width_(width), height_(height) {}
  ~LeasedBitmap() override { pool_.Release(std::move(worker_)); }
  LeasedBitmap(const LeasedBitmap&) = delete;
  LeasedBitmap& operator=(const LeasedBitmap&) = delete;

  const uint8_t* Data() const override { return worker_->canvas->Pixels(); }
  size_t Stride() const override { return size_t{4} * width_; }
  uint32_t Width() const override { return width_; }
  uint32_t Height() const override { return height_; }

 private:
  WorkerPool& pool_;
  WorkerPtr worker_;
  uint32_t width_;
  uint32_t height_;
};

// Gives the worker a canvas of at least `bytes`; the descriptor to pass along
// when it is new, -1 when the worker already holds it; null canvas on failure.
int ProvideCanvas(WorkerProcess& worker, uint64_t bytes, std::string* failure) {
  if (worker.canvas && worker.canvas->Bytes() >= bytes) return -1;
  std::string canvas_failure;
  worker.canvas = Canvas::Create(bytes, &canvas_failure);
  if (!worker.canvas) {
    *failure = "no memory for the rendered bitmap: " + canvas_failure;
    return -1;
  }
  return worker.canvas->Descriptor();
}

bool ValidSide(uint32_t side) { return side >= 1 && side <= limits::kMaxBitmapSide; }

}  // namespace

uint64_t NewDocumentId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

MeasureResult MeasureDocument(WorkerPool& pool, const DocumentSource& document) {
  MeasureResult result;
  const TurnGate::Turn turn = pool.WaitForTurn();
  WorkerPtr worker = Acquire(pool, &result.notes);
  if (!worker) return result;
  const auto response = Converse(worker, MakeRequest(protocol::Operation::kMeasure, document),
                                 document.data, -1, &result.notes);
  if (!response) return result;
  result.worker = worker->serial;
  pool.Release(std::move(worker));
  result.parsed = response->status == Status::kOk;
  if (result.parsed) {
    result.width = response->width;
    result.height = response->height;
  }
  return result;
}

RenderResult RenderDocument(WorkerPool& pool, const DocumentSource& document, uint32_t width,
                            uint32_t height, uint64_t preferred) {
  RenderResult result;
  if (!ValidSide(width) || !ValidSide(height)) return result;
  const TurnGate::Turn turn = pool.WaitForTurn();
  WorkerPtr worker = Acquire(pool, &result.notes, preferred);
  if (!worker) return result;
  const int canvas_fd =
      ProvideCanvas(*worker, protocol::BitmapBytes(width, height), &result.notes.failure);
  if (!worker->canvas) {
    pool.Release(std::move(worker));
    return result;
  }
  // The pool decides later whether the canvas stays; the worker keeps its
  // mapping until it is sent another.
  const auto request =
      MakeRequest(protocol::Operation::kRender, document, width, height, protocol::kKeepCanvas);
  const auto response = Converse(worker, request, document.data, canvas_fd, &result.notes);
  if (!response) return result;
  if (response->status != Status::kOk || worker->canvas->Pixels() == nullptr) {
    // Whatever the worker did with the canvas, the next render sends a new one.
    worker->canvas.reset();
    pool.Release(std::move(worker));
    return result;
  }
  result.bitmap = std::make_unique<LeasedBitmap>(pool, std::move(worker), width, height);
  return result;
}

}  // namespace svg
