#pragma once
// Lets at most a fixed number of requests run at once; the others wait their
// turn in the order they came. Workers judged by their processor time need
// the processors to be shared out, and the workers' memory stays bounded by
// the number of turns.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    explicit Turn(TurnGate* gate) : gate_(gate) {}
    Turn(Turn&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    Turn& operator=(Turn&&) = delete;
    Turn(const Turn&) = delete;
    ~Turn() {
      if (gate_ != nullptr) gate_->Leave();
    }

   private:
    TurnGate* gate_;
  };

  Turn Wait();

  size_t Turns() const { return turns_; }

  // How many turns are taken now.
  size_t Running();

  // For the atfork handlers: held across fork() so that no other thread is
  // half-way through a change; in the child, the turns of threads that do
  // not exist there are forgotten.
  void LockForFork() { mutex_->lock(); }
  void UnlockAfterFork() { mutex_->unlock(); }
  void ResetInForkedChild();

 private:
  void Leave();

  const size_t turns_;
  // Behind pointers so that a forked child can start afresh: it must not
  // touch a condition variable that threads of its parent waited on.
  std::unique_ptr<std::mutex> mutex_;
  std::unique_ptr<std::condition_variable> changed_;
  size_t running_ = 0;
  uint64_t next_ticket_ = 0;
  uint64_t admitted_ = 0;
};

// As many turns as the processors this process may run on, at least 2.
size_t DefaultTurns();

}  // namespace svg
