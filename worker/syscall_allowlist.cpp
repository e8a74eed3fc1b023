#include "worker/syscall_allowlist.h"

#include <linux/sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace svg::sandbox {
namespace {

struct AllowedCall {
  int number;
  const char* needed_by;
};

// Allowed whatever their arguments. Found with scripts/sandbox-survey over
// the resvg corpus at two sizes and the hostile documents; "requests" is the
// worker's own request handling.
constexpr AllowedCall kAllowed[] = {
    // Memory.
    {SCMP_SYS(brk), "malloc; trimming the heap between requests"},
    {SCMP_SYS(mmap), "malloc, received canvases and memfds, dlopen, thread stacks"},
    {SCMP_SYS(munmap), "the same"},
    {SCMP_SYS(mremap), "realloc of large blocks"},
    {SCMP_SYS(mprotect), "malloc arenas, thread stacks, dlopen"},
    {SCMP_SYS(madvise), "malloc, a thread's exit, trimming between requests"},
    // Threads: pango's start-up and layout threads, librsvg's filter pool.
    {SCMP_SYS(futex), "every lock and wait"},
    {SCMP_SYS(set_robust_list), "a new thread (glibc)"},
    {SCMP_SYS(rseq), "a new thread (glibc)"},
    {SCMP_SYS(sched_yield), "the filter pool (rayon) while it waits for work"},
    {SCMP_SYS(sched_getaffinity), "the filter pool, sizing itself"},
    {SCMP_SYS(gettid), "abort() and raise()"},
    {SCMP_SYS(getpid), "abort() and raise()"},
    {SCMP_SYS(exit), "a thread ends"},
    {SCMP_SYS(exit_group), "the worker ends"},
    // Signals: abort(), the memory guard's handlers, the request deadline.
    {SCMP_SYS(rt_sigaction), "the memory guard, abort()"},
    {SCMP_SYS(rt_sigprocmask), "thread start and exit, abort()"},
    {SCMP_SYS(rt_sigreturn), "the end of a signal handler"},
    {SCMP_SYS(restart_syscall), "a wait interrupted by a handled signal"},
    {SCMP_SYS(alarm), "requests: the worker's own wall-clock deadline"},
    {SCMP_SYS(setitimer), "requests: the same, as an interval timer"},
    {SCMP_SYS(timer_settime), "requests: the worker's own processor-time deadline"},
    {SCMP_SYS(timer_delete), "the same timer, as the worker ends"},
    // Files, opened only where Landlock lets them.
    {SCMP_SYS(openat), "fonts, fontconfig's caches, dlopen, the MIME database"},
    {SCMP_SYS(close), "the same, and received descriptors"},
    {SCMP_SYS(read), "the same"},
    {SCMP_SYS(pread64), "requests: reading back standard error"},
    {SCMP_SYS(write), "standard error: GLib's log, Rust's panic messages"},
    {SCMP_SYS(lseek), "fontconfig, gdk-pixbuf's loader cache"},
    {SCMP_SYS(fstat), "requests, dlopen"},
    {SCMP_SYS(newfstatat), "fontconfig, dlopen, GIO's MIME database"},
    {SCMP_SYS(statx), "Rust's std, probing for it"},
    {SCMP_SYS(fstatfs), "fontconfig, on its caches and fonts"},
    {SCMP_SYS(fadvise64), "fontconfig, before mapping its caches"},
    {SCMP_SYS(access), "fontconfig, checking font files"},
    {SCMP_SYS(readlink), "fontconfig, resolving configuration links"},
    {SCMP_SYS(getdents64), "fontconfig, listing configuration directories"},
    {SCMP_SYS(fcntl), "fontconfig, close-on-exec"},
    {SCMP_SYS(ftruncate), "requests: emptying standard error"},
    {SCMP_SYS(getcwd), "Rust's panic message"},
    // The worker's socket.
    {SCMP_SYS(recvmsg), "requests: the header, with a canvas descriptor"},
    {SCMP_SYS(poll), "requests: waiting a while for the next before trimming the heap"},
    {SCMP_SYS(recvfrom), "requests: the document's bytes"},
    {SCMP_SYS(sendmsg), "requests: the response"},
    {SCMP_SYS(sendto), "requests: the response"},
    {SCMP_SYS(getpeername), "GLib, asking whether standard error is the journal"},
    // Odds and ends.
    {SCMP_SYS(getrandom), "GLib's and Rust's hash tables"},
    {SCMP_SYS(clock_gettime), "time stamps, should the vDSO not answer"},
    {SCMP_SYS(gettimeofday), "the same"},
};

// Clone flags that create namespaces: not even a thread may carry them.
constexpr scmp_datum_t kNamespaceFlags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                         CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterRelease>;

// libseccomp's SCMP_A0 and friends are C compound literals.
scmp_arg_cmp ArgumentIs(unsigned int index, scmp_datum_t value) {
  return {index, SCMP_CMP_EQ, value, 0};
}

scmp_arg_cmp ArgumentMasked(unsigned int index, scmp_datum_t mask, scmp_datum_t value) {
  return {index, SCMP_CMP_MASKED_EQ, mask, value};
}

bool AllowIf(scmp_filter_ctx filter, int call, scmp_arg_cmp condition) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0;
}

// Allowed with these arguments only.
bool AddConditionalRules(scmp_filter_ctx filter) {
  const auto self = static_cast<scmp_datum_t>(::getpid());
  // Threads (pango, the filter pool), not processes.
  return AllowIf(filter, SCMP_SYS(clone),
                 ArgumentMasked(0, CLONE_THREAD | kNamespaceFlags, CLONE_THREAD)) &&
         // glibc tries clone3 first; its flags sit in memory that a filter
         // cannot read, and ENOSYS sends glibc to clone.
         seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
         // abort() and raise() signal a thread of the worker itself.
         AllowIf(filter, SCMP_SYS(tgkill), ArgumentIs(0, self)) &&
         // Thread names (pango, the filter pool); no other prctl, least of
         // all one that makes the worker dumpable again.
         AllowIf(filter, SCMP_SYS(prctl), ArgumentIs(0, PR_SET_NAME)) &&
         // isatty() on standard error, for GLib's colours.
         AllowIf(filter, SCMP_SYS(ioctl), ArgumentIs(1, TCGETS));
}

}  // namespace

bool LoadSyscallAllowlist() {
  FilterPtr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!filter) return false;
  // Threads started before (the warm-up's) get the filter too.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0) return false;
  for (const AllowedCall& call : kAllowed) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call.number, 0) != 0) return false;
  }
  return AddConditionalRules(filter.get()) && seccomp_load(filter.get()) == 0;
}

}  // namespace svg::sandbox
