#include "worker_fd.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "c_mutex_hold.h"

namespace svg {
namespace {

// Plain C locks with static initialisers: nothing here is constructed or
// destroyed with the library, so an exit() under running threads finds them
// intact.
pthread_mutex_t g_list_lock = PTHREAD_MUTEX_INITIALIZER;
WorkerFd* g_first = nullptr;

// The NewWorkerDescriptors scopes open now, and whether a fork waits for
// them to end: a waiting fork goes before new scopes, so a host that starts
// workers all the time cannot keep it waiting. The fork holds the lock from
// the moment none is open until after fork().
pthread_mutex_t g_scopes_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_scopes_changed = PTHREAD_COND_INITIALIZER;
int g_open_scopes = 0;
bool g_fork_waiting = false;

bool Names(int fd, dev_t device, ino_t inode) noexcept {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

}  // namespace

WorkerFd::WorkerFd(UniqueFd fd) noexcept {
  struct stat info {};
  if (fd.Valid() && ::fstat(fd.Get(), &info) != 0) return;  // closed: nothing to list
  const int taken = fd.Release();
  if (taken < 0) return;
  const CMutexHold lock(g_list_lock);
  Link(taken, info.st_dev, info.st_ino);
}

WorkerFd::WorkerFd(WorkerFd&& other) noexcept {
  const CMutexHold lock(g_list_lock);
  if (other.fd_ < 0) return;
  const int taken = other.fd_;
  const dev_t device = other.device_;
  const ino_t inode = other.inode_;
  other.Unlink();
  Link(taken, device, inode);
}

WorkerFd& WorkerFd::operator=(WorkerFd&& other) noexcept {
  if (this == &other) return *this;
  Reset();
  const CMutexHold lock(g_list_lock);
  if (other.fd_ >= 0) {
    const int taken = other.fd_;
    const dev_t device = other.device_;
    const ino_t inode = other.inode_;
    other.Unlink();
    Link(taken, device, inode);
  }
  return *this;
}

bool WorkerFd::StillOpen() const noexcept { return fd_ >= 0 && Names(fd_, device_, inode_); }

void WorkerFd::Reset() noexcept {
  const CMutexHold lock(g_list_lock);
  if (fd_ < 0) return;
  if (Names(fd_, device_, inode_)) ::close(fd_);
  Unlink();
}

void WorkerFd::Link(int fd, dev_t device, ino_t inode) noexcept {
  fd_ = fd;
  device_ = device;
  inode_ = inode;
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
  ::pthread_mutex_lock(&g_scopes_lock);
  g_fork_waiting = true;
  while (g_open_scopes > 0) ::pthread_cond_wait(&g_scopes_changed, &g_scopes_lock);
  ::pthread_mutex_lock(&g_list_lock);
}

void WorkerFd::UnlockAfterFork() noexcept {
  ::pthread_mutex_unlock(&g_list_lock);
  g_fork_waiting = false;
  ::pthread_cond_broadcast(&g_scopes_changed);
  ::pthread_mutex_unlock(&g_scopes_lock);
}

void WorkerFd::CloseAllInForkedChild() noexcept {
  // Only the forking thread exists here, holding both locks: the objects
  // walked may belong to threads that are gone, but none is half-changed.
  while (g_first != nullptr) {
    WorkerFd* listed = g_first;
    if (Names(listed->fd_, listed->device_, listed->inode_)) ::close(listed->fd_);
    listed->Unlink();
  }
  // The locks are this thread's to release; the condition variable, which
  // the parent's vanished threads may have waited on, starts afresh.
  ::pthread_mutex_unlock(&g_list_lock);
  ::pthread_cond_init(&g_scopes_changed, nullptr);
  g_open_scopes = 0;
  g_fork_waiting = false;
  ::pthread_mutex_unlock(&g_scopes_lock);
}

NewWorkerDescriptors::NewWorkerDescriptors() noexcept {
  const CMutexHold lock(g_scopes_lock);
  while (g_fork_waiting) ::pthread_cond_wait(&g_scopes_changed, &g_scopes_lock);
  ++g_open_scopes;
}

NewWorkerDescriptors::~NewWorkerDescriptors() {
  const CMutexHold lock(g_scopes_lock);
  if (--g_open_scopes == 0) ::pthread_cond_broadcast(&g_scopes_changed);
}

}  // namespace svg
