#pragma once
// A clock's reading as a duration: a process's processor-time clock (its
// own, or a worker's from clock_getcpuclockid), or any other. Shared by the
// worker and the add-on.

#include <time.h>

#include <chrono>
#include <optional>

namespace svg {

// Nothing when the clock cannot be read (a worker that is gone).
inline std::optional<std::chrono::nanoseconds> ClockReading(clockid_t clock) noexcept {
  timespec now{};
  if (::clock_gettime(clock, &now) != 0) return std::nullopt;
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace svg
