#pragma once
// Telling one process from another that later took its pid, and a pidfd of
// ours from one the host opened under the same number after it closed ours.

#include <sys/types.h>

#include <cstdint>

namespace svg {

// When the process `pid` started, in clock ticks since boot (field 22 of
// its stat line); 0 when /proc cannot tell. A zombie still tells.
uint64_t StartTime(pid_t pid);

// The process that `pidfd` stands for, as /proc tells it: -1 once it was
// reaped, kUntoldProcess when /proc cannot tell.
inline constexpr pid_t kUntoldProcess = -2;
pid_t PidfdProcess(int pidfd);

}  // namespace svg
