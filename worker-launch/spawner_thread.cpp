#include "spawner_thread.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace svg {
namespace {

// A job that a caller waits for (`work` is the caller's), or one posted
// (`posted`, owned by the job, deleted once run).
struct Job {
  const std::function<void()>* work;
  bool done = false;
  std::function<void()> posted;
  std::exception_ptr error;  // what `work` threw, for its caller
};

// Lives until the process ends: the thread that uses it is never joined, and
// a copy inherited by a forked child is left untouched (its lock may have
// been held by a thread that the child does not have).
//
// No thread_local marks the spawner thread: in a library loaded with dlopen it
// is dynamic TLS, which the leak checker of the sanitized builds misreads on
// that thread (whose children before their exec run on its TLS).
struct Spawner {
  pid_t owner = ::getpid();
  std::atomic<pthread_t> thread{};  // set by the thread itself as it starts
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable finished;
  std::deque<Job*> jobs;
  // The one timed task, when one is due.
  void (*timed)() noexcept = nullptr;
  std::chrono::steady_clock::time_point due{};
};

// The thread that first needed a worker may have run at real-time priority
// or pinned to one processor; the spawner does neither (and its children
// reset both themselves as well).
void TakeNormalScheduling() {
  const sched_param normal{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
  cpu_set_t all;
  std::memset(&all, 0xff, sizeof(all));
  sched_setaffinity(0, sizeof(all), &all);
}

// The next job: one that a caller waits for first, so that a start posted in
// the background never keeps a request waiting.
Job* TakeJob(Spawner* spawner) {
  auto waited = std::find_if(spawner->jobs.begin(), spawner->jobs.end(),
                             [](const Job* job) { return job->work != nullptr; });
  if (waited == spawner->jobs.end()) waited = spawner->jobs.begin();
  Job* job = *waited;
  spawner->jobs.erase(waited);
  return job;
}

// Runs the timed task if it is due; true if it ran (the lock was let go of
// meanwhile).
bool RunDueTask(Spawner* spawner, std::unique_lock<std::mutex>& lock) {
  if (spawner->timed == nullptr || std::chrono::steady_clock::now() < spawner->due) return false;
  void (*task)() noexcept = spawner->timed;
  spawner->timed = nullptr;
  lock.unlock();
  task();
  lock.lock();
  return true;
}

void AwaitWork(Spawner* spawner, std::unique_lock<std::mutex>& lock) {
  while (spawner->jobs.empty()) {
    if (RunDueTask(spawner, lock)) continue;
    if (spawner->timed != nullptr) {
      spawner->wake.wait_until(lock, spawner->due);
    } else {
      spawner->wake.wait(lock);
    }
  }
}

void* Serve(void* raw) {
  auto* spawner = static_cast<Spawner*>(raw);
  spawner->thread.store(pthread_self());
  TakeNormalScheduling();
  std::unique_lock<std::mutex> lock(spawner->mutex);
  for (;;) {
    RunDueTask(spawner, lock);
    AwaitWork(spawner, lock);
    Job* job = TakeJob(spawner);
    lock.unlock();
    if (job->work == nullptr) {
      job->posted();
      delete job;
      lock.lock();
      continue;
    }
    try {
      (*job->work)();
    } catch (...) {
      job->error = std::current_exception();
    }
    lock.lock();
    job->done = true;
    spawner->finished.notify_all();
  }
  return nullptr;
}

// A detached thread with every signal blocked: the host's signals go to its
// own threads, and a worker in its first instants (which inherits the mask)
// runs none of the host's handlers.
bool StartThread(Spawner* spawner) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, Serve, spawner) == 0;
  pthread_attr_destroy(&attributes);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started) pthread_setname_np(thread, kSpawnerThreadName);
  return started;
}

std::mutex g_create_mutex;
Spawner* g_spawner = nullptr;

// Only the forking thread exists in the child, and the lock may have been
// held by another: the child takes a fresh one. The parent takes no lock
// around a fork: a thread that waits here for the spawner may hold what the
// fork waits for (a worker's descriptors being made).
void ResetInChild() { new (&g_create_mutex) std::mutex; }
void RegisterForkHandler() { ::pthread_atfork(nullptr, nullptr, ResetInChild); }
pthread_once_t g_registered = PTHREAD_ONCE_INIT;

// This process's spawner, started on first need; null when no thread starts.
Spawner* CurrentSpawner() {
  // pthread_once, unlike a function-local static, is safe to meet again in
  // a child forked while another thread was inside it.
  ::pthread_once(&g_registered, RegisterForkHandler);
  std::lock_guard<std::mutex> lock(g_create_mutex);
  if (g_spawner != nullptr && g_spawner->owner == ::getpid()) return g_spawner;
  auto* fresh = new (std::nothrow) Spawner;
  if (fresh == nullptr) return nullptr;
  if (!StartThread(fresh)) {
    delete fresh;
    return nullptr;
  }
  g_spawner = fresh;  // a forked child's inherited one is left as it is
  return fresh;
}

}  // namespace

bool RunOnSpawnerThread(const std::function<void()>& work, std::chrono::milliseconds patience) {
  Spawner* spawner = CurrentSpawner();
  if (spawner == nullptr || ::pthread_equal(spawner->thread.load(), ::pthread_self())) {
    work();
    return true;
  }
  Job job{&work, false, {}, {}};
  std::unique_lock<std::mutex> lock(spawner->mutex);
  spawner->jobs.push_back(&job);
  spawner->wake.notify_one();
  const auto give_up = std::chrono::steady_clock::now() + patience;
  const auto queued = [&] {
    return std::find(spawner->jobs.begin(), spawner->jobs.end(), &job) != spawner->jobs.end();
  };
  if (!spawner->finished.wait_until(lock, give_up, [&] { return job.done; })) {
    if (queued()) {
      spawner->jobs.erase(std::find(spawner->jobs.begin(), spawner->jobs.end(), &job));
      return false;
    }
    // Taken up already: a job ends within its own bounds.
    spawner->finished.wait(lock, [&] { return job.done; });
  }
  if (job.error) std::rethrow_exception(job.error);
  return true;
}

bool PostToSpawnerThread(std::function<void()> work) noexcept {
  try {
    Spawner* spawner = CurrentSpawner();
    if (spawner == nullptr) return false;
    auto job = std::make_unique<Job>(Job{nullptr, false, std::move(work), {}});
    std::lock_guard<std::mutex> lock(spawner->mutex);
    spawner->jobs.push_back(job.get());
    job.release();  // the spawner thread deletes it once run
    spawner->wake.notify_one();
    return true;
  } catch (...) {  // no memory for the job or its place in the queue
    return false;
  }
}

bool WakeSpawnerAt(std::chrono::steady_clock::time_point when, void (*task)() noexcept) noexcept {
  try {
    Spawner* spawner = CurrentSpawner();
    if (spawner == nullptr) return false;
    std::lock_guard<std::mutex> lock(spawner->mutex);
    // A later time than the one kept changes nothing the thread waits for:
    // not waking it spares every request's release a wake-up of another
    // processor.
    if (spawner->timed != nullptr && when >= spawner->due) return true;
    spawner->due = when;
    spawner->timed = task;
    spawner->wake.notify_one();
    return true;
  } catch (...) {  // no thread, and no memory to make one
    return false;
  }
}

}  // namespace svg
