#pragma once
// The worker's seccomp filter: the system calls that rendering needs, with
// everything else failing with EPERM.

namespace svg::sandbox {

// Loads the filter into every thread of the process. False if it could not
// be loaded.
bool LoadSyscallAllowlist();

}  // namespace svg::sandbox
