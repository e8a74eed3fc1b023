#pragma once
// The layers of the worker's sandbox as bits, shared by the worker and the
// add-on. The worker reports the layers that it could not apply (a kernel
// without Landlock or seccomp, a limit it may not set); the add-on names them
// in its log.

#include <cstdint>
#include <string>

namespace svg::sandbox {

enum Layer : uint32_t {
  kNoNewPrivileges = 1u << 0,     // no_new_privs set, process not dumpable
  kCapabilities = 1u << 1,        // no capability left
  kResourceLimits = 1u << 2,      // core size, address space, file size, descriptors
  kLandlockFilesystem = 1u << 3,  // reads only fonts and libraries, writes nothing
  kLandlockNetwork = 1u << 4,     // no TCP bind or connect
  kLandlockScopes = 1u << 5,      // no signals or abstract sockets beyond itself
  kSeccomp = 1u << 6,             // system calls outside an allowlist fail
  kUserNamespace = 1u << 7,       // own user namespace: not root outside, own thread count
  kPidNamespace = 1u << 8,        // sees and can signal no process but itself
  kNetworkNamespace = 1u << 9,    // no network interface at all
  kIpcNamespace = 1u << 10,       // no System V or POSIX IPC object of the host
  kMountView = 1u << 11,          // a root of read-only fonts and libraries only
  kThreadBound = 1u << 12,        // the kernel bounds its threads
  kMemoryDenyWriteExecute = 1u << 13,  // PR_SET_MDWE: no page made executable after
  kNestedNamespaceBound = 1u << 14,    // no user namespace inside its own
  kFileBroker = 1u << 15,              // opens nothing itself: the host's broker opens for it
};

inline constexpr uint32_t kAllLayers = (1u << 16) - 1;

// The worker's argument that names the layers its spawner could not give it
// (the namespaces), as a decimal set of bits: "--missing-layers=384".
inline constexpr const char kMissingLayersOption[] = "--missing-layers=";

// The names of the layers in `missing`, comma-separated; empty for none.
inline std::string MissingLayerNames(uint32_t missing) {
  static constexpr struct {
    Layer layer;
    const char* name;
  } kNames[] = {
      {kNoNewPrivileges, "no_new_privs"},
      {kCapabilities, "capabilities"},
      {kResourceLimits, "resource limits"},
      {kLandlockFilesystem, "Landlock filesystem"},
      {kLandlockNetwork, "Landlock network"},
      {kLandlockScopes, "Landlock scopes"},
      {kSeccomp, "seccomp"},
      {kUserNamespace, "user namespace"},
      {kPidNamespace, "pid namespace"},
      {kNetworkNamespace, "network namespace"},
      {kIpcNamespace, "IPC namespace"},
      {kMountView, "private mount view"},
      {kThreadBound, "thread bound"},
      {kMemoryDenyWriteExecute, "MDWE"},
      {kNestedNamespaceBound, "nested namespace bound"},
      {kFileBroker, "file broker"},
  };
  std::string names;
  for (const auto& entry : kNames) {
    if ((missing & entry.layer) == 0) continue;
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

}  // namespace svg::sandbox
