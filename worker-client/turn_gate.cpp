#include "turn_gate.h"

#include <algorithm>

#include "worker/processors.h"

namespace svg {

TurnGate::TurnGate(size_t turns)
    : turns_(std::max<size_t>(1, turns)),
      mutex_(std::make_unique<std::mutex>()),
      changed_(std::make_unique<std::condition_variable>()) {}

TurnGate::Turn TurnGate::Wait() {
  std::unique_lock<std::mutex> lock(*mutex_);
  const uint64_t ticket = next_ticket_++;
  changed_->wait(lock, [&] { return ticket == admitted_ && running_ < turns_; });
  ++admitted_;
  ++running_;
  // The next ticket may be able to go too.
  changed_->notify_all();
  return Turn(this);
}

size_t TurnGate::Running() {
  std::lock_guard<std::mutex> lock(*mutex_);
  return running_;
}

void TurnGate::Leave() {
  {
    std::lock_guard<std::mutex> lock(*mutex_);
    --running_;
  }
  changed_->notify_all();
}

void TurnGate::ResetInForkedChild() {
  // The parent's lock and condition variable are left as they were (their
  // memory is not reclaimed): only this thread exists in the child.
  mutex_.release();
  changed_.release();
  mutex_ = std::make_unique<std::mutex>();
  changed_ = std::make_unique<std::condition_variable>();
  running_ = 0;
  next_ticket_ = 0;
  admitted_ = 0;
}

size_t DefaultTurns() { return std::max<size_t>(2, ProcessorCount()); }

}  // namespace svg
