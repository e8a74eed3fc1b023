#include "request_deadline.h"

#include <algorithm>

namespace svg {
namespace {

// The longest single wait before the worker's clock is read again: a worker
// that computes on several threads overruns its budget by at most this much
// wall-clock time.
constexpr std::chrono::milliseconds kCheckInterval{1'000};

std::chrono::nanoseconds Read(clockid_t clock) {
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::chrono::nanoseconds(0);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

int CeilMilliseconds(std::chrono::nanoseconds time) {
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(time).count());
}

}  // namespace

RequestDeadline::RequestDeadline(clockid_t worker_cpu_clock, std::chrono::milliseconds cpu_budget,
                                 std::chrono::milliseconds wall_budget)
    : cpu_clock_(worker_cpu_clock),
      cpu_start_(Read(worker_cpu_clock)),
      cpu_budget_(cpu_budget),
      wall_end_(Clock::now() + wall_budget) {}

std::chrono::nanoseconds RequestDeadline::CpuUsed() const { return Read(cpu_clock_) - cpu_start_; }

int RequestDeadline::NextWaitMilliseconds() {
  if (overrun_ != Overrun::kNone) return 0;
  const auto wall_left = wall_end_ - Clock::now();
  if (wall_left <= std::chrono::nanoseconds(0)) {
    overrun_ = Overrun::kWallClock;
    return 0;
  }
  if (waited_out_) {
    cpu_used_ = CpuUsed();
    waited_out_ = false;
  }
  const auto cpu_left = cpu_budget_ - cpu_used_;
  if (cpu_left <= std::chrono::nanoseconds(0)) {
    overrun_ = Overrun::kProcessorTime;
    return 0;
  }
  const auto wait = std::min<std::chrono::nanoseconds>({wall_left, cpu_left, kCheckInterval});
  return std::max(1, CeilMilliseconds(wait));
}

}  // namespace svg
