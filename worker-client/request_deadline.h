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

  // Reads the clocks: whether a limit has passed, and which. Waits between
  // checks are short (see kDeadlineCheckInterval), so a worker that computes
  // on several threads overruns its budget by little.
  Overrun Check();

  Overrun Overran() const { return overrun_; }

 private:
  using Clock = std::chrono::steady_clock;

  clockid_t cpu_clock_;
  std::chrono::nanoseconds cpu_start_;
  std::chrono::nanoseconds cpu_budget_;
  Clock::time_point wall_end_;
  Overrun overrun_ = Overrun::kNone;
};

}  // namespace svg
