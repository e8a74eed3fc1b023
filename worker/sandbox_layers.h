#pragma once
// The layers of the worker's confinement, as bits that travel in its answers:
// a worker reports the ones the kernel did not let it apply.

#include <cstdint>
#include <string>

namespace svg::sandbox {

inline constexpr uint32_t kNoNewPrivileges = 1u << 0;
inline constexpr uint32_t kCapabilities = 1u << 1;
inline constexpr uint32_t kResourceLimits = 1u << 2;
inline constexpr uint32_t kLandlockFilesystem = 1u << 3;
inline constexpr uint32_t kLandlockNetwork = 1u << 4;
inline constexpr uint32_t kLandlockScopes = 1u << 5;
inline constexpr uint32_t kSeccomp = 1u << 6;

// "Landlock file rules, seccomp filter" for the given bits.
inline std::string DescribeLayers(uint32_t layers) {
  static constexpr struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {
      {kNoNewPrivileges, "no_new_privs"},
      {kCapabilities, "dropped capabilities"},
      {kResourceLimits, "resource limits"},
      {kLandlockFilesystem, "Landlock file rules"},
      {kLandlockNetwork, "Landlock network rules"},
      {kLandlockScopes, "Landlock signal and socket scoping"},
      {kSeccomp, "seccomp filter"},
  };
  std::string text;
  for (const auto& entry : kNames) {
    if ((layers & entry.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += entry.name;
  }
  return text;
}

}  // namespace svg::sandbox
