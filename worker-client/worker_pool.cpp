#include "worker_pool.h"

#include <utility>

#include "worker/renderer_limits.h"
#include "worker_location.h"

namespace svg {

WorkerPool::WorkerPool(std::string executable, size_t max_idle)
    : executable_(std::move(executable)), max_idle_(max_idle) {}

WorkerPool::~WorkerPool() { Shutdown(); }

std::unique_ptr<WorkerProcess> WorkerPool::Acquire(std::string* failure) {
  // An idle worker may have died while it waited (killed from outside):
  // skip it rather than fail the request that would meet it.
  while (auto worker = TakeIdle()) {
    if (worker->LooksIdle()) return worker;
  }
  return WorkerProcess::Start(executable_, failure);
}

std::unique_ptr<WorkerProcess> WorkerPool::TakeIdle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.empty()) return nullptr;
  auto worker = std::move(idle_.back());
  idle_.pop_back();
  return worker;
}

void WorkerPool::Release(std::unique_ptr<WorkerProcess> worker) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!worker->retiring && idle_.size() < max_idle_) {
      idle_.push_back(std::move(worker));
      return;
    }
  }
  // Retiring or beyond the limit: ends here, outside the lock.
}

void WorkerPool::Shutdown() {
  std::vector<std::unique_ptr<WorkerProcess>> ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending.swap(idle_);
  }
}

WorkerPool& SharedWorkerPool() {
  static WorkerPool pool(WorkerExecutablePath(), limits::kMaxIdleWorkers);
  return pool;
}

}  // namespace svg
