#include "sandbox/sandbox.h"

#include "sandbox/landlock_rules.h"
#include "sandbox/privileges.h"
#include "sandbox/readable_paths.h"
#include "sandbox/resource_limits.h"
#include "sandbox/syscall_allowlist.h"
#include "sandbox/write_xor_execute.h"

namespace svg::sandbox {

uint32_t EnterSandbox(void (*warm_up)()) { return EnterSandbox(warm_up, ReadablePaths()); }

uint32_t EnterSandbox(void (*warm_up)(), const std::vector<std::string>& readable) {
  uint32_t missing = 0;
  if (!ApplyResourceLimits()) missing |= kResourceLimits;
  // no_new_privs, capabilities and a Landlock domain belong to a thread and
  // to the threads it starts afterwards: they are in place before the
  // warm-up starts pango's and librsvg's threads. The warm-up then reads
  // under Landlock what later renders will.
  if (!ForbidNewPrivileges()) missing |= kNoNewPrivileges;
  if (!DropCapabilities()) missing |= kCapabilities;
  missing |= RestrictToReading(readable);
  warm_up();
  // Whatever loads lazily is loaded now: from here on no page becomes
  // executable, with or without the filter below.
  if (!RefuseExecutableMemoryGain()) missing |= kMemoryDenyWriteExecute;
  const bool library_descriptors_reserved = ReserveLibraryDescriptors();
  // The filter comes last, so that the warm-up may still set up what no
  // later render does; it reaches the threads that the warm-up started.
  if (!LoadSyscallAllowlist(library_descriptors_reserved)) missing |= kSeccomp;
  return missing;
}

}  // namespace svg::sandbox
