#pragma once
// The worker's seccomp filter: the system calls that rendering needs, some
// only with the arguments it uses (files opened read-only, writes to standard
// error only, no descriptor's signals aimed elsewhere, no executable memory),
// with everything else failing with EPERM. It holds on its own where the
// kernel has no Landlock.

namespace svg::sandbox {

// Loads the filter into every thread of the process. False if it could not
// be loaded.
bool LoadSyscallAllowlist();

}  // namespace svg::sandbox
