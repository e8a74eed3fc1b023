#include "worker_environment.h"

#include <cstring>

namespace svg {
namespace {

// fontconfig's own settings; the XDG folders where it looks for fonts,
// settings and caches; HOME for per-user fonts; the locale for text.
constexpr const char* kAllowedNames[] = {
    "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "XDG_DATA_HOME",
    "XDG_DATA_DIRS",   "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",    "XDG_CACHE_HOME",
    "HOME",            "LANG",            "LANGUAGE"};
constexpr const char kLocalePrefix[] = "LC_";  // LC_CTYPE, LC_MESSAGES, ...

bool Allowed(const std::string& name) {
  if (name.compare(0, sizeof(kLocalePrefix) - 1, kLocalePrefix) == 0) return true;
  for (const char* allowed : kAllowedNames) {
    if (name == allowed) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> WorkerEnvironment(char* const* environment) {
  std::vector<std::string> kept;
  for (char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals != nullptr && Allowed(std::string(*entry, static_cast<size_t>(equals - *entry)))) {
      kept.emplace_back(*entry);
    }
  }
  // The host's own tunables are not the worker's: it gets the one that puts
  // the allocator's blocks on huge pages where the kernel has them (see
  // worker/heap_policy.h). glibc before 2.35 ignores it.
  kept.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
  return kept;
}

}  // namespace svg
