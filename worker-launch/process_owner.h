#pragma once
// Which process an object was made in. A child forked from the host inherits
// the add-on's objects byte for byte, but the workers, sockets and memory
// files behind them are its parent's: the child must tell them from its own
// and never use them. A process id alone could mislead (a grandchild may get
// the pid of a grandparent that has ended), so a fork generation, counted up
// in every forked child, goes with it.

#include <sys/types.h>

#include <cstdint>

namespace svg {

class ProcessOwner {
 public:
  // The process that runs this now.
  ProcessOwner() noexcept;

  // Made in this very process, not inherited across a fork.
  bool Here() const noexcept;

 private:
  pid_t pid_;
  uint64_t generation_;
};

// This process's id, mostly without a system call (glibc no longer keeps it,
// and the add-on asks several times per request).
pid_t CurrentProcessId() noexcept;

// Counts one more fork generation; only ever called in a forked child,
// before anything of the add-on runs there.
void BeginForkGeneration() noexcept;

}  // namespace svg
