#pragma once
// One request sent to a worker, its deadline running, its answer still to be
// read. Usually read at once; a render started ahead of the host's decode is
// read when the decode comes, or by the pool when no one wants it any more.

#include <memory>
#include <optional>

#include "request_deadline.h"
#include "wire/protocol.h"
#include "worker_notes.h"
#include "worker_process.h"

namespace svg {

class InFlight {
 public:
  using WorkerPtr = std::unique_ptr<WorkerProcess>;

  // Sends `request` and its document (with a new canvas when `canvas_fd` is
  // not -1) in one message; the deadline starts now. Null, with
  // notes->failure saying why, when the worker failed; it has been ended.
  static std::unique_ptr<InFlight> Send(WorkerPtr worker, const protocol::Request& request,
                                        const uint8_t* document, int canvas_fd,
                                        WorkerNotes* notes);

  // Reads the answer, waiting as long as the deadline allows. Null, with
  // notes->failure saying why, when the worker failed; it has been ended.
  std::optional<protocol::Response> Finish(WorkerNotes* notes);

  // The answer, or the worker's end, can be read without waiting.
  bool Ready() const;

  // The worker's processor time since the request was sent (reads its clock).
  std::chrono::nanoseconds WorkerTimeUsed() const { return deadline_.ProcessorTimeUsed(); }

  // The request has used up its time (reads the worker's clock).
  bool Overdue();

  // Sent by this process, not inherited across a fork: only such a request
  // is ever finished.
  bool OwnedHere() const;

  const protocol::Request& Request() const { return request_; }
  WorkerProcess& Worker() { return *worker_; }
  WorkerPtr TakeWorker() { return std::move(worker_); }

 private:
  InFlight(WorkerPtr worker, const protocol::Request& request, RequestDeadline deadline)
      : worker_(std::move(worker)), request_(request), deadline_(deadline) {}
  std::optional<protocol::Response> Fail(std::string failure, WorkerNotes* notes);

  WorkerPtr worker_;
  protocol::Request request_;
  RequestDeadline deadline_;
};

}  // namespace svg
