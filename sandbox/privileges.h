#pragma once
// The privileges the worker gives up. Both belong to the calling thread and
// pass to the threads it starts afterwards, so they are applied while the
// worker has its one thread.

namespace svg::sandbox {

// Sets no_new_privs (nothing executed could gain privileges, and Landlock and
// seccomp may be applied without them) and makes the process not dumpable
// (no core file, no ptrace attach, /proc entries owned by root).
bool ForbidNewPrivileges();

// Empties the effective, permitted and inheritable sets and the ambient set,
// and the bounding set where CAP_SETPCAP allows it. False if any capability
// that could be dropped is left.
bool DropCapabilities();

// In the worker's own user namespace, where it holds every capability until
// it drops them: lets no user namespace be made inside it
// (user.max_user_namespaces 0), so that even without the system call filter
// no nested one could give it capabilities again. Needs /proc, so it comes
// before the private root. False if the bound could not be set.
bool ForbidNestedUserNamespaces();

}  // namespace svg::sandbox
