#include "sandbox/broker/broker_main.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sandbox/broker/allowlist.h"
#include "sandbox/broker/broker_confinement.h"
#include "sandbox/broker/broker_service.h"
#include "sandbox/broker/notification.h"
#include "sandbox/readable_paths.h"

namespace svg::broker {

namespace {

// Whether another user may reach every allowed path: each folder on the way
// searchable by others, the path itself readable (and searchable, for a
// folder). Then a root host's worker, which is nobody, sees them all in its
// own root, and its looks at paths need no broker.
bool ReachableByOthers(const std::string& path) {
  struct stat status {};
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (::stat(path.substr(0, slash).c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
      return false;
    }
  }
  if (::stat(path.c_str(), &status) != 0 || (status.st_mode & S_IROTH) == 0) return false;
  return !S_ISDIR(status.st_mode) || (status.st_mode & S_IXOTH) != 0;
}

bool AllReachableByOthers(const Allowlist& allowlist) {
  for (const std::string& path : allowlist.Paths()) {
    if (!ReachableByOthers(path)) return false;
  }
  return true;
}

// Its walks hold a descriptor per folder and its workers three each: what
// the host may open, not what the host happened to set for itself.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int RunBroker(int control) {
  ::prctl(PR_SET_NAME, "svg-file-broker", 0, 0, 0);
  RaiseDescriptorLimit();
  Grant grant;
  grant.readable = sandbox::ReadablePaths();
  const Allowlist allowlist(grant.readable);
  // A root host's worker is nobody: what only root may read, and what lies
  // in folders only root may enter (per-user fonts in a 0700 home, a
  // FONTCONFIG_FILE in a private folder), it sees through the broker alone;
  // each look costs a trip, so only then.
  grant.answers_looks = ::geteuid() == 0 && !AllReachableByOthers(allowlist);
  const Allowlist libraries(sandbox::LibraryDirectories());
  PrepareNotifications();
  if (!ConfineBroker()) {
    std::fputs("svg-decoder-worker: the file broker could not confine itself\n", stderr);
    return 1;
  }
  return ServeWorkers(control, allowlist, libraries, grant);
}

}  // namespace svg::broker
