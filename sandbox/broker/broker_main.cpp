#include "sandbox/broker/broker_main.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "sandbox/broker/allowlist.h"
#include "sandbox/broker/broker_confinement.h"
#include "sandbox/broker/broker_service.h"
#include "sandbox/broker/notification.h"
#include "sandbox/readable_paths.h"

namespace svg::broker {

namespace {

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
  // A root host's worker is nobody: what only root may read, and what lies
  // in folders only root may enter, it sees through the broker alone.
  grant.answers_looks = ::geteuid() == 0;
  const Allowlist allowlist(grant.readable);
  const Allowlist libraries(sandbox::LibraryDirectories());
  PrepareNotifications();
  if (!ConfineBroker()) {
    std::fputs("svg-decoder-worker: the file broker could not confine itself\n", stderr);
    return 1;
  }
  return ServeWorkers(control, allowlist, libraries, grant);
}

}  // namespace svg::broker
