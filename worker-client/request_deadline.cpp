#include "request_deadline.h"

namespace svg {
namespace {

std::chrono::nanoseconds Read(clockid_t clock) {
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

RequestDeadline::RequestDeadline(clockid_t worker_cpu_clock, std::chrono::milliseconds cpu_budget,
                                 std::chrono::milliseconds wall_budget)
    : cpu_clock_(worker_cpu_clock),
      cpu_start_(Read(worker_cpu_clock)),
      cpu_budget_(cpu_budget),
      wall_end_(Clock::now() + wall_budget) {}

RequestDeadline::Overrun RequestDeadline::Check() {
  if (overrun_ != Overrun::kNone) return overrun_;
  if (Clock::now() >= wall_end_) {
    overrun_ = Overrun::kWallClock;
  } else if (Read(cpu_clock_) - cpu_start_ >= cpu_budget_) {
    overrun_ = Overrun::kProcessorTime;
  }
  return overrun_;
}

}  // namespace svg
