#pragma once
// One worker as the broker sees it, and the answer to one of its system
// calls. The worker's filter hands the broker every openat (and, for a root
// host, the calls that look at a path: stat, access, readlink); the broker
// reads the path once from the worker's memory, judges it against the
// allowlist with the host's own identity, and either opens it itself and
// installs a read-only descriptor in the worker (SECCOMP_IOCTL_NOTIF_ADDFD)
// or answers an error. A look at a path outside the allowlist is let through
// to the worker's own identity and view, which is what it had without the
// broker.

#include <sys/types.h>

#include <chrono>
#include <cstdint>

#include "sandbox/broker/allowlist.h"
#include "wire/unique_fd.h"

namespace svg::broker {

// Requests a worker may make in a burst, and how many come back each second;
// a refused one counts as `refusal_cost` of them. A worker that asks faster
// for longer is ended. A worker's start makes some 110 (fontconfig looks
// for caches and configuration where there are none, for a root host some
// 40 of them outside the allowlist and refused), a text document a few.
struct FloodBounds {
  uint32_t burst = 32768;
  uint32_t per_second = 8192;
  uint32_t refusal_cost = 16;
};

class RequestBudget {
 public:
  explicit RequestBudget(const FloodBounds& bounds) : bounds_(bounds), tokens_(bounds.burst) {}
  bool Take(uint32_t count);

 private:
  FloodBounds bounds_;
  double tokens_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Where the broker finds what it judges: the allowlist, and within it the
// library folders, whose programs it installs at the numbers the worker's
// filter lets code be mapped from (wire/library_descriptors.h).
struct Judgement {
  const Allowlist& readable;
  const Allowlist& libraries;
  FloodBounds bounds;
};

struct WorkerLink {
  explicit WorkerLink(const FloodBounds& bounds) : budget(bounds), refusal_cost(bounds.refusal_cost) {}

  UniqueFd listener;  // the worker filter's notification descriptor
  UniqueFd memory;    // the worker's /proc/self/mem, opened by the worker itself
  UniqueFd pidfd;     // the worker's, for ending it
  pid_t pid = -1;     // its process id here, for writing answers into it
  // The worker runs with another identity than the broker's (a root host's
  // worker is nobody): looks at paths are answered with the host's.
  bool answer_looks = false;
  RequestBudget budget;
  uint32_t refusal_cost;
  uint32_t next_library_slot = 0;  // taken in turn
};

enum class Outcome {
  kServed,     // answered (or the caller went away meanwhile)
  kEndWorker,  // a flood (of refusals sooner): the worker is to be ended
  kGone,       // no filter is left behind the listener
};

// Asks the kernel what it needs before the broker's own filter forbids it.
void PrepareNotifications();

// Receives and answers one notification from `link`'s listener.
Outcome ServeNotification(const Judgement& judgement, WorkerLink* link);

}  // namespace svg::broker
