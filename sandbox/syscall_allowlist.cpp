#include "sandbox/syscall_allowlist.h"

#include <linux/sched.h>
#include <seccomp.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "sandbox/syscall_number.h"
#include "wire/library_descriptors.h"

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
    {SYSCALL(brk), "malloc; trimming the heap between requests"},
    {SYSCALL(munmap), "malloc, received canvases, thread stacks"},
    {SYSCALL(mremap), "realloc of large blocks"},
    {SYSCALL(madvise), "malloc, a thread's exit, trimming between requests"},
    // Threads: pango's start-up and layout threads, librsvg's filter pool.
    {SYSCALL(futex), "every lock and wait"},
    {SYSCALL(set_robust_list), "a new thread (glibc)"},
    {SYSCALL(rseq), "a new thread (glibc)"},
    {SYSCALL(sched_yield), "the filter pool (rayon) while it waits for work"},
    {SYSCALL(sched_getaffinity), "the filter pool, sizing itself"},
    {SYSCALL(gettid), "abort() and raise()"},
    {SYSCALL(getpid), "abort() and raise()"},
    {SYSCALL(exit), "a thread ends"},
    {SYSCALL(exit_group), "the worker ends"},
    // Signals: abort(), the memory guard's handlers, the request deadline.
    {SYSCALL(rt_sigaction), "the memory guard, abort()"},
    {SYSCALL(rt_sigprocmask), "thread start and exit, abort()"},
    {SYSCALL(rt_sigreturn), "the end of a signal handler"},
    {SYSCALL(restart_syscall), "a wait interrupted by a handled signal"},
#ifdef __NR_alarm
    {SYSCALL(alarm), "requests: the worker's own wall-clock deadline"},
#endif
    // glibc's alarm() where the architecture has no alarm call (arm64).
    {SYSCALL(setitimer), "requests: the same, as an interval timer"},
    {SYSCALL(timer_settime), "requests: the worker's own processor-time deadline"},
    {SYSCALL(timer_delete), "the same timer, as the worker ends"},
    // Files, opened (read-only, see below) only where Landlock lets them.
    {SYSCALL(read), "fonts, fontconfig's caches, received descriptors"},
    {SYSCALL(pread64), "requests: reading back standard error"},
    // Moves only an offset; the one writable file is the worker's own.
    {SYSCALL(lseek), "fontconfig, gdk-pixbuf's loader cache, standard error"},
    {SYSCALL(fstat), "requests, dlopen"},
    {SYSCALL(newfstatat), "fontconfig, dlopen, GIO's MIME database"},
    {SYSCALL(statx), "Rust's std, probing for it"},
    {SYSCALL(fstatfs), "fontconfig, on its caches and fonts"},
    {SYSCALL(fadvise64), "fontconfig, before mapping its caches"},
    // The *at forms are what glibc calls on architectures without the old
    // calls (arm64), and what libraries may call anywhere.
#ifdef __NR_access
    {SYSCALL(access), "fontconfig, checking font files"},
#endif
    {SYSCALL(faccessat), "the same"},
    {SYSCALL(faccessat2), "the same, with flags"},
#ifdef __NR_readlink
    {SYSCALL(readlink), "fontconfig, resolving configuration links"},
#endif
    {SYSCALL(readlinkat), "the same"},
    {SYSCALL(getdents64), "fontconfig, listing configuration directories"},
    {SYSCALL(getcwd), "Rust's panic message"},
    // The worker's socket.
    {SYSCALL(recvmsg), "requests: the header, with a canvas descriptor"},
#ifdef __NR_poll
    {SYSCALL(poll), "requests: waiting a while for the next before trimming the heap"},
#endif
    {SYSCALL(ppoll), "the same (glibc's poll() on arm64)"},
    {SYSCALL(recvfrom), "requests: the document's bytes"},
    {SYSCALL(sendmsg), "requests: the response"},
    {SYSCALL(sendto), "requests: the response"},
    {SYSCALL(getpeername), "GLib, asking whether standard error is the journal"},
    // Odds and ends.
    {SYSCALL(getrandom), "GLib's and Rust's hash tables"},
    {SYSCALL(clock_gettime), "time stamps, should the vDSO not answer"},
    {SYSCALL(gettimeofday), "the same"},
};

// Clone flags that create namespaces: not even a thread may carry them.
constexpr scmp_datum_t kNamespaceFlags = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                         CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};
using FilterPtr = std::unique_ptr<void, FilterRelease>;

// libseccomp's SCMP_A0 and friends are C compound literals.
scmp_arg_cmp ArgumentMasked(unsigned int index, scmp_datum_t mask, scmp_datum_t value) {
  return {index, SCMP_CMP_MASKED_EQ, mask, value};
}

bool AllowIf(scmp_filter_ctx filter, int call, scmp_arg_cmp condition) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 1, condition) == 0;
}

bool AllowIfBoth(scmp_filter_ctx filter, int call, scmp_arg_cmp first, scmp_arg_cmp second) {
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 2, first, second) == 0;
}

// An int argument arrives as a 64-bit register whose upper half the kernel
// ignores; a mask on the low bits alone compares what the kernel reads.
scmp_arg_cmp NoneOf(unsigned int index, scmp_datum_t bits) {
  return ArgumentMasked(index, bits, 0);
}

scmp_arg_cmp LowWordIs(unsigned int index, uint32_t value) {
  return ArgumentMasked(index, 0xffffffffu, value);
}

// Threads (pango, the filter pool), not processes, and signals to the
// worker's own threads only (abort() and raise()).
bool AddProcessRules(scmp_filter_ctx filter) {
  const auto self = static_cast<scmp_datum_t>(::getpid());
  return AllowIf(filter, SYSCALL(clone),
                 ArgumentMasked(0, CLONE_THREAD | kNamespaceFlags, CLONE_THREAD)) &&
         // glibc tries clone3 first; its flags sit in memory that a filter
         // cannot read, and ENOSYS sends glibc to clone.
         seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SYSCALL(clone3), 0) == 0 &&
         AllowIf(filter, SYSCALL(tgkill), LowWordIs(0, static_cast<uint32_t>(self))) &&
         // Thread names (pango, the filter pool); no other prctl, least of
         // all one that makes the worker dumpable again.
         AllowIf(filter, SYSCALL(prctl), LowWordIs(0, PR_SET_NAME)) &&
         // isatty() on standard error, for GLib's colours.
         AllowIf(filter, SYSCALL(ioctl), LowWordIs(1, TCGETS)) &&
         // Requests: the calling thread follows the processor the add-on
         // names; never another task's placement.
         AllowIf(filter, SYSCALL(sched_setaffinity), LowWordIs(0, 0));
}

// Files are opened for reading only, whatever Landlock allows or whether the
// kernel has it: no write access, no creating, truncating or appending.
bool AddFileRules(scmp_filter_ctx filter) {
  // glibc's __O_TMPFILE holds O_DIRECTORY too: only the bit of its own
  // marks a temporary file, and folders still open (fontconfig lists them).
  constexpr scmp_datum_t kTemporaryFile = __O_TMPFILE & ~O_DIRECTORY;
  constexpr scmp_datum_t kWriting = O_ACCMODE | O_CREAT | O_TRUNC | O_APPEND | kTemporaryFile;
  if (!AllowIf(filter, SYSCALL(openat), NoneOf(2, kWriting))) return false;
  // The one descriptor the worker writes is its standard error, a memory
  // file of the add-on's (GLib's log, Rust's panic messages), emptied
  // between requests. Answers go out with send(), canvases are mapped.
  return AllowIf(filter, SYSCALL(write), LowWordIs(0, STDERR_FILENO)) &&
         AllowIf(filter, SYSCALL(ftruncate), LowWordIs(0, STDERR_FILENO));
}

// fcntl only with the commands that the libraries use (close-on-exec,
// status flags, duplicating); never one that points a descriptor's signals
// at another process (F_SETOWN, F_SETSIG, O_ASYNC), leases or notifies.
bool AddDescriptorRules(scmp_filter_ctx filter) {
  for (const int command : {F_GETFD, F_SETFD, F_GETFL, F_DUPFD_CLOEXEC}) {
    if (!AllowIf(filter, SYSCALL(fcntl), LowWordIs(1, static_cast<uint32_t>(command)))) {
      return false;
    }
  }
  return AllowIfBoth(filter, SYSCALL(fcntl), LowWordIs(1, F_SETFL), NoneOf(2, O_ASYNC));
}

// No memory that is writable and executable at once, and no page made
// executable (PR_SET_MDWE refuses the same where the kernel has it). Code is
// mapped only from the library descriptors (library_descriptors.h): never
// from anonymous memory, and never from a memory file the worker writes (its
// standard error, a canvas), whatever number it copies one to. Until a
// process outside the worker hands a library's descriptor in at one of
// those numbers, no code is mapped after the filter at all: a module that
// was not loaded by the warm-up does not load (gdk-pixbuf then draws no
// image of that format, glibc converts no legacy charset). Only the write
// and execute bits are compared: where libraries are marked for branch
// protection, glibc maps their code PROT_EXEC | PROT_BTI (arm64), which is
// still a file's code and nothing written.
bool AddMemoryRules(scmp_filter_ctx filter, bool library_descriptors_reserved) {
  if (!AllowIf(filter, SYSCALL(mmap), NoneOf(2, PROT_EXEC)) ||
      !AllowIf(filter, SYSCALL(mprotect), NoneOf(2, PROT_EXEC))) {
    return false;
  }
  if (!library_descriptors_reserved) return true;
  // The kernel reads the descriptor as 32 bits, and so does the test.
  const scmp_arg_cmp from_library =
      ArgumentMasked(4, kLibraryDescriptorMask, kLibraryDescriptorFirst);
  return seccomp_rule_add(filter, SCMP_ACT_ALLOW, SYSCALL(mmap), 3,
                          ArgumentMasked(2, PROT_WRITE | PROT_EXEC, PROT_EXEC),
                          NoneOf(3, MAP_ANONYMOUS), from_library) == 0;
}

// Every descriptor closes but the library descriptors: a close of one
// answers success and leaves it in place (the loader closes a library's
// descriptor once it is mapped, and fails the load should that fail), so
// that no number among them is ever free for a copy of a memory file or a
// received canvas to take. The rules must not overlap (libseccomp gives no
// order between them), so the numbers below the library descriptors are
// allowed in aligned blocks; the worker's descriptor limit ends with them
// (resource_limits.cpp). The kernel reads the descriptor as 32 bits.
bool AddCloseRules(scmp_filter_ctx filter) {
  static_assert(kLibraryDescriptorFirst + kLibraryDescriptorCount == kWorkerDescriptorLimit);
  uint32_t start = 0;
  for (uint32_t rest = kLibraryDescriptorFirst; rest != 0;) {
    const uint32_t size = 1u << (31 - __builtin_clz(rest));  // largest first: each aligned
    if (!AllowIf(filter, SYSCALL(close), ArgumentMasked(0, 0xffffffffu & ~(size - 1), start))) {
      return false;
    }
    start += size;
    rest -= size;
  }
  return seccomp_rule_add(filter, SCMP_ACT_ERRNO(0), SYSCALL(close), 1,
                          ArgumentMasked(0, kLibraryDescriptorMask, kLibraryDescriptorFirst)) == 0;
}

// Allowed with these arguments only.
bool AddConditionalRules(scmp_filter_ctx filter, bool library_descriptors_reserved) {
  return AddProcessRules(filter) && AddFileRules(filter) && AddDescriptorRules(filter) &&
         AddCloseRules(filter) && AddMemoryRules(filter, library_descriptors_reserved);
}

}  // namespace

bool LoadSyscallAllowlist(bool library_descriptors_reserved) {
  FilterPtr filter(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!filter) return false;
  // Threads started before (the warm-up's) get the filter too.
  if (seccomp_attr_set(filter.get(), SCMP_FLTATR_CTL_TSYNC, 1) != 0) return false;
  for (const AllowedCall& call : kAllowed) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ALLOW, call.number, 0) != 0) return false;
  }
  return AddConditionalRules(filter.get(), library_descriptors_reserved) &&
         seccomp_load(filter.get()) == 0;
}

}  // namespace svg::sandbox
