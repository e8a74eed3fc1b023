#include "sandbox/landlock_rules.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "wire/sandbox_layers.h"
#include "wire/unique_fd.h"

namespace svg::sandbox {
namespace {

// The system headers may predate the running kernel's Landlock: the newer
// rights and the full ruleset attribute are spelled out here. A kernel that
// knows less takes the shorter ruleset as long as the fields it does not
// know are zero.
constexpr uint64_t kAccessFsTruncate = 1ULL << 14;        // ABI 3
constexpr uint64_t kAccessFsIoctlDev = 1ULL << 15;        // ABI 5
constexpr uint64_t kAccessNetBindTcp = 1ULL << 0;         // ABI 4
constexpr uint64_t kAccessNetConnectTcp = 1ULL << 1;      // ABI 4
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

constexpr uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr uint64_t kReadDirectory = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

constexpr uint32_t kAllLandlockLayers = kLandlockFilesystem | kLandlockNetwork | kLandlockScopes;

int LandlockAbi() {
  return static_cast<int>(
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
}

RulesetAttr EverythingKnownTo(int abi) {
  RulesetAttr attr{};
  // ABI 1 knows execute up to making symbolic links, bits 0 to 12.
  attr.handled_access_fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
  if (abi >= 2) attr.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) attr.handled_access_fs |= kAccessFsTruncate;
  if (abi >= 5) attr.handled_access_fs |= kAccessFsIoctlDev;
  if (abi >= 4) attr.handled_access_net = kAccessNetBindTcp | kAccessNetConnectTcp;
  if (abi >= 6) attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
  return attr;
}

// Grants reading `path`: its contents if a file, everything beneath if a
// directory. A path that cannot be opened is left out.
void AllowReading(int ruleset, const std::string& path) {
  UniqueFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
  struct stat status {};
  if (!target.Valid() || ::fstat(target.Get(), &status) != 0) return;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = S_ISDIR(status.st_mode) ? kReadDirectory : kReadFile;
  rule.parent_fd = target.Get();
  ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

}  // namespace

uint32_t RestrictToReading(const std::vector<std::string>& readable_paths) {
  const int abi = LandlockAbi();
  if (abi < 1) return kAllLandlockLayers;
  const RulesetAttr attr = EverythingKnownTo(abi);
  UniqueFd ruleset(
      static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, sizeof(attr), 0)));
  if (!ruleset.Valid()) return kAllLandlockLayers;
  for (const std::string& path : readable_paths) AllowReading(ruleset.Get(), path);
  if (::syscall(SYS_landlock_restrict_self, ruleset.Get(), 0) != 0) return kAllLandlockLayers;
  uint32_t missing = 0;
  if (attr.handled_access_net == 0) missing |= kLandlockNetwork;
  if (attr.scoped == 0) missing |= kLandlockScopes;
  return missing;
}

}  // namespace svg::sandbox
