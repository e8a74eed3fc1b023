#include "sandbox/broker/broker_confinement.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/seccomp.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "sandbox/syscall_number.h"

namespace svg::broker {
namespace {

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterRelease>;

constexpr int kAllowed[] = {
    // Serving: waiting, receiving channels and descriptors, granting paths.
#ifdef __NR_poll
    SYSCALL(poll),
#endif
    SYSCALL(ppoll), SYSCALL(recvmsg), SYSCALL(sendto), SYSCALL(sendmsg),
    SYSCALL(setsockopt), SYSCALL(close),
    // Walking and judging paths (opens are read-only, below).
    SYSCALL(openat2), SYSCALL(fstat), SYSCALL(newfstatat), SYSCALL(statx), SYSCALL(fstatfs),
    SYSCALL(readlinkat), SYSCALL(faccessat), SYSCALL(faccessat2),
    // The worker's memory: reading its paths, writing looks' answers.
    SYSCALL(pread64), SYSCALL(process_vm_writev),
    // Ending a worker that floods it.
    SYSCALL(pidfd_send_signal),
    // malloc, and the C library's odds and ends.
    SYSCALL(brk), SYSCALL(munmap), SYSCALL(mremap), SYSCALL(madvise), SYSCALL(futex),
    SYSCALL(clock_gettime), SYSCALL(getrandom), SYSCALL(getpid), SYSCALL(gettid),
    SYSCALL(rt_sigreturn), SYSCALL(rt_sigprocmask), SYSCALL(restart_syscall),
    SYSCALL(exit), SYSCALL(exit_group),
};

// A root host's broker keeps of its capabilities only what serving takes:
// reading what the host may read, and reaching a worker that runs as nobody
// without a user namespace (writing its looks' answers, ending it).
constexpr unsigned kKept[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_KILL, CAP_SYS_PTRACE};

bool Kept(unsigned capability) {
  for (unsigned kept : kKept) {
    if (kept == capability) return true;
  }
  return false;
}

// Without CAP_SETPCAP (an unprivileged host) there is nothing to drop.
void KeepOnlyWhatServingTakes() {
  for (unsigned capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
    if (!Kept(capability)) ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (auto& word : data) word.inheritable = 0;
  uint32_t kept[_LINUX_CAPABILITY_U32S_3] = {};
  for (unsigned capability : kKept) kept[capability / 32] |= 1u << (capability % 32);
  for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
    data[i].effective &= kept[i];
    data[i].permitted &= kept[i];
  }
  ::syscall(SYS_capset, &header, data);
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
}

bool Allow(scmp_filter_ctx filter, int call, unsigned count, const scmp_arg_cmp* conditions) {
  return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, count, conditions) == 0;
}

bool AddConditional(scmp_filter_ctx filter) {
  constexpr scmp_datum_t kWriting = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | 020000000;
  const scmp_arg_cmp read_only{2, SCMP_CMP_MASKED_EQ, kWriting, 0};
  const scmp_arg_cmp no_exec{2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0};
  const scmp_arg_cmp fcntl_ops[] = {{1, SCMP_CMP_EQ, F_GETFL, 0}, {1, SCMP_CMP_EQ, F_SETFL, 0},
                                    {1, SCMP_CMP_EQ, F_DUPFD_CLOEXEC, 0}};
  bool added = Allow(filter, SYSCALL(openat), 1, &read_only) &&
               Allow(filter, SYSCALL(mmap), 1, &no_exec);
  for (const scmp_arg_cmp& op : fcntl_ops) added = added && Allow(filter, SYSCALL(fcntl), 1, &op);
  // The notification calls only.
  for (unsigned long request : {SECCOMP_IOCTL_NOTIF_RECV, SECCOMP_IOCTL_NOTIF_SEND,
                                SECCOMP_IOCTL_NOTIF_ID_VALID, SECCOMP_IOCTL_NOTIF_ADDFD}) {
    const scmp_arg_cmp is{1, SCMP_CMP_EQ, request, 0};
    added = added && Allow(filter, SYSCALL(ioctl), 1, &is);
  }
  return added;
}

}  // namespace

bool ConfineBroker() {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    return false;
  }
  KeepOnlyWhatServingTakes();
  FilterPtr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!filter) return false;
  for (int call : kAllowed) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0) return false;
  }
  return AddConditional(filter.get()) && seccomp_load(filter.get()) == 0;
}

}  // namespace svg::broker
