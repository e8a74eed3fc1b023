#include "sandbox/privileges.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "wire/unique_fd.h"

namespace svg::sandbox {
namespace {

// Without CAP_SETPCAP the bounding set stays; with no_new_privs and no
// execve it could not give anything back anyway.
bool DropBoundingSet() {
  bool dropped = true;
  for (unsigned long capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0;
       ++capability) {
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EPERM) dropped = false;
  }
  return dropped;
}

bool ClearAmbientSet() {
  // EINVAL: a kernel without ambient capabilities, so there are none.
  return ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0 || errno == EINVAL;
}

bool ClearThreadSets() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

bool ForbidNestedUserNamespaces() {
  // The file shows the bound of the reader's own user namespace.
  UniqueFd bound(::open("/proc/sys/user/max_user_namespaces", O_WRONLY | O_CLOEXEC));
  return bound.Valid() && ::write(bound.Get(), "0\n", 2) == 2;
}

bool ForbidNewPrivileges() {
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
}

bool DropCapabilities() {
  // The bounding set first: dropping from it needs CAP_SETPCAP.
  const bool bounding = DropBoundingSet();
  const bool ambient = ClearAmbientSet();
  return ClearThreadSets() && bounding && ambient;
}

}  // namespace svg::sandbox
