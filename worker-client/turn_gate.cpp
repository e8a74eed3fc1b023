#include "turn_gate.h"

#include <algorithm>
#include <new>

#include "worker/processors.h"

namespace svg {

// A waiter's place in the queue, given up however the waiter leaves: an
// unwinding thread (glibc cancels by unwinding, with the lock retaken) must
// not keep the threads behind it waiting for ever.
class TurnGate::Place {
 public:
  Place(TurnGate* gate, Waiter* waiter) noexcept : gate_(gate), waiter_(waiter) {
    if (gate_->last_ != nullptr) {
      gate_->last_->next = waiter_;
    } else {
      gate_->first_ = waiter_;
    }
    gate_->last_ = waiter_;
  }
  ~Place() {
    gate_->Remove(waiter_);
    gate_->changed_.notify_all();  // the next in line may go now
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

 private:
  TurnGate* gate_;
  Waiter* waiter_;
};

TurnGate::TurnGate(size_t turns) : turns_(std::max<size_t>(1, turns)) {}

TurnGate::Turn TurnGate::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  Waiter me;
  {
    const Place place(this, &me);
    changed_.wait(lock, [&] { return first_ == &me && running_ < turns_; });
    ++running_;
  }
  return Turn(this, generation_);
}

size_t TurnGate::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void TurnGate::Remove(Waiter* waiter) noexcept {
  Waiter* before = nullptr;
  for (Waiter* w = first_; w != nullptr; before = w, w = w->next) {
    if (w != waiter) continue;
    (before != nullptr ? before->next : first_) = w->next;
    if (last_ == w) last_ = before;
    return;
  }
}

void TurnGate::Leave(uint64_t generation) noexcept {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A turn taken before a fork belongs to the parent's count.
    if (generation != generation_ || running_ == 0) return;
    --running_;
  }
  changed_.notify_all();
}

void TurnGate::ResetInForkedChild() noexcept {
  // Only this thread exists in the child, and it holds the lock since the
  // parent's fork handler took it. The waiters of the parent's threads are
  // gone with them: the condition variable they waited on starts afresh
  // (without being destroyed, which would wait for them).
  new (&changed_) std::condition_variable;
  running_ = 0;
  first_ = nullptr;
  last_ = nullptr;
  ++generation_;
  mutex_.unlock();
}

size_t DefaultTurns() { return std::max<size_t>(2, ProcessorCount()); }

}  // namespace svg
