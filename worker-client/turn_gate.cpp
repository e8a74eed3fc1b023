#include "turn_gate.h"

#include <algorithm>

#include "wire/processors.h"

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
    gate_->WakeFirst();  // the next in line may go now, if a turn is free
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
    me.turn.wait(lock, [&] { return first_ == &me && running_ < turns_; });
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

// Under the lock: a waiter leaves the queue, and its condition with it, only
// under the lock.
void TurnGate::WakeFirst() noexcept {
  if (first_ != nullptr && running_ < turns_) first_->turn.notify_one();
}

void TurnGate::Leave(uint64_t generation) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  // A turn taken before a fork belongs to the parent's count.
  if (generation != generation_ || running_ == 0) return;
  --running_;
  WakeFirst();
}

void TurnGate::ResetInForkedChild() noexcept {
  // Only this thread exists in the child, and it holds the lock since the
  // parent's fork handler took it. The waiters of the parent's threads are
  // gone with them, conditions and all: they are forgotten, never touched.
  running_ = 0;
  first_ = nullptr;
  last_ = nullptr;
  ++generation_;
  mutex_.unlock();
}

size_t DefaultTurns() { return ProcessorCount() + 2; }

}  // namespace svg
