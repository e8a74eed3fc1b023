#pragma once
// The renderer workers that are not busy, and the turns that requests take.
// A request waits for a turn (at most one per processor run at once), then
// takes an idle worker (or starts a new one) and gives it back when done; at
// most a few wait idle. One mutex guards the idle list and is never held
// while a worker starts or ends.
//
// A pool belongs to the process that made it. In a child forked from the
// host, the workers it inherited are its parent's: the child closes its
// copies of their descriptors without a word to them, and starts its own.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "in_flight.h"
#include "turn_gate.h"
#include "worker_process.h"

namespace svg {

class WorkerPool {
 public:
  // At most `max_idle` workers wait idle, keeping canvases of at most
  // `canvas_budget` bytes in all.
  WorkerPool(std::string executable, size_t max_idle, size_t turns = DefaultTurns(),
             uint64_t canvas_budget = UINT64_MAX);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Waits until this request may run.
  TurnGate::Turn WaitForTurn() { return gate_.Wait(); }

  // The idle worker `preferred` (a serial) if there is one, else any idle
  // worker, else a new one; null with *failure when none can start.
  std::unique_ptr<WorkerProcess> Acquire(std::string* failure, uint64_t preferred = 0);

  // Takes back a worker that finished a request cleanly; one that is retiring
  // or beyond the idle limit ends.
  void Release(std::unique_ptr<WorkerProcess> worker);

  // A worker for a render sent ahead of the host's decode: the idle worker
  // `preferred` if there is one, else any idle worker, never a new one, and
  // only while fewer renders than the pool has turns are out ahead (renders
  // ahead hold no turn). Null otherwise. EndAhead() gives the place back.
  std::unique_ptr<WorkerProcess> AcquireAhead(uint64_t preferred);
  void EndAhead();

  // Takes back a render sent ahead that no one will collect. Its answer is
  // read when it has come, by a later Acquire; until then its worker and its
  // place ahead stay taken.
  void Drain(std::unique_ptr<InFlight> render);

  // Whether few enough requests are under way that a thread waiting for an
  // answer may look for it without sleeping, rather than take a processor
  // from a worker: at most half the turns, renders ahead included.
  bool ProcessorsToSpare();

  // What the idle workers' canvases hold in all, in bytes.
  uint64_t IdleCanvasBytes();

  // Ends and reaps every idle worker. The pool stays usable: a later request
  // starts workers afresh.
  void Shutdown();

  // For the atfork handlers.
  void LockForFork();
  void UnlockAfterFork();
  void ForgetInForkedChild();

 private:
  std::unique_ptr<WorkerProcess> TakeLiveIdle(uint64_t preferred);
  std::unique_ptr<WorkerProcess> TakeIdle(uint64_t preferred);
  uint64_t IdleCanvasBytesLocked() const;
  std::vector<std::unique_ptr<Canvas>> TakeCanvasesBeyondBudget();
  void CollectDrained();

  const std::string executable_;
  const size_t max_idle_;
  const uint64_t canvas_budget_;
  TurnGate gate_;
  // Behind a pointer so that a forked child can start afresh with it.
  std::unique_ptr<std::mutex> mutex_;
  std::vector<std::unique_ptr<WorkerProcess>> idle_;
  std::vector<std::unique_ptr<InFlight>> draining_;
  size_t ahead_ = 0;  // renders out ahead, draining ones included
  uint64_t next_serial_ = 1;
};

// The process-wide pool of the add-on, running the worker that sits next to
// the add-on's own file.
WorkerPool& SharedWorkerPool();

}  // namespace svg
