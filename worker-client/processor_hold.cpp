/*
 * Pins the calling thread to its current processor for a short request, and backs off when that
 * made the worker wait. The constructor consults HoldOff, Hold saves and narrows the affinity
 * mask, Judge weighs the elapsed time, and the destructor restores the mask, so it must run on the
 * thread that was held. HoldOff's relaxed atomics are enough because they steer a choice of speed,
 * not correctness.
 */
#include "processor_hold.h"

#include "wire/protocol.h"

namespace svg {
namespace {

using std::chrono::nanoseconds;

// A held request's own costs (two system calls each side, two switches)
// stay far below this; a time slice of another process on the processor
// does not.
constexpr nanoseconds kBusyWait = std::chrono::microseconds(250);

int64_t Nanoseconds(HoldOff::Clock::time_point at) {
  return std::chrono::duration_cast<nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

bool HoldOff::Allows(Clock::time_point now) const {
  return Nanoseconds(now) >= until_ns_.load(std::memory_order_relaxed);
}

void HoldOff::Busy(Clock::time_point now) {
  // fetch_add returns the earlier count: the first busy hold gives 50 ms, the second 100 ms, the
  // sixth and later 1600 ms. The loop stops at the limit, so a long run cannot overflow.
  const int doublings = busy_in_a_row_.fetch_add(1, std::memory_order_relaxed);
  nanoseconds off = kFirstHoldOff;
  for (int i = 0; i < doublings && off < kLongestHoldOff; ++i) off *= 2;
  if (off > kLongestHoldOff) off = kLongestHoldOff;
  until_ns_.store(Nanoseconds(now) + off.count(), std::memory_order_relaxed);
}

void HoldOff::Clear() {
  // Reading first spares the shared value a write in the usual case, when it is already 0.
  if (busy_in_a_row_.load(std::memory_order_relaxed) != 0) {
    busy_in_a_row_.store(0, std::memory_order_relaxed);
  }
}

size_t HoldOff::RecentPeak(size_t running, Clock::time_point now) {
  const int64_t at = Nanoseconds(now);
  const size_t peak = peak_.load(std::memory_order_relaxed);
  // After a peak of 6, 2 running requests still answer 6 within 200 ms of it; later they answer 2
  // and become the new peak.
  if (running >= peak ||
      at - peak_at_ns_.load(std::memory_order_relaxed) > nanoseconds(kPeakKept).count()) {
    peak_.store(running, std::memory_order_relaxed);
    peak_at_ns_.store(at, std::memory_order_relaxed);
    return running;
  }
  return peak;
}

bool HoldPays(uint64_t pixels, size_t running, size_t processors) {
  // With 8 processors up to 4 requests qualify; with 1 processor none does.
  return pixels <= kHeldPixels && running >= 1 && running * 2 <= processors;
}

ProcessorHold::ProcessorHold(HoldOff& off, uint64_t pixels, size_t running)
    : off_(off), processor_(protocol::kAnyProcessor), start_(HoldOff::Clock::now()) {
  // Noted even for renders too large to hold, so that they count towards the peak.
  const size_t peak = off_.RecentPeak(running, start_);
  if (pixels <= kHeldPixels && off_.Allows(start_)) Hold(pixels, peak);
}

// Each early return leaves processor_ at kAnyProcessor, which tells the destructor that there is
// no mask to restore.
void ProcessorHold::Hold(uint64_t pixels, size_t running) {
  if (::sched_getscheduler(0) != SCHED_OTHER) return;
  CPU_ZERO(&saved_);
  if (::sched_getaffinity(0, sizeof(saved_), &saved_) != 0) return;
  if (!HoldPays(pixels, running, static_cast<size_t>(CPU_COUNT(&saved_)))) return;
  const int here = ::sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &saved_)) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(here, &one);
  if (::sched_setaffinity(0, sizeof(one), &one) == 0) processor_ = static_cast<uint32_t>(here);
}

ProcessorHold::~ProcessorHold() {
  if (processor_ != protocol::kAnyProcessor) ::sched_setaffinity(0, sizeof(saved_), &saved_);
}

bool ProcessorHold::Held() const { return processor_ != protocol::kAnyProcessor; }

void ProcessorHold::Judge(nanoseconds worker_time) {
  if (processor_ == protocol::kAnyProcessor) return;
  const auto now = HoldOff::Clock::now();
  // With 1 ms of worker time in 3 ms elapsed, the 2 ms left over count as busy; with 10 ms in 12
  // ms they do not.
  const nanoseconds waited = now - start_ - worker_time;
  if (waited > kBusyWait && waited > worker_time) {
    off_.Busy(now);
  } else {
    off_.Clear();
  }
}

}  // namespace svg
