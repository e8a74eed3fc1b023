#pragma once
// How long one request to a worker may take. What counts is the worker's own
// processor time since the request began, so that a document is judged by
// the work it needs, not by how many other decodes share the machine. A
// worker that does not work at all (neither runs nor waits for a processor:
// see sleep_meter.h) is ended after a few seconds of that; a wall-clock
// backstop far above both ends a request where neither can be measured.
//
// Starting costs one reading of the worker's clock. The sleep is measured
// only from a second into the request on: reading the scheduler's
// statistics takes a dozen system calls, which the many requests answered
// sooner never pay.

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>

#include "sleep_meter.h"

namespace svg {

class RequestDeadline {
 public:
  enum class Overrun { kNone, kProcessorTime, kAsleep, kWallClock };

  struct Budgets {
    std::chrono::milliseconds processor_time;
    std::chrono::milliseconds asleep;
    std::chrono::milliseconds wall_clock;
  };

  // Starts counting now, on the worker `pid` whose processor-time clock is
  // given.
  RequestDeadline(pid_t worker_pid, clockid_t worker_cpu_clock, const Budgets& budgets);

  // Reads the clocks: whether a limit has passed, and which. Waits between
  // checks are short (see kDeadlineCheckInterval), so a worker that computes
  // on several threads overruns its budget by little.
  Overrun Check();

  Overrun Overran() const { return overrun_; }

  // The worker's processor time since the request began (reads its clock).
  std::chrono::nanoseconds ProcessorTimeUsed() const;

  // How long the worker was asleep when last checked.
  std::chrono::nanoseconds Asleep() const { return asleep_; }

 private:
  using Clock = std::chrono::steady_clock;

  pid_t pid_;
  clockid_t cpu_clock_;
  std::chrono::nanoseconds cpu_start_;
  Budgets budgets_;
  Clock::time_point wall_end_;
  Clock::time_point sleep_watch_from_;
  std::optional<SleepMeter> sleep_;  // from the first check
  std::chrono::nanoseconds asleep_{0};
  Overrun overrun_ = Overrun::kNone;
};

}  // namespace svg
