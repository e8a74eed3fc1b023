#pragma once
// Lets the worker tell "ran out of memory" from a crash. The worker runs
// under an address-space limit; when an allocation fails there, librsvg and
// GLib abort (or trap) instead of returning an error, and an unchecked null
// may fault. The allocator's failures are noted, and such a signal after one
// becomes a distinctive exit code. Part of the worker executable only: it
// replaces the process's malloc entry points.

#include <cstdint>

namespace svg::renderer {

// Lowers the soft address-space limit to `bytes` (never above the hard one).
bool LimitAddressSpace(uint64_t bytes);

// From now on, SIGABRT, SIGTRAP, SIGSEGV or SIGBUS after a failed allocation
// ends the process with `exit_code`; without one they act as usual.
void ExitOnFatalSignalAfterAllocationFailure(int exit_code);

void ForgetAllocationFailures();
bool AllocationFailed();

}  // namespace svg::renderer
