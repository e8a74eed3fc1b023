#include "request_deadline.h"

namespace svg {
namespace {

constexpr std::chrono::seconds kSleepWatchAfter{1};

std::chrono::nanoseconds Read(clockid_t clock) {
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

RequestDeadline::RequestDeadline(pid_t worker_pid, clockid_t worker_cpu_clock,
                                 const Budgets& budgets)
    : pid_(worker_pid),
      cpu_clock_(worker_cpu_clock),
      cpu_start_(Read(worker_cpu_clock)),
      budgets_(budgets),
      wall_end_(Clock::now() + budgets.wall_clock),
      sleep_watch_from_(wall_end_ - budgets.wall_clock + kSleepWatchAfter) {}

RequestDeadline::Overrun RequestDeadline::Check() {
  if (overrun_ != Overrun::kNone) return overrun_;
  const Clock::time_point now = Clock::now();
  if (now >= sleep_watch_from_) {
    if (!sleep_) sleep_.emplace(pid_, cpu_clock_);
    asleep_ = sleep_->Asleep().value_or(std::chrono::nanoseconds(0));
  }
  if (now >= wall_end_) {
    overrun_ = Overrun::kWallClock;
  } else if (Read(cpu_clock_) - cpu_start_ >= budgets_.processor_time) {
    overrun_ = Overrun::kProcessorTime;
  } else if (asleep_ >= budgets_.asleep) {
    overrun_ = Overrun::kAsleep;
  }
  return overrun_;
}

}  // namespace svg
