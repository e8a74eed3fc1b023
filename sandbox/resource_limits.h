#pragma once
// The worker's resource limits, set before anything else of the sandbox.

#include <chrono>

namespace svg::sandbox {

// The kernel's last word on a worker's processor time, over its whole life:
// SIGXCPU at the soft limit, SIGKILL at the hard one, whatever the worker
// does. Neither can be raised again from inside. The add-on's deadline (10 s
// a request) is what ends a runaway request; a worker retires after a
// request once it has used so much that the next one could meet this limit.
inline constexpr unsigned kCpuSoftLimitSeconds = 36;
inline constexpr unsigned kCpuHardLimitSeconds = 40;
inline constexpr std::chrono::seconds kRetireAfterCpu{24};

// The threads a worker may have, counted by the kernel within the worker's
// own user namespace: librsvg's filter pool and Pango's take a few per
// processor, the worker itself two.
unsigned ThreadBound();

// No core files; the address space capped (soft and hard) at the worker's
// limit; files written capped at a size with SIGXFSZ ignored, so that a
// write beyond it fails instead of killing; descriptors raised as far as the
// hard limit allows towards what fontconfig needs; processor time capped as
// above. False if any could not be set.
bool ApplyResourceLimits();

// Caps the number of threads at ThreadBound(). Only for a worker in a user
// namespace of its own, on Linux 5.14 or later: elsewhere the kernel would
// count every process of the user, the host's included. False where not set.
bool BoundThreads();

}  // namespace svg::sandbox
