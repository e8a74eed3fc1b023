#include "worker_fd.h"

#include <pthread.h>
#include <unistd.h>

#include <utility>

namespace svg {
namespace {

// Plain C locks with static initialisers: nothing here is constructed or
// destroyed with the library, so an exit() under running threads finds them
// intact. A waiting fork goes before new scopes, so a host that starts
// workers all the time cannot keep it waiting.
pthread_rwlock_t g_new_descriptors = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;
pthread_mutex_t g_list_lock = PTHREAD_MUTEX_INITIALIZER;
WorkerFd* g_first = nullptr;

class ListLock {
 public:
  ListLock() noexcept { ::pthread_mutex_lock(&g_list_lock); }
  ~ListLock() { ::pthread_mutex_unlock(&g_list_lock); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};

}  // namespace

WorkerFd::WorkerFd(UniqueFd fd) noexcept {
  const int taken = fd.Release();
  if (taken < 0) return;
  ListLock lock;
  Link(taken);
}

WorkerFd::WorkerFd(WorkerFd&& other) noexcept {
  ListLock lock;
  if (other.fd_ < 0) return;
  const int taken = other.fd_;
  other.Unlink();
  Link(taken);
}

WorkerFd& WorkerFd::operator=(WorkerFd&& other) noexcept {
  if (this == &other) return *this;
  Reset();
  ListLock lock;
  if (other.fd_ >= 0) {
    const int taken = other.fd_;
    other.Unlink();
    Link(taken);
  }
  return *this;
}

void WorkerFd::Reset() noexcept {
  ListLock lock;
  if (fd_ < 0) return;
  ::close(fd_);
  Unlink();
}

void WorkerFd::Link(int fd) noexcept {
  fd_ = fd;
  previous_ = nullptr;
  next_ = g_first;
  if (g_first != nullptr) g_first->previous_ = this;
  g_first = this;
}

void WorkerFd::Unlink() noexcept {
  if (previous_ != nullptr) {
    previous_->next_ = next_;
  } else {
    g_first = next_;
  }
  if (next_ != nullptr) next_->previous_ = previous_;
  previous_ = next_ = nullptr;
  fd_ = -1;
}

void WorkerFd::LockForFork() noexcept {
  ::pthread_rwlock_wrlock(&g_new_descriptors);
  ::pthread_mutex_lock(&g_list_lock);
}

void WorkerFd::UnlockAfterFork() noexcept {
  ::pthread_mutex_unlock(&g_list_lock);
  ::pthread_rwlock_unlock(&g_new_descriptors);
}

void WorkerFd::CloseAllInForkedChild() noexcept {
  // Only the forking thread exists here, holding both locks: the objects
  // walked may belong to threads that are gone, but none is half-changed.
  while (g_first != nullptr) {
    WorkerFd* listed = g_first;
    ::close(listed->fd_);
    listed->Unlink();
  }
  // The list lock is this thread's to release. The write lock is not: glibc
  // tells a writer by its thread id, which the child's thread does not share.
  ::pthread_mutex_unlock(&g_list_lock);
  pthread_rwlockattr_t writers_first;
  ::pthread_rwlockattr_init(&writers_first);
  ::pthread_rwlockattr_setkind_np(&writers_first, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  ::pthread_rwlock_init(&g_new_descriptors, &writers_first);
  ::pthread_rwlockattr_destroy(&writers_first);
}

NewWorkerDescriptors::NewWorkerDescriptors() noexcept {
  ::pthread_rwlock_rdlock(&g_new_descriptors);
}

NewWorkerDescriptors::~NewWorkerDescriptors() { ::pthread_rwlock_unlock(&g_new_descriptors); }

}  // namespace svg
