#pragma once
// Resolves a path that a worker asked for, one component at a time from the
// host's root, so that what is opened is what was judged. Symbolic links are
// read and followed by hand: once the walk is inside an allowed folder, a
// link or a ".." may only lead to a place the allowlist holds (fontconfig's
// conf.d links into conf.avail do); nothing on /proc is walked at all, so no
// magic link such as /proc/self/fd/N is ever followed.

#include <sys/stat.h>

#include <string>

#include "sandbox/broker/allowlist.h"
#include "wire/unique_fd.h"

namespace svg::broker {

struct Resolved {
  UniqueFd object;  // O_PATH, the final component itself
  UniqueFd parent;  // O_PATH, the directory that holds it, when walked by hand
  std::string leaf;       // its name in `parent`
  std::string canonical;  // where it really is
  struct stat status {};  // of `object`
};

// Resolves `path` (relative ones against "/"), following a link in its last
// component only if `follow_last`. Answers 0, or the errno for the worker:
// EACCES for anything outside the allowlist or a walk that would leave it,
// ENAMETOOLONG, ELOOP, or the system's own (ENOENT) inside it.
int ResolveWithin(const Allowlist& allowlist, const std::string& path, bool follow_last,
                  Resolved* resolved);

// For a look at a path (stat, access, readlink), which reads no file: the
// kernel resolves it (no magic link), and where it landed, as the kernel
// has it, must be held. Answers 0, EACCES for anywhere else, or the
// system's errno (ENOENT).
int ResolveLook(const Allowlist& allowlist, const std::string& path, bool follow_last,
                Resolved* resolved);

// Opens what `resolved` names for reading, as a regular file or a directory
// only (never a device or a FIFO, which could block the broker). `flags` are
// the worker's, already judged read-only. Answers the descriptor or -errno.
int OpenResolved(const Resolved& resolved, int flags);

}  // namespace svg::broker
