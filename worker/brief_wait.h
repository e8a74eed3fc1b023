#pragma once
// Waiting a little while for the other end of a worker's socket without
// going to sleep. On the virtual machines that media centres and their
// build farms run on, a process that sleeps in recv() takes some 35 us to
// wake when its peer answers (against about 10 us when it was running),
// and every image crosses the socket several times; an answer that comes
// within a few hundred microseconds is caught by looking for it instead.
// The looks give way to any other thread that wants the processor, and
// nothing spins on a machine with a single processor.

#include <sched.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "worker/processors.h"

namespace svg {

// How long each side looks before it sleeps. The add-on waits for an answer
// about as long as a thumbnail's parse or render takes (its thread would
// have spent that time rendering in-process); a worker waits after its
// answer about as long as a host takes to come back with the next request.
inline constexpr std::chrono::microseconds kAnswerWait{1'000};
inline constexpr std::chrono::microseconds kNextRequestWait{300};

// Looks at `socket` until something can be read from it (data, or the peer
// gone) or `limit` has passed; true in the first case. Reads nothing.
inline bool AwaitReadableBriefly(int socket, std::chrono::microseconds limit) {
  // Counted once, without a function-local static's initialisation guard: a
  // host that forks while another thread holds that guard leaves its child
  // waiting on it for ever. (A constant-initialised atomic has none.)
  static std::atomic<int> several_processors{-1};
  if (several_processors.load(std::memory_order_relaxed) < 0) {
    several_processors.store(ProcessorCount() > 1 ? 1 : 0, std::memory_order_relaxed);
  }
  if (several_processors.load(std::memory_order_relaxed) == 0) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    char byte;
    const ssize_t count = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (count >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return true;
    ::sched_yield();
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace svg
