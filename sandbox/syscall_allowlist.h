#pragma once
// The worker's seccomp filter: the system calls that rendering needs, some
// only with the arguments it uses (files opened read-only, writes to standard
// error only, no descriptor's signals aimed elsewhere, no code mapped from
// anything the worker could have written),
// with everything else failing with EPERM. It holds on its own where the
// kernel has no Landlock.

namespace svg::sandbox {

// Loads the filter into every thread of the process. Code may be mapped from
// the library descriptors only if `library_descriptors_reserved`
// (write_xor_execute.h), and from nothing otherwise. False if it could not
// be loaded.
bool LoadSyscallAllowlist(bool library_descriptors_reserved);

}  // namespace svg::sandbox
