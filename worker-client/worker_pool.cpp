#include "worker_pool.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "worker/renderer_limits.h"
#include "worker_location.h"

namespace svg {
namespace {

// Every pool of the process, for the atfork handlers.
std::mutex g_pools_mutex;
std::vector<WorkerPool*> g_pools;

void PrepareFork() {
  g_pools_mutex.lock();
  for (WorkerPool* pool : g_pools) pool->LockForFork();
}

void ParentAfterFork() {
  for (WorkerPool* pool : g_pools) pool->UnlockAfterFork();
  g_pools_mutex.unlock();
}

void ChildAfterFork() {
  for (WorkerPool* pool : g_pools) pool->ForgetInForkedChild();
  // Only this thread exists in the child: a fresh lock is an unlocked one.
  new (&g_pools_mutex) std::mutex;
}

void Register(WorkerPool* pool) {
  static std::once_flag handlers;
  std::call_once(handlers, [] { ::pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork); });
  std::lock_guard<std::mutex> lock(g_pools_mutex);
  g_pools.push_back(pool);
}

void Unregister(WorkerPool* pool) {
  std::lock_guard<std::mutex> lock(g_pools_mutex);
  g_pools.erase(std::remove(g_pools.begin(), g_pools.end(), pool), g_pools.end());
}

}  // namespace

WorkerPool::WorkerPool(std::string executable, size_t max_idle, size_t turns,
                       uint64_t canvas_budget)
    : executable_(std::move(executable)),
      max_idle_(max_idle),
      canvas_budget_(canvas_budget),
      gate_(turns),
      mutex_(std::make_unique<std::mutex>()) {
  Register(this);
}

WorkerPool::~WorkerPool() {
  Unregister(this);
  Shutdown();
}

std::unique_ptr<WorkerProcess> WorkerPool::Acquire(std::string* failure, uint64_t preferred) {
  CollectDrained();
  if (auto worker = TakeLiveIdle(preferred)) return worker;
  auto worker = WorkerProcess::Start(executable_, failure);
  if (worker) {
    std::lock_guard<std::mutex> lock(*mutex_);
    worker->serial = next_serial_++;
  }
  return worker;
}

std::unique_ptr<WorkerProcess> WorkerPool::AcquireAhead(uint64_t preferred) {
  CollectDrained();
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (ahead_ >= gate_.Turns()) return nullptr;
    ++ahead_;
  }
  if (auto worker = TakeLiveIdle(preferred)) return worker;
  EndAhead();
  return nullptr;
}

void WorkerPool::EndAhead() {
  std::lock_guard<std::mutex> lock(*mutex_);
  if (ahead_ > 0) --ahead_;
}

void WorkerPool::Drain(std::unique_ptr<InFlight> render) {
  // A render from before a fork is the parent's: its worker's destructor
  // lets go of it without touching it.
  if (!render->Worker().OwnedHere()) return;
  std::lock_guard<std::mutex> lock(*mutex_);
  draining_.push_back(std::move(render));
}

// Reads the answers that have come for drained renders and takes their
// workers back; ends those whose time is up. Never waits.
void WorkerPool::CollectDrained() {
  std::vector<std::unique_ptr<InFlight>> draining;
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (draining_.empty()) return;
    draining.swap(draining_);
  }
  std::vector<std::unique_ptr<InFlight>> waiting;
  for (auto& render : draining) {
    if (render->Ready()) {
      WorkerNotes unread;  // no one asked for this render
      if (render->Finish(&unread)) Release(render->TakeWorker());
    } else if (render->Overdue()) {
      render.reset();  // kills and reaps its worker
    } else {
      waiting.push_back(std::move(render));
      continue;
    }
    EndAhead();
  }
  std::lock_guard<std::mutex> lock(*mutex_);
  for (auto& render : waiting) draining_.push_back(std::move(render));
}

std::unique_ptr<WorkerProcess> WorkerPool::TakeLiveIdle(uint64_t preferred) {
  // An idle worker may have died while it waited (killed from outside):
  // skip it rather than fail the request that would meet it.
  while (auto worker = TakeIdle(preferred)) {
    if (worker->LooksIdle()) return worker;
  }
  return nullptr;
}

std::unique_ptr<WorkerProcess> WorkerPool::TakeIdle(uint64_t preferred) {
  std::lock_guard<std::mutex> lock(*mutex_);
  if (idle_.empty()) return nullptr;
  // The most recently used worker otherwise: its memory is the warmest.
  auto chosen = std::find_if(idle_.begin(), idle_.end(),
                             [&](const auto& worker) { return worker->serial == preferred; });
  if (chosen == idle_.end()) chosen = idle_.end() - 1;
  auto worker = std::move(*chosen);
  idle_.erase(chosen);
  return worker;
}

void WorkerPool::Release(std::unique_ptr<WorkerProcess> worker) {
  // A worker from before a fork (a bitmap the forking thread held) is the
  // parent's: its destructor lets go of it without touching it.
  if (!worker->OwnedHere()) return;
  std::vector<std::unique_ptr<Canvas>> discarded;
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    if (!worker->retiring && idle_.size() < max_idle_) {
      idle_.push_back(std::move(worker));
      discarded = TakeCanvasesBeyondBudget();
    }
  }
  for (auto& canvas : discarded) canvas->Discard();
  // A worker not taken back (retiring, or beyond the idle limit) ends here,
  // outside the lock.
}

uint64_t WorkerPool::IdleCanvasBytesLocked() const {
  uint64_t bytes = 0;
  for (const auto& idle : idle_) bytes += idle->canvas ? idle->canvas->Bytes() : 0;
  return bytes;
}

std::vector<std::unique_ptr<Canvas>> WorkerPool::TakeCanvasesBeyondBudget() {
  uint64_t kept = IdleCanvasBytesLocked();
  std::vector<std::unique_ptr<Canvas>> taken;
  // The workers idle the longest give theirs back first.
  for (auto& idle : idle_) {
    if (kept <= canvas_budget_) break;
    if (!idle->canvas) continue;
    kept -= idle->canvas->Bytes();
    taken.push_back(std::move(idle->canvas));
  }
  return taken;
}

bool WorkerPool::ProcessorsToSpare() {
  size_t ahead;
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    ahead = ahead_;
  }
  return gate_.Running() + ahead <= std::max<size_t>(1, gate_.Turns() / 2);
}

uint64_t WorkerPool::IdleCanvasBytes() {
  std::lock_guard<std::mutex> lock(*mutex_);
  return IdleCanvasBytesLocked();
}

void WorkerPool::Shutdown() {
  std::vector<std::unique_ptr<WorkerProcess>> ending;
  std::vector<std::unique_ptr<InFlight>> drained;
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    ending.swap(idle_);
    drained.swap(draining_);
    ahead_ -= std::min(ahead_, drained.size());
  }
}

void WorkerPool::LockForFork() {
  gate_.LockForFork();
  mutex_->lock();
}

void WorkerPool::UnlockAfterFork() {
  mutex_->unlock();
  gate_.UnlockAfterFork();
}

void WorkerPool::ForgetInForkedChild() {
  for (auto& worker : idle_) worker->Abandon();
  idle_.clear();
  for (auto& render : draining_) render->Worker().Abandon();
  draining_.clear();
  ahead_ = 0;
  mutex_.release();  // held by the parent's fork handler; only this thread exists here
  mutex_ = std::make_unique<std::mutex>();
  gate_.ResetInForkedChild();
}

WorkerPool& SharedWorkerPool() {
  static WorkerPool pool(WorkerExecutablePath(), limits::kMaxIdleWorkers, DefaultTurns(),
                         limits::kMaxIdleCanvasBytes);
  return pool;
}

}  // namespace svg
