#pragma once
// The memory files the add-on hands a worker (its standard error, canvases).
// The worker writes them, so none may ever run as code: they are made
// non-executable and sealed so (MFD_NOEXEC_SEAL, Linux 6.3 and later), so
// that no program written into one can be started from it, even by a worker
// without its system call filter. (Mapping one as code is what the filter
// refuses; the seal does not cover mappings.)

#include "wire/unique_fd.h"

namespace svg {

// memfd_create(name, flags) with MFD_NOEXEC_SEAL where the kernel knows it,
// and without it where the kernel refuses the flag.
UniqueFd CreateMemoryFile(const char* name, unsigned flags);

// A write-only descriptor of the same file: one the worker can write and
// truncate but not map at all. Invalid where /proc is not mounted.
UniqueFd WriteOnlyCopy(int fd);

}  // namespace svg
