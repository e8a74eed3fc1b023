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
};

inline constexpr uint32_t kAllLayers = (1u << 7) - 1;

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
