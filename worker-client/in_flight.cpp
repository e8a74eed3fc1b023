/*
 * Carries one request to a worker and brings its answer back, turning each way this can fail into
 * a sentence for the host. Send takes over the worker, starts the deadline and writes the request
 * with its document; Finish reads the fixed-size response against that same deadline object. Both
 * hand failures to Fail, which collects the worker's last output and then drops the worker. After
 * a failed Finish or a TakeWorker no worker is left, so only OwnedHere may still ask about it.
 */
#include "in_flight.h"

#include <atomic>
#include <csignal>

#include "deadline_io.h"
#include "wire/renderer_limits.h"
#include "wire/sandbox_layers.h"
#include "worker_diagnostics.h"

namespace svg {
namespace {

using protocol::Status;

std::string CpuLimitText() {
  return "the renderer worker exceeded the time limit of " +
         std::to_string(limits::kRequestCpuBudget.count()) +
         " ms of processor time and was killed";
}

std::string WallLimitText() {
  return "the renderer worker did not answer within " +
         std::to_string(limits::kRequestWallBackstop.count()) + " ms and was killed";
}

std::string AsleepText(const RequestDeadline& deadline) {
  // The cast drops the fraction: 2.9 s asleep is reported as 2 s.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(deadline.Asleep());
  return "the renderer worker stopped working (asleep " + std::to_string(seconds.count()) +
         " s inside a request) and was killed";
}

std::string MemoryLimitText() {
  // Shifting by 20 divides by 1048576, so 1073741824 bytes would read as 1024 MiB.
  return "the renderer worker exceeded the memory limit of " +
         std::to_string(limits::kWorkerAddressSpaceBytes >> 20) + " MiB";
}

std::string EndText(const WorkerEnd& end) {
  // Covers a worker that ran out of memory before it could answer; Finish gives the same text when
  // the answer itself says so.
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
      // Killed before the text is chosen, so every overrun ends the worker, whichever limit it
      // passed.
      worker.Kill();
      switch (deadline.Overran()) {
        case RequestDeadline::Overrun::kWallClock:
          return WallLimitText();
        case RequestDeadline::Overrun::kAsleep:
          return AsleepText(deadline);
        case RequestDeadline::Overrun::kProcessorTime:
        case RequestDeadline::Overrun::kNone:
          break;
      }
      return CpuLimitText();
    case IoStatus::kClosed:
      // A hang-up does not say why, so the exit is awaited to learn whether a limit, a signal or
      // an ordinary exit ended it.
      return EndText(worker.AwaitExit(limits::kExitGrace));
    case IoStatus::kFailed:
    // kDone is listed only to complete the switch: both callers come here with other statuses.
    case IoStatus::kDone:
      break;
  }
  return "the renderer worker " + DescribeEnd(worker.Kill()) + " after a socket error";
}

// The range test relies on Status running without gaps from kOk to kOutOfMemory. A status added
// after kOutOfMemory would be taken for nonsense and its worker killed until the bound here moves.
bool Plausible(const protocol::Response& response) {
  return response.magic == protocol::kMagic && response.version == protocol::kVersion &&
         response.status >= Status::kOk && response.status <= Status::kOutOfMemory;
}

// The missing protections are the machine's, not the document's: said once.
std::string WarnOnceAbout(uint32_t missing_layers) {
  static std::atomic<bool> warned{false};
  // The zero test must come first: otherwise a worker with every layer would use up the single
  // warning. The exchange lets just one of several threads through.
  if (missing_layers == 0 || warned.exchange(true)) return "";
  return "the renderer worker runs without " + sandbox::MissingLayerNames(missing_layers) +
         ": this kernel does not offer them";
}

// A worker inherited across a fork is its parent's: the child neither writes
// to it nor reads its answer (its descriptors are closed here anyway).
constexpr const char* kInheritedText =
    "the renderer worker belongs to the process this one was forked from";

}  // namespace

std::unique_ptr<InFlight> InFlight::Send(WorkerPtr worker, const protocol::Request& request,
                                         const uint8_t* document, int canvas_fd,
                                         WorkerNotes* notes) {
  // Built before the worker is moved away below, since it needs the worker's pid and clock.
  RequestDeadline deadline(
      worker->Pid(), worker->CpuClock(),
      {limits::kRequestCpuBudget, limits::kRequestSleepBudget, limits::kRequestWallBackstop});
  // The worker moves in before it is checked, so that each failure below can end through Fail.
  std::unique_ptr<InFlight> sent(new InFlight(std::move(worker), request, deadline));
  if (!sent->worker_->OwnedHere()) {
    sent->Fail(kInheritedText, notes);
    return nullptr;
  }
  if (!sent->worker_->DescriptorsIntact()) {
    sent->Fail("the renderer worker's descriptors were closed by the host; it was ended", notes);
    return nullptr;
  }
  // Counted before sending, so Finish sees 1 for a worker's first request.
  ++sent->worker_->requests;
  const IoStatus status = SendAll(sent->worker_->Socket(), &request, sizeof(request), document,
                                  request.document_size, canvas_fd, sent->deadline_);
  if (status != IoStatus::kDone) {
    // EndAfter runs first, as an argument, so the worker has been dealt with by the time Fail
    // collects its output.
    sent->Fail(EndAfter(status, sent->deadline_, *sent->worker_), notes);
    return nullptr;
  }
  return sent;
}

std::optional<protocol::Response> InFlight::Finish(WorkerNotes* notes) {
  if (!worker_->OwnedHere()) return Fail(kInheritedText, notes);
  protocol::Response response{};
  const IoStatus status =
      ReceiveAll(worker_->Socket(), &response, sizeof(response), deadline_);
  if (status != IoStatus::kDone) return Fail(EndAfter(status, deadline_, *worker_), notes);
  // Checked before any other field is used, since the bytes come from the worker.
  if (!Plausible(response)) {
    worker_->Kill();
    return Fail("the renderer worker answered nonsense and was killed", notes);
  }
  if (response.status == Status::kOutOfMemory) {
    worker_->AwaitExit(limits::kExitGrace);  // it ends itself after answering
    return Fail(MemoryLimitText(), notes);
  }
  worker_->retiring = (response.flags & protocol::kWorkerRetiring) != 0;
  // The start-up's lines, which no request asked for, go with the first.
  if (response.diagnostic_bytes > 0 || worker_->requests == 1) {
    // On the first request the output is taken even when the answer counts no diagnostic bytes,
    // but only a nonzero count puts lines in the notes.
    const std::string said = worker_->TakeErrorOutput(response.diagnostic_bytes);
    if (response.diagnostic_bytes > 0) notes->diagnostics = DiagnosticLines(said);
  }
  notes->warning = WarnOnceAbout(response.missing_layers);
  return response;
}

// Returns an empty optional so that Finish can return the call directly. The output is taken with
// no byte count, as no usable answer gave one, and before the reset, which destroys the worker.
std::optional<protocol::Response> InFlight::Fail(std::string failure, WorkerNotes* notes) {
  notes->failure = std::move(failure);
  // Whatever it managed to print before it went: a panic message, say.
  notes->diagnostics = DiagnosticLines(worker_->TakeErrorOutput(std::nullopt));
  worker_.reset();
  return std::nullopt;
}

bool InFlight::Ready() const { return !worker_->LooksIdle(); }

bool InFlight::Overdue() { return deadline_.Check() != RequestDeadline::Overrun::kNone; }

// Tests the pointer first, because TakeWorker and Fail leave it null.
bool InFlight::OwnedHere() const { return worker_ && worker_->OwnedHere(); }

}  // namespace svg
