#pragma once
// Two small things every part that starts processes needs: a system error's
// text, and a descriptor moved above the numbers a worker's descriptors are
// placed at (protocol.h), so that placing them never closes it.

#include <fcntl.h>

#include <cstring>
#include <string>

#include "wire/protocol.h"
#include "wire/unique_fd.h"

namespace svg {

inline std::string ErrorText(int error) {
  char buffer[128];
  // GNU strerror_r: returns the text, in the buffer or a static one.
  return strerror_r(error, buffer, sizeof(buffer));
}

// dup2 onto the same number would leave close-on-exec set, and a descriptor
// among the worker's fixed ones could be overwritten by another dup2 before
// it is read: what is passed is kept above them. (A host that closed its
// standard descriptors gets low numbers from the kernel.)
inline UniqueFd AboveFixedDescriptors(UniqueFd fd) {
  if (!fd.Valid() || fd.Get() > protocol::kHighestFixedFd) return fd;
  return UniqueFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, protocol::kHighestFixedFd + 1));
}

}  // namespace svg
