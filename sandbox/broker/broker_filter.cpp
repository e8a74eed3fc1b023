#include "sandbox/broker/broker_filter.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

namespace svg::broker {
namespace {

#if defined(__x86_64__)
constexpr uint32_t kNativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kNativeArch = AUDIT_ARCH_AARCH64;
#else
#error "the broker's filter knows x86-64 and arm64"
#endif

// Written out rather than through libseccomp, which keeps a copy of the
// listener that the worker must not hold: with it, the worker could answer
// its own calls and let them through.
class Program {
 public:
  void Load(uint32_t offset) { Add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void Return(uint32_t action) { Add(BPF_STMT(BPF_RET | BPF_K, action)); }
  // Goes on with the next instruction when equal, skips `skip` otherwise.
  void IfEqual(uint32_t value, uint8_t skip) { Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, skip)); }
  void IfBitClear(uint32_t bit, uint8_t skip) { Add(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bit, skip, 0)); }
  void SkipIfEqual(uint32_t value, uint8_t skip) { Add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, skip, 0)); }
  sock_fprog Code() {
    return sock_fprog{static_cast<unsigned short>(code_.size()), code_.data()};
  }

 private:
  void Add(sock_filter instruction) { code_.push_back(instruction); }
  std::vector<sock_filter> code_;
};

constexpr uint32_t kNr = offsetof(seccomp_data, nr);
constexpr uint32_t kArch = offsetof(seccomp_data, arch);

constexpr uint32_t ArgumentLow(unsigned index) {
  return static_cast<uint32_t>(offsetof(seccomp_data, args) + index * sizeof(uint64_t));
}

// The system call number is loaded on entry to each test.
void NotifyCall(Program* program, int call) {
  program->IfEqual(static_cast<uint32_t>(call), 1);
  program->Return(SECCOMP_RET_USER_NOTIF);
}

// A look at a descriptor (AT_EMPTY_PATH) stays with the kernel: it names no
// path the worker could not see anyway. (Little-endian: the low word first.)
void NotifyUnlessEmptyPath(Program* program, int call, unsigned flags_index) {
  program->IfEqual(static_cast<uint32_t>(call), 4);
  program->Load(ArgumentLow(flags_index));
  program->IfBitClear(AT_EMPTY_PATH, 1);
  program->Return(SECCOMP_RET_USER_NOTIF);
  program->Return(SECCOMP_RET_ALLOW);
}

Program BuildProgram(bool with_looks) {
  Program program;
  // Another ABI's calls are killed by the allowlist after the warm-up;
  // until then the worker runs only its own code.
  program.Load(kArch);
  program.SkipIfEqual(kNativeArch, 1);
  program.Return(SECCOMP_RET_ALLOW);
  program.Load(kNr);
  NotifyCall(&program, SYS_openat);
  if (with_looks) {
    // A call that is not the one tested skips the test whole, with the
    // number still loaded.
    NotifyUnlessEmptyPath(&program, SYS_newfstatat, 3);
    NotifyUnlessEmptyPath(&program, SYS_statx, 2);
    for (int call : {static_cast<int>(SYS_faccessat), static_cast<int>(SYS_faccessat2),
                     static_cast<int>(SYS_readlinkat)}) {
      NotifyCall(&program, call);
    }
#ifdef SYS_access
    NotifyCall(&program, SYS_access);
    NotifyCall(&program, SYS_readlink);
#endif
  }
  program.Return(SECCOMP_RET_ALLOW);
  return program;
}

UniqueFd LoadFilter(bool with_looks) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return UniqueFd();
  Program program = BuildProgram(with_looks);
  sock_fprog code = program.Code();
  return UniqueFd(static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                             SECCOMP_FILTER_FLAG_NEW_LISTENER, &code)));
}

}  // namespace
EarlyDescriptors OpenEarlyDescriptors() {
  EarlyDescriptors early;
  early.memory.Reset(::open("/proc/self/mem", O_RDONLY | O_CLOEXEC));
  early.pidfd.Reset(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
  return early;
}

bool HandOpensToBroker(int channel, bool with_looks, EarlyDescriptors early) {
  if (!early.memory.Valid() || !early.pidfd.Valid()) return false;
  WorkerDescriptors descriptors;
  descriptors.listener = LoadFilter(with_looks);
  if (!descriptors.listener.Valid()) return false;
  descriptors.memory = std::move(early.memory);
  descriptors.pidfd = std::move(early.pidfd);
  return SendDescriptors(channel, descriptors);
}

}  // namespace svg::broker
