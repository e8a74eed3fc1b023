#pragma once
// Lets the worker tell "ran out of memory" from a crash. The worker runs
// under an address-space limit (resource_limits.h); when an allocation fails
// there, librsvg and GLib abort (or trap) instead of returning an error, and
// an unchecked null may fault. The allocator's failures are noted, and such a signal after one
// becomes a distinctive exit code. Part of the worker executable only: it
// replaces the process's malloc entry points.

namespace svg::renderer {

// From now on, SIGABRT, SIGTRAP, SIGSEGV or SIGBUS after a failed allocation
// ends the process with `exit_code`; without one they act as usual.
void ExitOnFatalSignalAfterAllocationFailure(int exit_code);

void ForgetAllocationFailures();
bool AllocationFailed();

}  // namespace svg::renderer
