#include "worker/syscall_allowlist.h"

#include <linux/sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace svg::sandbox {
namespace {

// Allowed whatever their arguments. Found with scripts/sandbox-survey over
// the resvg corpus at two sizes and the hostile documents; "request" is the
// worker's own request handling.
constexpr int kAllowed[] = {
    // Memory.
    SCMP_SYS(brk),       // glibc malloc; trimming the heap between requests
    SCMP_SYS(mmap),      // malloc, received canvases and memfds, dlopen
    SCMP_SYS(munmap),    // the same
    SCMP_SYS(mremap),    // glibc realloc of large blocks
    SCMP_SYS(mprotect),  // malloc arenas, thread stacks, dlopen
    SCMP_SYS(madvise),   // malloc, glibc thread exit, trimming between requests
    // Threads: pango's start-up and per-layout threads, librsvg's filter pool.
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_yield),        // the filter pool (rayon) while it waits
    SCMP_SYS(sched_getaffinity),  // the filter pool, sizing itself
    SCMP_SYS(gettid),
    SCMP_SYS(getpid),
    SCMP_SYS(exit),        // a thread ends
    SCMP_SYS(exit_group),  // the worker ends
    // Signals to itself: abort(), the request deadline.
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(restart_syscall),  // a wait interrupted by a handled signal
    SCMP_SYS(alarm),            // request: the worker's own deadline
    SCMP_SYS(setitimer),        // the same, should it move to an interval timer
    // Files, within what Landlock lets it open: fonts, fontconfig, dlopen,
    // the MIME database; its socket, canvases and standard error.
    SCMP_SYS(openat),
    SCMP_SYS(close),
    SCMP_SYS(read),
    SCMP_SYS(pread64),  // request: reading back standard error
    SCMP_SYS(write),    // standard error: GLib's log, Rust panic messages
    SCMP_SYS(lseek),
    SCMP_SYS(fstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(statx),       // Rust's std, probing for statx
    SCMP_SYS(fstatfs),     // fontconfig, on its cache and font files
    SCMP_SYS(fadvise64),   // fontconfig, before mapping its caches
    SCMP_SYS(access),      // fontconfig
    SCMP_SYS(readlink),    // fontconfig, resolving configuration links
    SCMP_SYS(getdents64),  // fontconfig, listing configuration directories
    SCMP_SYS(fcntl),       // close-on-exec for fontconfig's files
    SCMP_SYS(ftruncate),   // request: emptying standard error
    SCMP_SYS(getcwd),      // Rust's panic message
    // The worker's socket.
    SCMP_SYS(recvmsg),  // request header, with a canvas descriptor
    SCMP_SYS(recvfrom),  // the document's bytes
    SCMP_SYS(sendmsg),
    SCMP_SYS(sendto),  // the response
    SCMP_SYS(getpeername),  // GLib asks whether standard error is the journal
    // Odds and ends.
    SCMP_SYS(getrandom),  // GLib's and Rust's hash tables
    SCMP_SYS(clock_gettime),  // normally answered in the vDSO
    SCMP_SYS(gettimeofday),   // the same
};

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterRelease>;

// Clone flags that create namespaces: not even a thread may carry them.
constexpr scmp_datum_t kNamespaceFlags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                         CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID |
                                         CLONE_NEWNET;

// Allowed with these arguments only.
bool AddConditionalRules(scmp_filter_ctx filter) {
  const auto self = static_cast<scmp_datum_t>(::getpid());
  const uint32_t allow = SCMP_ACT_ALLOW;
  return
      // Threads, not processes.
      seccomp_rule_add(filter, allow, SCMP_SYS(clone), 1,
                       SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | kNamespaceFlags,
                               CLONE_THREAD)) == 0 &&
      // glibc tries clone3 first; its flags sit in memory that a filter cannot
      // read, and ENOSYS sends glibc to clone.
      seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0 &&
      // abort() and raise() signal a thread of the worker itself.
      seccomp_rule_add(filter, allow, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0 &&
      // Thread names (pango, the filter pool); no other prctl, least of all
      // one that makes the worker dumpable again.
      seccomp_rule_add(filter, allow, SCMP_SYS(prctl), 1, SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)) ==
          0 &&
      // isatty() on standard error, for GLib's colours.
      seccomp_rule_add(filter, allow, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, TCGETS)) == 0;
}

}  // namespace

bool LoadSyscallAllowlist() {
  FilterPtr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!filter) return false;
  // Threads started before (the warm-up's) get the filter too.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0) return false;
  for (int call : kAllowed) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call, 0) != 0) return false;
  }
  return AddConditionalRules(filter.get()) && seccomp_load(filter.get()) == 0;
}

}  // namespace svg::sandbox
