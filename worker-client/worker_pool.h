#pragma once
// The renderer workers that are not busy. A request takes one (or starts a
// new one) and gives it back when done, so requests run concurrently with as
// many workers as there are requests at once; at most a few wait idle. One
// mutex guards the idle list and is never held while a worker starts or ends.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker_process.h"

namespace svg {

class WorkerPool {
 public:
  WorkerPool(std::string executable, size_t max_idle);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // An idle worker, or a new one; null with *failure when none can start.
  std::unique_ptr<WorkerProcess> Acquire(std::string* failure);

  // Takes back a worker that finished a request cleanly; one that is retiring
  // or beyond the idle limit ends.
  void Release(std::unique_ptr<WorkerProcess> worker);

  // Ends and reaps every idle worker. The pool stays usable: a later request
  // starts workers afresh.
  void Shutdown();

 private:
  std::unique_ptr<WorkerProcess> TakeIdle();

  const std::string executable_;
  const size_t max_idle_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<WorkerProcess>> idle_;
};

// The process-wide pool of the add-on, running the worker that sits next to
// the add-on's own file.
WorkerPool& SharedWorkerPool();

}  // namespace svg
