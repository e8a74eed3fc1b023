#pragma once
// How long one request to a worker may take. What counts is the worker's own
// processor time since the request began, so that a document is judged by
// the work it needs, not by how many other decodes share the machine; a
// wall-clock backstop, well above it, ends a worker that waits instead of
// computing.

#include <time.h>

#include <chrono>

namespace svg {

class RequestDeadline {
 public:
  enum class Overrun { kNone, kProcessorTime, kWallClock };

  // Starts counting now, on the worker whose processor-time clock is given.
  RequestDeadline(clockid_t worker_cpu_clock, std::chrono::milliseconds cpu_budget,
                  std::chrono::milliseconds wall_budget);

  // How long the next wait may last, in milliseconds; 0 once a limit has
  // passed (Overran() then says which). The worker's clock is read only after
  // a wait ran its full length: a request answered within a second costs no
  // more than the reading at its start.
  int NextWaitMilliseconds();

  // Call after a wait that ran its full length.
  void WaitTimedOut() { waited_out_ = true; }

  Overrun Overran() const { return overrun_; }

 private:
  using Clock = std::chrono::steady_clock;
  std::chrono::nanoseconds CpuUsed() const;

  clockid_t cpu_clock_;
  std::chrono::nanoseconds cpu_start_;
  std::chrono::nanoseconds cpu_budget_;
  std::chrono::nanoseconds cpu_used_{0};
  Clock::time_point wall_end_;
  bool waited_out_ = false;
  Overrun overrun_ = Overrun::kNone;
};

}  // namespace svg
