#pragma once
// Lets at most a fixed number of requests run at once; the others wait their
// turn in the order they came. Workers judged by their processor time need
// the processors to be shared out, and the workers' memory stays bounded by
// the number of turns.
//
// A waiter that leaves without its turn (an exception, or a host that
// cancels the thread) leaves the queue as it goes, and a turn taken in a
// parent process is never given back in a forked child.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace svg {

class TurnGate {
 public:
  explicit TurnGate(size_t turns);
  TurnGate(const TurnGate&) = delete;
  TurnGate& operator=(const TurnGate&) = delete;

  // A turn, held until it goes out of scope.
  class Turn {
   public:
    Turn(TurnGate* gate, uint64_t generation) : gate_(gate), generation_(generation) {}
    Turn(Turn&& other) noexcept : gate_(other.gate_), generation_(other.generation_) {
      other.gate_ = nullptr;
    }
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    ~Turn() {
      if (gate_ != nullptr) gate_->Leave(generation_);
    }

   private:
    TurnGate* gate_;
    uint64_t generation_;
  };

  Turn Wait();

  size_t Turns() const { return turns_; }

  // How many turns are taken now.
  size_t Running();

  // For the atfork handlers: held across fork() so that no other thread is
  // half-way through a change; in the child, the turns and places of threads
  // that do not exist there are forgotten, and the lock is released.
  void LockForFork() { mutex_.lock(); }
  void UnlockAfterFork() { mutex_.unlock(); }
  void ResetInForkedChild() noexcept;

 private:
  // One waiting thread, on its own stack, in the queue until admitted or gone.
  // Each has its own condition, so that a turn given back wakes the one
  // thread that may take it rather than every thread in the queue.
  struct Waiter {
    Waiter* next = nullptr;
    std::condition_variable turn;
  };
  class Place;

  void Leave(uint64_t generation) noexcept;
  void Remove(Waiter* waiter) noexcept;
  void WakeFirst() noexcept;

  const size_t turns_;
  std::mutex mutex_;
  size_t running_ = 0;
  Waiter* first_ = nullptr;  // the queue, first come first
  Waiter* last_ = nullptr;
  uint64_t generation_ = 0;  // counts the forks this gate was reset in
};

// Two more turns than the processors this process may run on: a worker
// whose answer waits for its host thread (to wake, to copy the picture out)
// leaves a processor idle unless another request is there to take it. On 2
// processors, 4 turns gave 4 and 8 host threads more of in-process thumbnail
// throughput than 2 did (see docs/PERFORMANCE.md).
size_t DefaultTurns();

}  // namespace svg
