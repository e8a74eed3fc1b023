#include "worker/sandbox.h"

#include "worker/landlock_rules.h"
#include "worker/privileges.h"
#include "worker/readable_paths.h"
#include "worker/resource_limits.h"
#include "worker/syscall_allowlist.h"
#include "worker/warm_up.h"
#include "worker/write_xor_execute.h"

namespace svg::sandbox {

uint32_t EnterSandbox() {
  uint32_t missing = 0;
  if (!ApplyResourceLimits()) missing |= kResourceLimits;
  // no_new_privs, capabilities and a Landlock domain belong to a thread and
  // to the threads it starts afterwards: they are in place before the
  // warm-up starts pango's and librsvg's threads. The warm-up then reads
  // under Landlock what later renders will.
  if (!ForbidNewPrivileges()) missing |= kNoNewPrivileges;
  if (!DropCapabilities()) missing |= kCapabilities;
  missing |= RestrictToReading(ReadablePaths());
  WarmUpRenderer();
  // Whatever loads lazily is loaded now: from here on no page becomes
  // executable, with or without the filter below.
  RefuseExecutableMemoryGain();
  // The filter comes last, so that the warm-up may still set up what no
  // later render does; it reaches the threads that the warm-up started.
  if (!LoadSyscallAllowlist()) missing |= kSeccomp;
  return missing;
}

}  // namespace svg::sandbox
