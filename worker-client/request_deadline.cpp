/*
 * Holds one request to three limits counted from construction: wall clock, processor time and
 * sleep. The limits are only tested when Check() is called, and the first overrun it finds is
 * final.
 */
#include "request_deadline.h"

#include "wire/clock_reading.h"
#include "worker-launch/broker_process.h"

namespace svg {
namespace {

constexpr std::chrono::seconds kSleepWatchAfter{1};

}  // namespace

RequestDeadline::RequestDeadline(pid_t worker_pid, clockid_t worker_cpu_clock,
                                 const Budgets& budgets)
    : pid_(worker_pid),
      cpu_clock_(worker_cpu_clock),
      cpu_start_(ClockReading(worker_cpu_clock).value_or(std::chrono::nanoseconds(0))),
      budgets_(budgets) {
  const Clock::time_point now = Clock::now();
  wall_end_ = now + budgets.wall_clock;
  sleep_watch_from_ = now + kSleepWatchAfter;
}

std::chrono::nanoseconds RequestDeadline::ProcessorTimeUsed() const {
  // A clock that cannot be read counts as no time used, never as a negative span.
  return ClockReading(cpu_clock_).value_or(cpu_start_) - cpu_start_;
}

RequestDeadline::Overrun RequestDeadline::Check() {
  if (overrun_ != Overrun::kNone) return overrun_;
  const Clock::time_point now = Clock::now();
  if (now >= sleep_watch_from_) {
    // The meter counts from its own construction, so sleep before this first late check is never
    // charged.
    if (!sleep_) sleep_.emplace(pid_, cpu_clock_, FileBrokerPid);
    asleep_ = sleep_->Asleep().value_or(std::chrono::nanoseconds(0));
  }
  // When several limits have passed, the wall clock is the one reported.
  if (now >= wall_end_) {
    overrun_ = Overrun::kWallClock;
  } else if (ClockReading(cpu_clock_).value_or(std::chrono::nanoseconds(0)) - cpu_start_ >=
             budgets_.processor_time) {
    overrun_ = Overrun::kProcessorTime;
  } else if (asleep_ >= budgets_.asleep) {
    overrun_ = Overrun::kAsleep;
  }
  return overrun_;
}

}  // namespace svg
