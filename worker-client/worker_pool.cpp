#include "worker_pool.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <optional>
#include <utility>

#include "wire/clock_reading.h"
#include "wire/renderer_limits.h"
#include "worker-launch/c_mutex_hold.h"
#include "worker-launch/process_owner.h"
#include "worker-launch/spawner_thread.h"
#include "worker-launch/worker_location.h"

namespace svg {

// Every pool of the process, for the atfork handlers. Plain C state with
// static initialisers: nothing to construct on first use and nothing that an
// exit() destroys under running threads.
class PoolList {
 public:
  static void Add(WorkerPool* pool) noexcept {
    const CMutexHold hold(lock_);
    pool->next_pool_ = first_;
    if (first_ != nullptr) first_->previous_pool_ = pool;
    first_ = pool;
  }

  static void Remove(WorkerPool* pool) noexcept {
    const CMutexHold hold(lock_);
    if (pool->previous_pool_ != nullptr) {
      pool->previous_pool_->next_pool_ = pool->next_pool_;
    } else {
      first_ = pool->next_pool_;
    }
    if (pool->next_pool_ != nullptr) pool->next_pool_->previous_pool_ = pool->previous_pool_;
  }

  static void LockForFork() noexcept {
    ::pthread_mutex_lock(&lock_);
    for (WorkerPool* pool = first_; pool != nullptr; pool = pool->next_pool_) pool->LockForFork();
  }

  static void UnlockAfterFork() noexcept {
    for (WorkerPool* pool = first_; pool != nullptr; pool = pool->next_pool_) {
      pool->UnlockAfterFork();
    }
    ::pthread_mutex_unlock(&lock_);
  }

  // The spawner thread's sweep: each pool's lingering idle workers are
  // taken out under the lock, which keeps the pools from going meanwhile, and
  // ended outside it (ending one closes descriptors, whose lock a fork takes
  // before this one).
  static void Sweep() noexcept;

  static void ForgetInForkedChild() noexcept {
    ::pthread_mutex_unlock(&lock_);  // taken by this very thread before the fork
    for (WorkerPool* pool = first_; pool != nullptr; pool = pool->next_pool_) {
      pool->ForgetInForkedChild();
    }
  }

 private:
  static pthread_mutex_t lock_;
  static WorkerPool* first_;
};

pthread_mutex_t PoolList::lock_ = PTHREAD_MUTEX_INITIALIZER;
WorkerPool* PoolList::first_ = nullptr;

namespace {

void SweepIdlePools() noexcept { PoolList::Sweep(); }

void SweepAt(std::chrono::steady_clock::time_point when) noexcept {
  WakeSpawnerAt(when, SweepIdlePools);
}

// A pool with one idle worker is looked at this seldom: enough to reap a
// worker whose descriptors the host closed, rare enough for an idle host.
constexpr std::chrono::seconds kLoneIdleCheck{30};

}  // namespace

void PoolList::Sweep() noexcept {
  const auto now = std::chrono::steady_clock::now();
  // Room made first: nothing is allocated under the lock. Workers beyond it
  // wait for the next sweep, which comes at once.
  std::vector<std::unique_ptr<WorkerProcess>> ending;
  try {
    ending.reserve(4 * limits::kMaxIdleWorkers);
  } catch (...) {
    SweepAt(now + limits::kIdleWorkerLinger);
    return;
  }
  std::optional<std::chrono::steady_clock::time_point> next;
  {
    const CMutexHold hold(lock_);
    for (WorkerPool* pool = first_; pool != nullptr; pool = pool->next_pool_) {
      while (ending.size() < ending.capacity()) {
        auto worker = pool->TakeLingering(now, limits::kIdleWorkerLinger);
        if (!worker) break;
        ending.push_back(std::move(worker));
      }
      auto due = pool->NextLingerDue(now, limits::kIdleWorkerLinger);
      if (ending.size() == ending.capacity()) due = now;
      if (due && (!next || *due < *next)) next = due;
    }
  }
  ending.clear();
  if (next) SweepAt(*next);
}

namespace {

// The shared pool, set once under its lock. A fork waits for a pool being
// made, so that no child inherits the lock taken.
std::atomic<WorkerPool*> g_shared{nullptr};
pthread_mutex_t g_shared_lock = PTHREAD_MUTEX_INITIALIZER;

// Locks are taken in this order, by the fork handlers and everywhere else:
// new worker descriptors, the descriptor list, the shared pool's making, the
// pool list, each pool's turn gate and its own lock.
void PrepareFork() noexcept {
  WorkerFd::LockForFork();
  ::pthread_mutex_lock(&g_shared_lock);
  PoolList::LockForFork();
}

void ParentAfterFork() noexcept {
  PoolList::UnlockAfterFork();
  ::pthread_mutex_unlock(&g_shared_lock);
  WorkerFd::UnlockAfterFork();
}

// Only the forking thread exists in the child, and it holds every lock the
// parent's handler took: it lets go of them as the parent does, once the
// inherited state is forgotten.
void ChildAfterFork() noexcept {
  BeginForkGeneration();
  WorkerFd::CloseAllInForkedChild();
  ::pthread_mutex_unlock(&g_shared_lock);
  PoolList::ForgetInForkedChild();
}

void InstallForkHandlers() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  ::pthread_once(&once, [] { ::pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork); });
}

// The worker's processor time so far; none when the kernel cannot tell
// (the worker is gone, or its clock was never found).
std::optional<std::chrono::nanoseconds> ProcessorTime(const WorkerProcess& worker) noexcept {
  if (worker.CpuClock() == CLOCK_MONOTONIC) return std::nullopt;
  return ClockReading(worker.CpuClock());
}

}  // namespace

WorkerPool::WorkerPool(std::string executable, PoolSize size, uint64_t canvas_budget,
                       WorkerLifetime lifetime)
    : executable_(std::move(executable)),
      max_idle_(size.idle),
      max_ahead_(size.ahead),
      max_workers_(size.workers),
      canvas_budget_(canvas_budget),
      lifetime_(lifetime),
      gate_(size.turns) {
  idle_.reserve(max_idle_);
  draining_.reserve(max_ahead_);
  InstallForkHandlers();
  PoolList::Add(this);
}

WorkerPool::WorkerPool(std::string executable, size_t max_idle, size_t turns,
                       uint64_t canvas_budget, WorkerLifetime lifetime)
    : WorkerPool(std::move(executable), PoolSize{turns, turns, max_idle, SIZE_MAX},
                 canvas_budget, lifetime) {}

WorkerPool::~WorkerPool() {
  PoolList::Remove(this);
  // The start in the background uses this pool: it is waited for however
  // long it takes. (Only pools other than the shared one are destroyed.)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    warm_done_.wait(lock, [this] { return !warming_; });
  }
  Shutdown();
}

void WorkerPool::WarmUp() noexcept {
  {
    // Once until the next Shutdown: a second add-on object, made while
    // requests start workers, adds no start for them to wait behind.
    std::lock_guard<std::mutex> lock(mutex_);
    if (warmed_ || warming_ || !idle_.empty()) return;
    warming_ = warmed_ = true;
  }
  if (!PostToSpawnerThread([this] { StartWarmWorker(); })) EndWarmStart();
}

// On the spawner thread.
void WorkerPool::StartWarmWorker() noexcept {
  std::unique_ptr<WorkerProcess> worker;
  if (AwaitWorkerPlace(std::chrono::steady_clock::now()) == Place::kTaken) {
    try {
      std::string failure;  // met again, with its reason, by the first request
      worker = WorkerProcess::Start(executable_, &failure);
    } catch (...) {  // no memory: the first request starts its own
    }
    if (worker) {
      std::lock_guard<std::mutex> lock(mutex_);
      worker->serial = next_serial_++;
      worker->end_listener = this;
    } else {
      WorkerEnded();
    }
  }
  // Idle before the waiters wake, so that they find it.
  Release(std::move(worker));
  EndWarmStart();
}

void WorkerPool::EndWarmStart() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  warming_ = false;
  warm_done_.notify_all();
}

void WorkerPool::AwaitWarmStart() noexcept {
  // A start ends within its own bounds; only a spawner thread that no longer
  // runs keeps it from ending, and then a request goes on without it.
  std::unique_lock<std::mutex> lock(mutex_);
  warm_done_.wait_for(lock, kSpawnerPatience, [this] { return !warming_; });
}

std::unique_ptr<WorkerProcess> WorkerPool::Acquire(std::string* failure, uint64_t preferred) {
  CollectDrained();
  EndIdleThatRan();
  AwaitWarmStart();
  // All the workers the host can afford are busy: one comes back when its
  // request ends, which its deadline bounds.
  const auto give_up = std::chrono::steady_clock::now() + limits::kRequestWallBackstop;
  for (;;) {
    if (auto worker = TakeLiveIdle(preferred)) return worker;
    const Place place = AwaitWorkerPlace(give_up);
    if (place == Place::kTaken) break;
    if (place == Place::kNone) {
      *failure = "all " + std::to_string(max_workers_) +
                 " workers that the host's descriptor limit allows stayed busy";
      return nullptr;
    }
  }
  std::unique_ptr<WorkerProcess> worker;
  try {
    worker = WorkerProcess::Start(executable_, failure);
  } catch (...) {
    WorkerEnded();
    throw;
  }
  if (!worker) {
    WorkerEnded();
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  worker->serial = next_serial_++;
  worker->end_listener = this;
  return worker;
}

// A place among the live workers for one about to start, waiting until
// `give_up` for a worker to end, or to come back idle.
WorkerPool::Place WorkerPool::AwaitWorkerPlace(std::chrono::steady_clock::time_point give_up) {
  std::unique_lock<std::mutex> lock(mutex_);
  worker_back_.wait_until(lock, give_up, [this] { return live_ < max_workers_ || !idle_.empty(); });
  if (live_ < max_workers_) {
    ++live_;
    return Place::kTaken;
  }
  return idle_.empty() ? Place::kNone : Place::kIdleCame;
}

void WorkerPool::WorkerEnded() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (live_ > 0) --live_;
  worker_back_.notify_one();
}

std::unique_ptr<WorkerProcess> WorkerPool::AcquireAhead(uint64_t preferred) {
  CollectDrained();
  EndIdleThatRan();
  if (!TakePlaceAhead()) return nullptr;
  if (auto worker = TakeLiveIdle(preferred)) return worker;
  EndAhead();
  return nullptr;
}

bool WorkerPool::TakePlaceAhead() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ahead_ >= max_ahead_) return false;
  ++ahead_;
  return true;
}

void WorkerPool::EndAhead() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ahead_ > 0) --ahead_;
}

void WorkerPool::Drain(std::unique_ptr<InFlight> render) noexcept {
  // A render from before a fork is the parent's: its worker's destructor
  // lets go of it without touching it.
  if (!render->Worker().OwnedHere()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The room was reserved for every place ahead; should it ever run out,
    // the render ends below instead.
    if (draining_.size() < draining_.capacity()) {
      draining_.push_back(std::move(render));
      return;
    }
  }
  render.reset();  // kills and reaps its worker
  EndAhead();
}

// Reads the answers that have come for drained renders and takes their
// workers back; ends those whose time is up. Never waits.
void WorkerPool::CollectDrained() {
  while (auto render = TakeSettledDrain(false)) {
    EndAhead();
    if (render->Ready()) {
      WorkerNotes unread;  // no one asked for this render
      if (render->Finish(&unread)) Release(render->TakeWorker());
    }
    // Otherwise overdue: the render's end kills and reaps its worker.
  }
}

// A drained render that has its answer or is overdue (any, with `all`),
// taken off the list.
std::unique_ptr<InFlight> WorkerPool::TakeSettledDrain(bool all) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto render = draining_.begin(); render != draining_.end(); ++render) {
    if (all || (*render)->Ready() || (*render)->Overdue()) {
      auto taken = std::move(*render);
      draining_.erase(render);
      return taken;
    }
  }
  return nullptr;
}

std::unique_ptr<WorkerProcess> WorkerPool::TakeLiveIdle(uint64_t preferred) {
  // An idle worker may have died while it waited (killed from outside):
  // skip it rather than fail the request that would meet it.
  while (auto worker = TakeIdle(preferred)) {
    if (worker->LooksIdle() && !RanWhileIdle(*worker)) return worker;
  }
  return nullptr;
}

bool WorkerPool::Worn(const WorkerProcess& worker,
                      std::optional<std::chrono::nanoseconds> used) const noexcept {
  return worker.requests >= lifetime_.requests || (used && *used >= lifetime_.processor_time);
}

bool WorkerPool::RanWhileIdle(const WorkerProcess& worker) const noexcept {
  // A worker that has served no request may still be starting (one started
  // in the background waits idle meanwhile), and has met no document that
  // could have taken it over.
  if (worker.requests == 0) return false;
  const auto used = ProcessorTime(worker);
  return used && *used - worker.processor_time_when_idle > lifetime_.idle_allowance;
}

// Idle workers are looked at when a request comes, whether or not it would
// take them, at most every few milliseconds (a look reads each one's clock):
// one that runs while it waits is ended. The one a request takes is always
// looked at (TakeLiveIdle).
void WorkerPool::EndIdleThatRan() noexcept {
  if (!IdleSweepDue()) return;
  while (TakeIdleThatRan()) {
  }
}

bool WorkerPool::IdleSweepDue() noexcept {
  constexpr std::chrono::nanoseconds kEvery = std::chrono::milliseconds(20);
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  int64_t due = next_idle_sweep_.load(std::memory_order_relaxed);
  return now >= due && next_idle_sweep_.compare_exchange_strong(due, now + kEvery.count(),
                                                                std::memory_order_relaxed);
}

std::unique_ptr<WorkerProcess> WorkerPool::DetachIdleLocked(
    std::vector<std::unique_ptr<WorkerProcess>>::iterator idle) noexcept {
  auto taken = std::move(*idle);
  idle_.erase(idle);
  // Ended outside every lock, perhaps after this pool is gone: the worker
  // leaves the pool's count now and tells it nothing when it ends.
  taken->end_listener = nullptr;
  if (live_ > 0) --live_;
  worker_back_.notify_one();
  return taken;
}

std::unique_ptr<WorkerProcess> WorkerPool::TakeIdleThatRan() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto idle = idle_.begin(); idle != idle_.end(); ++idle) {
    if (!RanWhileIdle(**idle)) continue;
    return DetachIdleLocked(idle);
  }
  return nullptr;
}

std::unique_ptr<WorkerProcess> WorkerPool::TakeIdle(uint64_t preferred) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.empty()) return nullptr;
  // The most recently used worker otherwise: its memory is the warmest.
  auto chosen = std::find_if(idle_.begin(), idle_.end(),
                             [&](const auto& worker) { return worker->serial == preferred; });
  if (chosen == idle_.end()) chosen = idle_.end() - 1;
  auto worker = std::move(*chosen);
  idle_.erase(chosen);
  return worker;
}

void WorkerPool::Release(std::unique_ptr<WorkerProcess> worker) noexcept {
  // A worker from before a fork (a bitmap the forking thread held) is the
  // parent's: its destructor lets go of it without touching it.
  if (!worker || !worker->OwnedHere()) return;
  const auto used = ProcessorTime(*worker);
  const bool worn = Worn(*worker, used);
  if (used) worker->processor_time_when_idle = *used;
  worker->idle_since = std::chrono::steady_clock::now();
  const auto due = worker->idle_since + limits::kIdleWorkerLinger;
  bool lingers = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Below the idle limit there is room: no allocation.
    if (!worker->retiring && !worn && idle_.size() < max_idle_ &&
        idle_.size() < idle_.capacity()) {
      idle_.push_back(std::move(worker));
      lingers = idle_.size() > 1;
      worker_back_.notify_one();
    }
  }
  if (lingers) SweepAt(due);
  // A worker not taken back (retiring, worn, or beyond the idle limit) ends
  // here, outside the lock.
  worker.reset();
  while (auto canvas = TakeCanvasBeyondBudget()) canvas->Discard();
}

uint64_t WorkerPool::IdleCanvasBytesLocked() const noexcept {
  uint64_t bytes = 0;
  for (const auto& idle : idle_) bytes += idle->canvas ? idle->canvas->Bytes() : 0;
  return bytes;
}

std::unique_ptr<Canvas> WorkerPool::TakeCanvasBeyondBudget() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (IdleCanvasBytesLocked() <= canvas_budget_) return nullptr;
  // The workers idle the longest give theirs back first.
  for (auto& idle : idle_) {
    if (idle->canvas) return std::move(idle->canvas);
  }
  return nullptr;
}

uint64_t WorkerPool::IdleCanvasBytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return IdleCanvasBytesLocked();
}

size_t WorkerPool::IdleWorkers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return idle_.size();
}

size_t WorkerPool::LiveWorkers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return live_;
}

// The oldest idle worker that has lingered (never the most recently used,
// the last in the list), or any whose descriptors are gone.
std::unique_ptr<WorkerProcess> WorkerPool::TakeLingering(
    std::chrono::steady_clock::time_point now, std::chrono::nanoseconds linger) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto idle = idle_.begin(); idle != idle_.end(); ++idle) {
    const bool newest = idle + 1 == idle_.end();
    if ((newest || now < (*idle)->idle_since + linger) && (*idle)->DescriptorsIntact()) continue;
    return DetachIdleLocked(idle);
  }
  return nullptr;
}

std::optional<std::chrono::steady_clock::time_point> WorkerPool::EndLingering(
    std::chrono::steady_clock::time_point now, std::chrono::nanoseconds linger) noexcept {
  while (TakeLingering(now, linger)) {
  }
  return NextLingerDue(now, linger);
}

std::optional<std::chrono::steady_clock::time_point> WorkerPool::NextLingerDue(
    std::chrono::steady_clock::time_point now, std::chrono::nanoseconds linger) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  if (idle_.empty()) return std::nullopt;
  if (idle_.size() == 1) return now + kLoneIdleCheck;
  const auto due = idle_.front()->idle_since + linger;
  return std::max(due, now);
}

void WorkerPool::Shutdown() noexcept {
  // A worker being started in the background is ended with the others.
  AwaitWarmStart();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    warmed_ = false;
  }
  // One at a time, each ended outside the lock.
  while (TakeIdle(0)) {
  }
  while (TakeSettledDrain(true)) EndAhead();
}

void WorkerPool::LockForFork() noexcept {
  gate_.LockForFork();
  mutex_.lock();
}

void WorkerPool::UnlockAfterFork() noexcept {
  mutex_.unlock();
  gate_.UnlockAfterFork();
}

void WorkerPool::ForgetInForkedChild() noexcept {
  // This thread holds the lock and the gate's since the parent's fork
  // handler took them, and is the only one. The workers' descriptors are
  // closed already; their objects go without a word to them.
  gate_.ResetInForkedChild();
  new (&warm_done_) std::condition_variable;  // never destroyed: see TurnGate
  warming_ = false;  // the parent's start, on the parent's spawner thread
  warmed_ = false;
  new (&worker_back_) std::condition_variable;
  live_ = 0;
  mutex_.unlock();
  idle_.clear();
  draining_.clear();
  ahead_ = 0;
}

WorkerPool& SharedWorkerPool() {
  if (WorkerPool* pool = g_shared.load(std::memory_order_acquire)) return *pool;
  InstallForkHandlers();
  const CMutexHold lock(g_shared_lock);
  if (g_shared.load(std::memory_order_relaxed) == nullptr) {
    const size_t turns = DefaultTurns();
    g_shared.store(new WorkerPool(WorkerExecutablePath(),
                                  CurrentPoolSize(std::min(limits::kMaxIdleWorkers, 2 * turns + 2)),
                                  limits::kMaxIdleCanvasBytes),
                   std::memory_order_release);
  }
  return *g_shared.load(std::memory_order_relaxed);
}

}  // namespace svg
