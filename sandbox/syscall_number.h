#pragma once
// The number of a system call on the architecture being built for, for
// libseccomp rules. libseccomp gives a call that the architecture lacks
// (access, poll or alarm on arm64) a negative placeholder, which
// seccomp_rule_add accepts and turns into no rule at all: such a name stops
// the build here instead of allowing nothing.

#include <seccomp.h>

namespace svg::sandbox {

template <int kNumber>
constexpr int Numbered() {
  static_assert(kNumber >= 0, "this architecture has no such system call");
  return kNumber;
}

}  // namespace svg::sandbox

#define SYSCALL(name) ::svg::sandbox::Numbered<SCMP_SYS(name)>()
