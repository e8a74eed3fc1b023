#pragma once
// What the running kernel offers of the worker's sandbox, asked of the kernel
// directly. Tests that expect every layer accept exactly what it lacks: on
// Debian 12's own kernel (6.1, Landlock ABI 2) Landlock's network rules and
// scopes.

#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "wire/sandbox_layers.h"

namespace kernel_offers {

// The Landlock ABI version, 0 for none.
inline int LandlockAbi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

// The Landlock layers that a kernel with `abi` lacks: network rules came with
// ABI 4 (Linux 6.7), scopes with ABI 6 (6.12).
inline uint32_t LandlockLayersLackingAt(int abi) {
  namespace layers = svg::sandbox;
  if (abi < 1) return layers::kLandlockFilesystem | layers::kLandlockNetwork | layers::kLandlockScopes;
  uint32_t missing = 0;
  if (abi < 4) missing |= layers::kLandlockNetwork;
  if (abi < 6) missing |= layers::kLandlockScopes;
  return missing;
}

// Whether the kernel has PR_SET_MDWE (Linux 6.3), which refuses memory that
// gains execution.
inline bool HasMemoryDenyWriteExecute() {
  constexpr int kGetMdwe = 66;  // PR_GET_MDWE, newer than the system headers
  return ::prctl(kGetMdwe, 0, 0, 0, 0) >= 0;
}

// The layers the worker cannot have on this kernel, whoever runs it.
inline uint32_t LayersTheKernelLacks() {
  uint32_t missing = LandlockLayersLackingAt(LandlockAbi());
  if (!HasMemoryDenyWriteExecute()) missing |= svg::sandbox::kMemoryDenyWriteExecute;
  return missing;
}

}  // namespace kernel_offers
