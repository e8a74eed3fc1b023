#pragma once
// The descriptors that reach a worker: its socket, its pidfd, its standard
// error memory file and its canvas. Each open one is on a process-wide list,
// so that a child forked from the host closes its copies of all of them at
// once, whichever of the parent's threads held them: a child that kept a
// worker's socket would keep that worker alive after its parent died, and
// could talk to it.
//
// A descriptor is closed and taken off the list in one step under the list's
// lock, which fork() waits for: the child finds each one either open and
// listed or closed and gone, never a number that the parent has reused. One
// that is made but not yet listed is covered by a NewWorkerDescriptors scope,
// which fork() waits for too.
//
// A host may close descriptors it did not open (close_range(3, ~0) before
// it opens its own) and get the same numbers back for its files. Each
// descriptor is known by the file it named when it was listed (its device
// and inode): it is closed only while its number still names that file, and
// is otherwise let go of untouched. Its users ask StillOpen() before they
// read, write or map through it.

#include <sys/types.h>

#include "wire/unique_fd.h"

namespace svg {

class WorkerFd {
 public:
  WorkerFd() noexcept = default;
  // Takes over `fd` (closed or not) and lists it.
  explicit WorkerFd(UniqueFd fd) noexcept;
  WorkerFd(WorkerFd&& other) noexcept;
  WorkerFd& operator=(WorkerFd&& other) noexcept;
  WorkerFd(const WorkerFd&) = delete;
  WorkerFd& operator=(const WorkerFd&) = delete;
  ~WorkerFd() { Reset(); }

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  // Its number still names the file it was opened for (one fstat).
  bool StillOpen() const noexcept;
  // Closes it, if its number still names its file, and takes it off the list.
  void Reset() noexcept;

  // For the fork handlers: held across fork() (waiting for every
  // NewWorkerDescriptors scope to end), released in the parent; in the child,
  // every listed descriptor is closed and the list starts empty.
  static void LockForFork() noexcept;
  static void UnlockAfterFork() noexcept;
  static void CloseAllInForkedChild() noexcept;

 private:
  void Link(int fd, dev_t device, ino_t inode) noexcept;
  void Unlink() noexcept;

  WorkerFd* previous_ = nullptr;
  WorkerFd* next_ = nullptr;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// Held while descriptors meant for a worker are made and not yet in a
// WorkerFd (a worker starting, a canvas being made): a fork waits until no
// such scope is open. Inside one, a thread waits for nothing that may itself
// wait for a fork: above all not for the spawner thread, whose own scopes
// wait while a fork is pending.
class NewWorkerDescriptors {
 public:
  NewWorkerDescriptors() noexcept;
  ~NewWorkerDescriptors();
  NewWorkerDescriptors(const NewWorkerDescriptors&) = delete;
  NewWorkerDescriptors& operator=(const NewWorkerDescriptors&) = delete;
};

}  // namespace svg
