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
//
// Taking a worker back never allocates (the lists have their room from the
// start), so that the destructors that give workers back cannot fail.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "in_flight.h"
#include "pool_size.h"
#include "processor_hold.h"
#include "turn_gate.h"
#include "worker_lifetime.h"
#include "worker_process.h"

namespace svg {

class WorkerPool : private WorkerEndListener {
 public:
  // At most `size.idle` workers wait idle, keeping canvases of at most
  // `canvas_budget` bytes in all, and at most `size.workers` live at once;
  // workers serve within `lifetime`. Idle workers beyond the most recently
  // used one end after limits::kIdleWorkerLinger.
  WorkerPool(std::string executable, PoolSize size, uint64_t canvas_budget = UINT64_MAX,
             WorkerLifetime lifetime = {});
  // As many places ahead as turns, and no bound on the workers alive.
  WorkerPool(std::string executable, size_t max_idle, size_t turns = DefaultTurns(),
             uint64_t canvas_budget = UINT64_MAX, WorkerLifetime lifetime = {});
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Waits until this request may run.
  TurnGate::Turn WaitForTurn() { return gate_.Wait(); }
  // How many requests run now (their turns taken), and when holding a
  // short request on one processor is off.
  size_t RunningRequests() { return gate_.Running(); }
  HoldOff& ProcessorHoldOff() { return hold_off_; }

  // The idle worker `preferred` (a serial) if there is one, else any idle
  // worker, else a new one (once fewer than the pool's bound are alive:
  // waiting for one to come back or end, within a bound); null with
  // *failure when none can start.
  std::unique_ptr<WorkerProcess> Acquire(std::string* failure, uint64_t preferred = 0);

  // Takes back a worker that finished a request cleanly; one that is
  // retiring, worn (see WorkerLifetime) or beyond the idle limit ends. Never
  // throws.
  void Release(std::unique_ptr<WorkerProcess> worker) noexcept;

  // A worker for a render sent ahead of the host's decode: the idle worker
  // `preferred` if there is one, else any idle worker, never a new one, and
  // only while fewer renders than the pool has turns are out ahead (renders
  // ahead hold no turn; their number has a bound of its own). Null
  // otherwise. EndAhead() gives the place back.
  std::unique_ptr<WorkerProcess> AcquireAhead(uint64_t preferred);
  // A place ahead for a worker the caller holds already; false when all are
  // taken.
  bool TakePlaceAhead();
  void EndAhead() noexcept;

  // Takes back a render sent ahead that no one will collect. Its answer is
  // read when it has come, by a later Acquire; until then its worker and its
  // place ahead stay taken. Never throws.
  void Drain(std::unique_ptr<InFlight> render) noexcept;

  // What the idle workers' canvases hold in all, in bytes.
  uint64_t IdleCanvasBytes();

  // The workers idle, and alive (idle or not), now.
  size_t IdleWorkers();
  size_t LiveWorkers();

  // Ends the idle workers beyond the most recently used one that have
  // waited `linger` or longer, and every idle one whose descriptors the host
  // closed; answers when the next of the others is due, if one is. For the
  // spawner thread's sweep (and tests). Never throws.
  std::optional<std::chrono::steady_clock::time_point> EndLingering(
      std::chrono::steady_clock::time_point now, std::chrono::nanoseconds linger) noexcept;

  // Starts a worker in the background when none is idle or starting, so
  // that the first request finds one that is running already; a request
  // meanwhile waits for that start rather than making another. Never
  // throws, never waits for the start.
  void WarmUp() noexcept;
  // Waits until no start in the background is under way, or until the
  // spawner thread's patience (spawner_thread.h) is out.
  void AwaitWarmStart() noexcept;

  // Ends and reaps every idle worker and drained render, once a start in
  // the background has ended. The pool stays
  // usable: a later request starts workers afresh. Never throws.
  void Shutdown() noexcept;

  // For the atfork handlers.
  void LockForFork() noexcept;
  void UnlockAfterFork() noexcept;
  void ForgetInForkedChild() noexcept;

 private:
  friend class PoolList;

  std::unique_ptr<WorkerProcess> TakeLiveIdle(uint64_t preferred);
  enum class Place { kTaken, kIdleCame, kNone };
  Place AwaitWorkerPlace(std::chrono::steady_clock::time_point give_up);
  std::optional<std::chrono::steady_clock::time_point> NextLingerDue(
      std::chrono::steady_clock::time_point now, std::chrono::nanoseconds linger) noexcept;
  void WorkerEnded() noexcept override;
  std::unique_ptr<WorkerProcess> TakeLingering(std::chrono::steady_clock::time_point now,
                                               std::chrono::nanoseconds linger) noexcept;
  std::unique_ptr<WorkerProcess> TakeIdleThatRan() noexcept;
  // Takes `idle` out of the list (the lock held) for the caller to end
  // outside every lock.
  std::unique_ptr<WorkerProcess> DetachIdleLocked(
      std::vector<std::unique_ptr<WorkerProcess>>::iterator idle) noexcept;
  void EndIdleThatRan() noexcept;
  bool Worn(const WorkerProcess& worker,
            std::optional<std::chrono::nanoseconds> used) const noexcept;
  bool IdleSweepDue() noexcept;
  bool RanWhileIdle(const WorkerProcess& worker) const noexcept;
  std::unique_ptr<WorkerProcess> TakeIdle(uint64_t preferred) noexcept;
  std::unique_ptr<InFlight> TakeSettledDrain(bool all) noexcept;
  std::unique_ptr<Canvas> TakeCanvasBeyondBudget() noexcept;
  uint64_t IdleCanvasBytesLocked() const noexcept;
  void CollectDrained();
  void StartWarmWorker() noexcept;
  void EndWarmStart() noexcept;

  const std::string executable_;
  const size_t max_idle_;
  const size_t max_ahead_;
  const size_t max_workers_;
  const uint64_t canvas_budget_;
  const WorkerLifetime lifetime_;
  TurnGate gate_;
  HoldOff hold_off_;
  // Made afresh in a forked child, where the parent's threads that may have
  // waited on it do not exist.
  std::mutex mutex_;
  // Reserved at construction: at most max_idle_ idle workers, and at most as
  // many drained renders as renders may be out ahead (the turns).
  std::vector<std::unique_ptr<WorkerProcess>> idle_;
  std::vector<std::unique_ptr<InFlight>> draining_;
  size_t ahead_ = 0;  // renders out ahead, draining ones included
  size_t live_ = 0;   // workers started and not yet ended, starting ones included
  // Made afresh in a forked child, as warm_done_.
  std::condition_variable worker_back_;  // a worker went idle or ended
  uint64_t next_serial_ = 1;
  std::atomic<int64_t> next_idle_sweep_{0};  // steady clock, in ns
  bool warming_ = false;  // a background start is under way
  bool warmed_ = false;   // one was asked for since the last Shutdown
  // Made afresh in a forked child, where the parent's threads that may have
  // waited on it do not exist.
  std::condition_variable warm_done_;
  // The process's pools, for the atfork handlers.
  WorkerPool* previous_pool_ = nullptr;
  WorkerPool* next_pool_ = nullptr;
};

// The process-wide pool of the add-on, running the worker that sits next to
// the add-on's own file. Made on first use and never destroyed: an exit() or
// a dlclose() while other threads decode must not pull it from under them.
// (The add-on object's destruction ends its idle workers; see Shutdown.)
WorkerPool& SharedWorkerPool();

}  // namespace svg
