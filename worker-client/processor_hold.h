#pragma once
// Hands a short request over on one processor. Two processes that take turns
// on different processors pay for waking an idle one at every message (on a
// virtual machine, an interrupt through the hypervisor): a round trip costs
// several times what it costs when both run on the same processor. So for a
// short request the calling thread is held on the processor it runs on, the
// worker is told to move there (and stays while idle, so that the next
// request finds it there), and the thread gets its own mask back exactly as
// it was once the answer is read.
//
// Held only where that pays: a small render or a measure, while at most
// half the processors had a request running lately (pinned waits would keep the
// scheduler from spreading more), never for a thread that the host confined
// to one processor or runs at another policy than the normal one, and not
// for a while after a held request found its processor busy with other work
// (the worker waited to run: the machine is busy, and there a worker is
// better off wherever the scheduler finds room).

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace svg {

// What holding depends on beyond the request itself, shared by a pool's
// requests: when holding is off after a held request met a busy processor
// (first for kFirstHoldOff, doubled at each busy hold in a row up to
// kLongestHoldOff), and how many requests ran at once lately.
class HoldOff {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstHoldOff{50};
  static constexpr std::chrono::milliseconds kLongestHoldOff{1600};
  // A host whose threads take turns with the add-on keeps the count it
  // reaches, not the dips between its requests, for this long.
  static constexpr std::chrono::milliseconds kPeakKept{200};

  bool Allows(Clock::time_point now) const;
  void Busy(Clock::time_point now);
  void Clear();

  // Notes `running` requests now; answers the most seen within kPeakKept.
  size_t RecentPeak(size_t running, Clock::time_point now);

 private:
  std::atomic<int64_t> until_ns_{0};
  std::atomic<int> busy_in_a_row_{0};
  std::atomic<size_t> peak_{0};
  std::atomic<int64_t> peak_at_ns_{0};
};

// Whether a request of `pixels` (0 for a measure) may be held while
// `running` requests run, this one included, by a thread that may run on
// `processors`.
bool HoldPays(uint64_t pixels, size_t running, size_t processors);

// The largest render held: a thumbnail's.
inline constexpr uint64_t kHeldPixels = 512 * 512;

class ProcessorHold {
 public:
  // Holds the calling thread when HoldPays on the processors it may run on,
  // `off` allows it and the thread may be held; otherwise holds nothing.
  ProcessorHold(HoldOff& off, uint64_t pixels, size_t running);
  ~ProcessorHold();
  ProcessorHold(const ProcessorHold&) = delete;
  ProcessorHold& operator=(const ProcessorHold&) = delete;

  // The processor to name in the request; protocol::kAnyProcessor when
  // nothing is held.
  uint32_t Processor() const { return processor_; }
  bool Held() const;

  // After the answer to a held request, with the worker's processor time
  // for it (a reading of its clock, which a request not held need not pay):
  // a held request whose wall time went mostly to neither side waited for
  // its processor, and holding is turned off for a while.
  void Judge(std::chrono::nanoseconds worker_time);

 private:
  void Hold(uint64_t pixels, size_t running);

  HoldOff& off_;
  cpu_set_t saved_;
  uint32_t processor_;
  HoldOff::Clock::time_point start_;
};

}  // namespace svg
