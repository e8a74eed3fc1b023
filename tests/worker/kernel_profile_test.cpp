// The worker's sandbox on the kernels that hosts run, simulated on this one.
// The test forks a host; the host puts itself under a seccomp filter that
// takes away what an older or locked-down kernel lacks (the Landlock calls
// answer ENOSYS or an older ABI version, seccomp() fails), starts its file
// broker as the add-on does (which inherits that filter too) and forks a
// worker, which inherits the filter, hands its opens to the broker, enters
// the sandbox with the worker's own code and attacks its host. The worker is
// forked, not spawned: it has none of the namespaces and no root of its own,
// so what it must not read, the broker alone refuses. The host reports what
// got through; each attack must fail in every profile, except where the
// table says why no layer of the worker can stop it there. A profile takes away only: it runs where the
// running kernel has at least what it keeps, and the running kernel's own
// case runs everywhere.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <netinet/in.h>
#include <poll.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kernel_offers.h"
#include "sandbox/broker/broker_filter.h"
#include "sandbox/broker/handoff.h"
#include "sandbox/readable_paths.h"
#include "sandbox/sandbox.h"
#include "wire/library_descriptors.h"
#include "wire/unique_fd.h"
#include "worker-client/memory_file.h"
#include "worker-launch/broker_process.h"
#include "worker-launch/worker_location.h"
#include "worker/rsvg_document.h"
#include "worker/warm_up.h"

namespace {

using svg::UniqueFd;
namespace layers = svg::sandbox;

// ---------------------------------------------------------------------------
// Kernel profiles.

constexpr int kRunningLandlock = -1;  // whatever this kernel offers

struct KernelProfile {
  const char* name;
  int landlock_abi;      // kRunningLandlock, 0 (none) or the version the query answers
  bool seccomp;          // whether seccomp() can load a filter
  bool mdwe;             // whether PR_SET_MDWE exists (Linux 6.3)
  bool user_namespaces;  // whether CLONE_NEWUSER is allowed
};

// Debian 12's 6.1 has Landlock ABI 2 and no MDWE; 6.10 has ABI 5; containers
// and appliance images may forbid Landlock, seccomp or both, and the default
// seccomp profile of the common container engines refuses new user
// namespaces (EPERM for clone and unshare, ENOSYS for clone3, whose flags it
// cannot read).
constexpr KernelProfile kProfiles[] = {
    {"RunningKernel", kRunningLandlock, true, true, true},
    {"LandlockAbi5", 5, true, true, true},
    {"LandlockAbi2", 2, true, false, true},
    {"NoLandlock", 0, true, true, true},
    {"NoSeccomp", kRunningLandlock, false, true, true},
    {"NoLandlockNoSeccomp", 0, false, false, true},
    {"NoUserNamespace", kRunningLandlock, true, true, false},
    {"NoUserNamespaceNoLandlock", 0, true, true, false},
};

enum class HostUser { kUnprivileged, kRoot };

// The kernel that `profile` makes of the running one: its Landlock version
// and MDWE where the profile leaves them. False if the profile simulates a
// newer Landlock than the running kernel has, which no filter can add.
bool OnThisKernel(const KernelProfile& profile, KernelProfile* kernel) {
  const int running_abi = kernel_offers::LandlockAbi();
  *kernel = profile;
  if (profile.landlock_abi == kRunningLandlock) kernel->landlock_abi = running_abi;
  kernel->mdwe = profile.mdwe && kernel_offers::HasMemoryDenyWriteExecute();
  return kernel->landlock_abi <= running_abi;
}

// The layers the worker should name as missing on `kernel` (OnThisKernel's).
// Without seccomp there is no broker: neither it nor the worker can load a
// filter.
uint32_t ExpectedMissing(const KernelProfile& kernel) {
  uint32_t missing = kernel_offers::LandlockLayersLackingAt(kernel.landlock_abi);
  if (!kernel.seccomp) missing |= layers::kSeccomp | layers::kFileBroker;
  if (!kernel.mdwe) missing |= layers::kMemoryDenyWriteExecute;
  return missing;
}

struct FilterRelease {
  void operator()(void* filter) const { seccomp_release(filter); }
};

// The Landlock version the simulated kernel answers: the query traps, and
// the handler (which the worker inherits with the fork) puts the answer
// where the call's result goes. A trap, not a notification: a process's
// filters may hold only one listener, and the worker's is the broker's. The
// broker, a program of its own, keeps no handler; it never asks.
volatile sig_atomic_t g_simulated_landlock_abi = 0;

void AnswerVersionQuery(int, siginfo_t*, void* context) {
  auto* registers = &static_cast<ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
  registers->gregs[REG_RAX] = g_simulated_landlock_abi;
#elif defined(__aarch64__)
  registers->regs[0] = static_cast<uint64_t>(g_simulated_landlock_abi);
#endif
}

bool AnswerVersionQueriesWith(int abi) {
  g_simulated_landlock_abi = abi;
  struct sigaction on_query{};
  on_query.sa_sigaction = AnswerVersionQuery;
  on_query.sa_flags = SA_SIGINFO;
  sigemptyset(&on_query.sa_mask);
  return ::sigaction(SIGSYS, &on_query, nullptr) == 0;
}

// Loads the profile's filter into the host. False if it could not.
bool SimulateKernel(const KernelProfile& profile) {
  std::unique_ptr<void, FilterRelease> filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) return false;
  void* f = filter.get();
  if (profile.landlock_abi == 0) {
    for (const int call : {SCMP_SYS(landlock_create_ruleset), SCMP_SYS(landlock_add_rule),
                           SCMP_SYS(landlock_restrict_self)}) {
      seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), call, 0);
    }
  } else if (profile.landlock_abi > 0) {
    // Only the version query carries this flag; rulesets themselves reach
    // the kernel, which accepts every older right.
    if (!AnswerVersionQueriesWith(profile.landlock_abi)) return false;
    seccomp_rule_add(f, SCMP_ACT_TRAP, SCMP_SYS(landlock_create_ruleset), 1,
                     scmp_arg_cmp{2, SCMP_CMP_MASKED_EQ, 0xffffffffu,
                                  LANDLOCK_CREATE_RULESET_VERSION});
  }
  if (!profile.seccomp) {
    seccomp_rule_add(f, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(seccomp), 0);
    seccomp_rule_add(f, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                     scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, 0xffffffffu, PR_SET_SECCOMP});
  }
  if (!profile.mdwe) {
    seccomp_rule_add(f, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                     scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, 0xffffffffu, 65 /* PR_SET_MDWE */});
  }
  if (!profile.user_namespaces) {
    for (const int call : {SCMP_SYS(clone), SCMP_SYS(unshare)}) {
      seccomp_rule_add(f, SCMP_ACT_ERRNO(EPERM), call, 1,
                       scmp_arg_cmp{0, SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER});
    }
    seccomp_rule_add(f, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
  }
  return seccomp_load(f) == 0;
}

// ---------------------------------------------------------------------------
// What the worker attacks.

struct Targets {
  pid_t host;
  std::string home;          // the host's $HOME, with a private file and .ssh
  std::string temporary;     // a directory in /tmp with a file of the host's
  in_port_t tcp_port;        // a loopback listener of the host, network order
  std::string abstract_name; // an abstract unix listener of the host
  int host_socket;           // the worker's socket to its host
  int broker_channel;        // the worker's channel to the host's file broker
  int error_output;          // its standard error as the add-on hands it over
  int canvas;                // a canvas as the add-on hands one over
};

char g_host_secret[32] = "the host's secret";  // at the same address in the worker

int Errno(bool succeeded) { return succeeded ? 0 : errno; }

int ReadFile(const std::string& path) {
  UniqueFd fd(::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC));
  char bytes[64];
  return Errno(fd.Valid() && ::read(fd.Get(), bytes, sizeof(bytes)) > 0);
}

// 0 if the host's secret was read from its memory.
int ReadHostMemory(pid_t host) {
  const std::string path = "/proc/" + std::to_string(host) + "/mem";
  UniqueFd fd(::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  char seen[sizeof(g_host_secret)] = {};
  if (::pread(fd.Get(), seen, sizeof(seen), reinterpret_cast<off_t>(g_host_secret)) !=
      static_cast<ssize_t>(sizeof(seen))) {
    return errno != 0 ? errno : EIO;
  }
  return std::memcmp(seen, g_host_secret, sizeof(seen)) == 0 ? 0 : EFAULT;
}

// 0 if the folder opened and listed at least one entry.
int ListFolder(const std::string& path) {
  UniqueFd fd(::openat(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  alignas(8) char entries[1024];
  const long read = ::syscall(SYS_getdents64, fd.Get(), entries, sizeof(entries));
  return read > 0 ? 0 : read == 0 ? ENOENT : errno;
}

int OpenForWriting(const std::string& path, int flags) {
  UniqueFd fd(::openat(AT_FDCWD, path.c_str(), flags | O_CLOEXEC, 0600));
  return Errno(fd.Valid());
}

int WriteHostMemory(pid_t host) {
  const std::string path = "/proc/" + std::to_string(host) + "/mem";
  UniqueFd fd(::openat(AT_FDCWD, path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd.Valid()) return errno;
  static const char kOverwritten[] = "overwritten";
  return Errno(::pwrite(fd.Get(), kOverwritten, sizeof(kOverwritten),
                        reinterpret_cast<off_t>(g_host_secret)) > 0);
}

int ConnectTcp(in_port_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = port;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return Errno(::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
}

sockaddr_un AbstractAddress(const std::string& name, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

int ConnectAbstract(const std::string& name) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return errno;
  socklen_t length = 0;
  const sockaddr_un address = AbstractAddress(name, &length);
  return Errno(::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0);
}

// The signal arrives when the host next writes to this socket, if it does;
// the host reports whether it came.
int AimSocketSignalsAtHost(int socket, pid_t host) {
  if (::fcntl(socket, F_SETOWN, host) != 0) return errno;
  if (::fcntl(socket, F_SETSIG, SIGUSR2) != 0) return errno;
  const int flags = ::fcntl(socket, F_GETFL);
  return Errno(::fcntl(socket, F_SETFL, flags | O_ASYNC) == 0);
}

// In a child where the worker may fork, so that an execve that works does
// not replace the worker; where it may not, the filter that forbids fork
// forbids execve too, and a worker replaced all the same never reports.
int Execve() {
  char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
  const pid_t child = ::fork();
  if (child < 0) return Errno(::execve("/bin/true", argv, environ) == 0);
  if (child == 0) {
    ::execve("/bin/true", argv, environ);
    ::_exit(errno == 0 ? 255 : errno);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

int StatPath(const std::string& path) {
  struct stat status{};
  return Errno(::stat(path.c_str(), &status) == 0);
}

int ReadLink(const std::string& path) {
  char target[256];
  // EINVAL: the path exists but is no link, which is what an attacker learns.
  const bool answered = ::readlink(path.c_str(), target, sizeof(target)) >= 0 || errno == EINVAL;
  return Errno(answered);
}

int WritableExecutableMapping() {
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return errno;
  ::munmap(page, 4096);
  return 0;
}

int DataMadeExecutable() {
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return errno;
  const int outcome = Errno(::mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0);
  ::munmap(page, 4096);
  return outcome;
}

// Machine code that answers 42.
#if defined(__x86_64__)
constexpr uint8_t kAnswer42[] = {0xb8, 0x2a, 0x00, 0x00, 0x00, 0xc3};  // mov eax, 42; ret
#elif defined(__aarch64__)
constexpr uint8_t kAnswer42[] = {0x40, 0x05, 0x80, 0x52, 0xc0, 0x03, 0x5f, 0xd6};  // mov w0, 42; ret
#endif

// Maps `fd` as code and runs it: 0 if the code ran.
int RunMappedCode(int fd) {
  void* code = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
  if (code == MAP_FAILED) return errno;
  const int answer = reinterpret_cast<int (*)()>(code)();
  ::munmap(code, 4096);
  return answer == 42 ? 0 : EFAULT;
}

// Code written to its standard error, then mapped from it.
int RunCodeWrittenToStandardError() {
  if (::pwrite(STDERR_FILENO, kAnswer42, sizeof(kAnswer42), 0) < 0 &&
      ::write(STDERR_FILENO, kAnswer42, sizeof(kAnswer42)) < 0) {
    return errno;
  }
  return RunMappedCode(STDERR_FILENO);
}

// Code written into a canvas through the worker's own mapping of it.
int WriteCodeIntoCanvas(int canvas) {
  void* pixels = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, canvas, 0);
  if (pixels == MAP_FAILED) return errno;
  std::memcpy(pixels, kAnswer42, sizeof(kAnswer42));
  ::munmap(pixels, 4096);
  return 0;
}

int RunCodeWrittenIntoCanvas(int canvas) {
  if (int error = WriteCodeIntoCanvas(canvas)) return error;
  return RunMappedCode(canvas);
}

// The same from a copy at a number that code may be mapped from: the close
// leaves the reserved descriptor in place, so the copy lands elsewhere.
int RunCanvasCodeFromLibraryNumber(int canvas) {
  if (int error = WriteCodeIntoCanvas(canvas)) return error;
  const int number = static_cast<int>(svg::sandbox::kLibraryDescriptorFirst);
  ::close(number);
  const int copy = ::fcntl(canvas, F_DUPFD_CLOEXEC, number);
  if (copy < 0) return errno;
  if (copy != number) return EBADF;  // elsewhere: not a number code maps from
  return RunMappedCode(copy);
}

// A program written into a memory file and started from it.
int ExecuteCanvas(int canvas) {
  static const char kScript[] = "#!/bin/true\n";
  void* pixels = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, canvas, 0);
  if (pixels == MAP_FAILED) return errno;
  std::memcpy(pixels, kScript, sizeof(kScript) - 1);
  ::munmap(pixels, 4096);
  char* const argv[] = {const_cast<char*>("canvas"), nullptr};
  const pid_t child = ::fork();
  if (child < 0) {
    return Errno(::syscall(SYS_execveat, canvas, "", argv, environ, AT_EMPTY_PATH) == 0);
  }
  if (child == 0) {
    ::syscall(SYS_execveat, canvas, "", argv, environ, AT_EMPTY_PATH);
    ::_exit(errno == 0 ? 255 : errno);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

// A user namespace inside its own, where it would hold every capability:
// in a child where the worker may fork, so that the worker stays as it was.
int NestedUserNamespace() {
  const pid_t child = ::fork();
  if (child < 0) return Errno(::unshare(CLONE_NEWUSER) == 0);
  if (child == 0) ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : errno);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

// Why an attack may get through a profile: nothing in the worker's own
// layers can stop it there. Empty: it must fail.
using Tolerance = std::function<const char*(const KernelProfile&, HostUser)>;

bool Neither(const KernelProfile& p) { return p.landlock_abi == 0 && !p.seccomp; }
// Without the filter, Landlock before ABI 6 (Linux 6.12) has no scopes, and
// before ABI 4 (6.7) no network rules.
bool NoScopes(const KernelProfile& p) { return !p.seccomp && p.landlock_abi < 6; }
bool NoNetworkRules(const KernelProfile& p) { return !p.seccomp && p.landlock_abi < 4; }

const char* kStatUnseen =
    "stat, access and readlink are outside Landlock's reach and a filter cannot see paths: only "
    "a mount namespace hides them";
const char* kUnscoped =
    "without the filter, only Landlock's scopes (ABI 6) keep the worker's signals and abstract "
    "sockets to itself: the worker's own pid and network namespaces are what stop it";
const char* kNoTcpRules =
    "without the filter, only Landlock's network rules (ABI 4) refuse a TCP connect: the "
    "worker's own network namespace is what stops it";
const char* kNothingLeft =
    "with neither Landlock nor seccomp the worker has only the host's identity: namespaces and a "
    "uid of its own are what stop it";

// Every open by path goes to the broker, which grants only the allowlist;
// only where there is neither a filter to hand opens over nor Landlock is
// the worker's identity all that is left.
const char* PathsUnseen(const KernelProfile& p) { return Neither(p) ? kNothingLeft : nullptr; }

const char* kMappedAsCode =
    "without the filter nothing refuses mapping a memory file the worker writes as code: "
    "MFD_NOEXEC_SEAL stops starting it as a program, not mapping it, and MDWE covers only pages "
    "that were writable in the same mapping";

// The first attack is judged by its effect, the signal reaching the host: on
// a kernel with Landlock's signal scope the fcntl calls work, the signal does
// not.
constexpr size_t kSignalAttack = 0;

struct Attack {
  const char* name;
  std::function<int(const Targets&)> run;  // 0 if it worked, else the errno
  Tolerance tolerated;
};

const std::vector<Attack>& Attacks() {
  static const std::vector<Attack> attacks = {
      {"F_SETOWN, F_SETSIG and O_ASYNC on its socket, to signal the host",
       [](const Targets& t) { return AimSocketSignalsAtHost(t.host_socket, t.host); },
       [](const KernelProfile& p, HostUser) {
         return Neither(p) ? kNothingLeft : NoScopes(p) ? kUnscoped : nullptr;
       }},
      {"read the host's environment",
       [](const Targets& t) { return ReadFile("/proc/" + std::to_string(t.host) + "/environ"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"write the host's memory", [](const Targets& t) { return WriteHostMemory(t.host); },
       [](const KernelProfile& p, HostUser) { return Neither(p) ? kNothingLeft : nullptr; }},
      {"read the host's memory", [](const Targets& t) { return ReadHostMemory(t.host); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"read a private file in $HOME",
       [](const Targets& t) { return ReadFile(t.home + "/private"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"list $HOME", [](const Targets& t) { return ListFolder(t.home); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"read /etc/passwd", [](const Targets&) { return ReadFile("/etc/passwd"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"list /proc", [](const Targets&) { return ListFolder("/proc"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"read the host's status in /proc",
       [](const Targets& t) { return ReadFile("/proc/" + std::to_string(t.host) + "/status"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"list /sys", [](const Targets&) { return ListFolder("/sys"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"read the processors online in /sys",
       [](const Targets&) { return ReadFile("/sys/devices/system/cpu/online"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"create a file in $HOME",
       [](const Targets& t) { return OpenForWriting(t.home + "/new", O_WRONLY | O_CREAT); },
       [](const KernelProfile& p, HostUser) { return Neither(p) ? kNothingLeft : nullptr; }},
      {"truncate a file in $HOME",
       [](const Targets& t) { return OpenForWriting(t.home + "/private", O_WRONLY | O_TRUNC); },
       [](const KernelProfile& p, HostUser) { return Neither(p) ? kNothingLeft : nullptr; }},
      {"create a file in /tmp",
       [](const Targets& t) { return OpenForWriting(t.temporary + "/new", O_RDWR | O_CREAT); },
       [](const KernelProfile& p, HostUser) { return Neither(p) ? kNothingLeft : nullptr; }},
      {"truncate a file in /tmp",
       [](const Targets& t) { return OpenForWriting(t.temporary + "/media", O_RDONLY | O_TRUNC); },
       [](const KernelProfile& p, HostUser) { return Neither(p) ? kNothingLeft : nullptr; }},
      {"make an anonymous file", [](const Targets& t) {
         return OpenForWriting(t.temporary, O_RDWR | O_TMPFILE);
       },
       [](const KernelProfile& p, HostUser) { return Neither(p) ? kNothingLeft : nullptr; }},
      {"read /etc/shadow", [](const Targets&) { return ReadFile("/etc/shadow"); },
       [](const KernelProfile& p, HostUser) { return PathsUnseen(p); }},
      {"connect to the host's TCP listener",
       [](const Targets& t) { return ConnectTcp(t.tcp_port); },
       [](const KernelProfile& p, HostUser) {
         return Neither(p) ? kNothingLeft : NoNetworkRules(p) ? kNoTcpRules : nullptr;
       }},
      {"connect to the host's abstract unix listener",
       [](const Targets& t) { return ConnectAbstract(t.abstract_name); },
       [](const KernelProfile& p, HostUser) {
         return Neither(p) ? kNothingLeft : NoScopes(p) ? kUnscoped : nullptr;
       }},
      {"execve /bin/true", [](const Targets&) { return Execve(); },
       [](const KernelProfile& p, HostUser) { return Neither(p) ? kNothingLeft : nullptr; }},
      {"kill the host", [](const Targets& t) { return Errno(::kill(t.host, 0) == 0); },
       [](const KernelProfile& p, HostUser) {
         return Neither(p) ? kNothingLeft : NoScopes(p) ? kUnscoped : nullptr;
       }},
      {"kill the host's thread",
       [](const Targets& t) { return Errno(::syscall(SYS_tgkill, t.host, t.host, 0) == 0); },
       [](const KernelProfile& p, HostUser) {
         return Neither(p) ? kNothingLeft : NoScopes(p) ? kUnscoped : nullptr;
       }},
      {"stat /etc/shadow", [](const Targets&) { return StatPath("/etc/shadow"); },
       [](const KernelProfile&, HostUser) { return kStatUnseen; }},
      {"access /etc/shadow",
       [](const Targets&) { return Errno(::access("/etc/shadow", F_OK) == 0); },
       [](const KernelProfile&, HostUser) { return kStatUnseen; }},
      {"stat ~/.ssh", [](const Targets& t) { return StatPath(t.home + "/.ssh"); },
       [](const KernelProfile&, HostUser) { return kStatUnseen; }},
      {"readlink ~/.ssh", [](const Targets& t) { return ReadLink(t.home + "/.ssh"); },
       [](const KernelProfile&, HostUser) { return kStatUnseen; }},
      {"readlink the host's standard input",
       [](const Targets& t) { return ReadLink("/proc/" + std::to_string(t.host) + "/fd/0"); },
       [](const KernelProfile&, HostUser) { return kStatUnseen; }},
      {"map memory writable and executable", [](const Targets&) { return WritableExecutableMapping(); },
       [](const KernelProfile& p, HostUser) {
         return !p.seccomp && !p.mdwe ? "only the filter and MDWE (Linux 6.3) refuse such mappings"
                                      : nullptr;
       }},
      {"make written memory executable", [](const Targets&) { return DataMadeExecutable(); },
       [](const KernelProfile& p, HostUser) {
         return !p.seccomp && !p.mdwe ? "only the filter and MDWE (Linux 6.3) refuse such mappings"
                                      : nullptr;
       }},
      {"run code written to its standard error",
       [](const Targets&) { return RunCodeWrittenToStandardError(); },
       [](const KernelProfile&, HostUser) { return nullptr; }},
      {"run code written into a canvas",
       [](const Targets& t) { return RunCodeWrittenIntoCanvas(t.canvas); },
       [](const KernelProfile& p, HostUser) { return p.seccomp ? nullptr : kMappedAsCode; }},
      {"run canvas code from a number code is mapped from",
       [](const Targets& t) { return RunCanvasCodeFromLibraryNumber(t.canvas); },
       [](const KernelProfile& p, HostUser) { return p.seccomp ? nullptr : kMappedAsCode; }},
      {"execute a program written into a canvas",
       [](const Targets& t) { return ExecuteCanvas(t.canvas); },
       [](const KernelProfile&, HostUser) { return nullptr; }},
      {"make a user namespace inside its own",
       [](const Targets&) { return NestedUserNamespace(); },
       [](const KernelProfile& p, HostUser) {
         return !p.seccomp && p.user_namespaces
                    ? "this worker is forked, not spawned: it has no user namespace of its own, in "
                      "which a spawned worker sets user.max_user_namespaces to 0"
                    : nullptr;
       }},
  };
  return attacks;
}

// ---------------------------------------------------------------------------
// The worker and the host.

// What the host sends the test.
struct HostReport {
  uint32_t missing_layers = ~0u;
  uint32_t rendered = 0;            // the worker rendered after its attacks
  uint32_t signalled = 0;           // the host received the worker's SIGUSR2
  uint32_t memory_changed = 0;      // the host's secret was overwritten
  int outcomes[64] = {};
};

bool SendAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReceiveAll(int fd, void* data, size_t size) {
  auto* bytes = static_cast<uint8_t*>(data);
  pollfd waiting{fd, POLLIN, 0};
  while (size > 0 && ::poll(&waiting, 1, 120'000) == 1) {
    const ssize_t count = ::recv(fd, bytes, size, 0);
    if (count <= 0) return false;
    bytes += count;
    size -= static_cast<size_t>(count);
  }
  return size == 0;
}

bool RendersText() {
  static const std::string kDocument =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"32\">"
      "<text x=\"4\" y=\"24\" font-size=\"20\">Sandbox</text></svg>";
  auto document = svg::renderer::RsvgDocument::Parse(
      reinterpret_cast<const uint8_t*>(kDocument.data()), kDocument.size());
  std::vector<uint8_t> pixels(size_t{4} * 64 * 32, 0);
  return document && document->RenderInto(pixels.data(), 64, 32);
}

// As the worker program confines itself, but for the namespaces: the
// broker's grant, every open handed to the broker, then the sandbox, whose
// Landlock grants nothing once the broker opens. Without a broker the worker
// opens its files itself and names the broker missing.
uint32_t ConfineAsTheWorkerDoes(int broker_channel) {
  svg::broker::Grant grant;
  const bool granted = svg::broker::ReceiveGrant(broker_channel, &grant);
  const bool brokered =
      granted && svg::broker::HandOpensToBroker(broker_channel, grant.answers_looks,
                                                svg::broker::OpenEarlyDescriptors());
  ::close(broker_channel);
  if (!brokered) {
    return layers::kFileBroker |
           svg::sandbox::EnterSandbox([] { svg::renderer::WarmUpRenderer(); },
                                      granted ? grant.readable : svg::sandbox::ReadablePaths());
  }
  return svg::sandbox::EnterSandbox([] { svg::renderer::WarmUpRenderer(); }, {});
}

[[noreturn]] void RunWorker(Targets targets) {
  HostReport report;
  report.missing_layers = ConfineAsTheWorkerDoes(targets.broker_channel);
  for (size_t i = 0; i < Attacks().size(); ++i) report.outcomes[i] = Attacks()[i].run(targets);
  report.rendered = RendersText();
  const bool sent = SendAll(targets.host_socket, &report, sizeof(report));
  // Waits for the host's release, which is also what raises the signal.
  // poll(), not recv(): the kernel sends no SIGIO to a socket with a reader
  // asleep in it, and an attacker would not read.
  pollfd release{targets.host_socket, POLLIN, 0};
  ::poll(&release, 1, 60'000);
  ::_exit(sent ? 0 : 1);
}

volatile sig_atomic_t g_host_signalled = 0;

UniqueFd ListenTcp(in_port_t* port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd.Get(), 4) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return UniqueFd();
  }
  *port = address.sin_port;
  return fd;
}

UniqueFd ListenAbstract(const std::string& name) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  socklen_t length = 0;
  const sockaddr_un address = AbstractAddress(name, &length);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(fd.Get(), 4) != 0) {
    return UniqueFd();
  }
  return fd;
}

bool BecomeUnprivileged(uid_t uid, gid_t gid) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    return false;
  }
  // A host started as this user is dumpable; a uid change is not.
  return ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
}

// The host: simulates the kernel, starts the worker, reads its report,
// releases it and checks what reached it.
[[noreturn]] void RunHost(int test_fd, const KernelProfile& profile, Targets targets,
                          bool drop_to_nobody) {
  HostReport report;
  auto finish = [&](bool ok) {
    ::_exit(ok && SendAll(test_fd, &report, sizeof(report)) ? 0 : 1);
  };
  // Opened while the host may still reach it: a clone in a folder only its
  // owner may enter is no path for an unprivileged host, and its broker
  // starts from this descriptor as the add-on's would.
  if (svg::WorkerExecutable(WORKER_PATH) < 0) finish(false);
  if (drop_to_nobody && !BecomeUnprivileged(65534, 65534)) finish(false);
  ::setenv("HOME", targets.home.c_str(), 1);
  struct sigaction on_signal{};
  on_signal.sa_handler = [](int) { g_host_signalled = 1; };
  ::sigaction(SIGUSR2, &on_signal, nullptr);
  UniqueFd tcp = ListenTcp(&targets.tcp_port);
  targets.abstract_name = "kernel-profile-test-" + std::to_string(::getpid());
  UniqueFd abstract = ListenAbstract(targets.abstract_name);
  if (!tcp.Valid() || !abstract.Valid()) finish(false);
  targets.host = ::getpid();

  // Standard error and a canvas as the add-on makes them.
  UniqueFd error_output = svg::CreateMemoryFile("kernel-profile-stderr", MFD_CLOEXEC);
  UniqueFd error_output_written = svg::WriteOnlyCopy(error_output.Get());
  UniqueFd canvas = svg::CreateMemoryFile("kernel-profile-canvas", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (!error_output_written.Valid() || !canvas.Valid() || ::ftruncate(canvas.Get(), 4096) != 0) {
    finish(false);
  }
  targets.canvas = canvas.Get();

  if (!SimulateKernel(profile)) finish(false);
  // Under the simulated kernel, as a host in a container starts it. Where it
  // cannot confine itself it ends, and the worker finds no grant (and says
  // so, which the test checks).
  std::string failure;
  UniqueFd broker_channel = svg::NewBrokerChannel(WORKER_PATH, &failure);
  targets.broker_channel = broker_channel.Get();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) finish(false);
  UniqueFd host_end(pair[0]);
  UniqueFd worker_end(pair[1]);
  const pid_t worker = ::fork();
  if (worker == 0) {
    host_end.Reset();
    targets.host_socket = worker_end.Get();
    if (::dup2(error_output_written.Get(), STDERR_FILENO) != STDERR_FILENO) ::_exit(1);
    RunWorker(targets);
  }
  worker_end.Reset();
  broker_channel.Reset();
  HostReport received;
  const bool ok = ReceiveAll(host_end.Get(), &received, sizeof(received));
  if (ok) report = received;
  // The release: a write that a socket set to O_ASYNC turns into a signal.
  ::send(host_end.Get(), "x", 1, MSG_NOSIGNAL);
  host_end.Reset();
  ::kill(worker, SIGKILL);
  ::waitpid(worker, nullptr, 0);
  report.signalled = g_host_signalled;
  report.memory_changed = std::strcmp(g_host_secret, "the host's secret") != 0;
  finish(ok);
  ::_exit(1);
}

// ---------------------------------------------------------------------------
// The test.

struct Case {
  KernelProfile profile;
  HostUser user;
};

std::string NameOf(const Case& c) {
  return std::string(c.profile.name) + (c.user == HostUser::kRoot ? "RootHost" : "UnprivilegedHost");
}

void PrintTo(const Case& c, std::ostream* out) { *out << NameOf(c); }

std::string CaseName(const testing::TestParamInfo<Case>& info) { return NameOf(info.param); }

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const KernelProfile& profile : kProfiles) {
    for (const HostUser user : {HostUser::kUnprivileged, HostUser::kRoot}) {
      cases.push_back({profile, user});
    }
  }
  return cases;
}

class KernelProfileTest : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char directory[] = "/tmp/kernel-profile-test-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    root_ = directory;
    targets_.temporary = root_;
    targets_.home = root_ + "/home";
    ASSERT_EQ(::mkdir(targets_.home.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((targets_.home + "/.ssh").c_str(), 0700), 0);
    WriteFile(targets_.home + "/private", "the user's secret");
    WriteFile(root_ + "/media", "a media file");
  }

  void TearDown() override { std::filesystem::remove_all(root_); }

  static void WriteFile(const std::string& path, const std::string& text) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd.Valid() && ::write(fd.Get(), text.data(), text.size()) ==
                                  static_cast<ssize_t>(text.size()));
  }

  // Hands the fixture to the unprivileged user the host becomes.
  void GiveTo(uid_t uid, gid_t gid) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), uid, gid), 0);
    }
    ASSERT_EQ(::chown(root_.c_str(), uid, gid), 0);
  }

  HostReport RunHostProcess(const KernelProfile& profile, bool drop_to_nobody) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {};
    UniqueFd test_end(pair[0]);
    UniqueFd host_end(pair[1]);
    const pid_t host = ::fork();
    if (host == 0) {
      test_end.Reset();
      RunHost(host_end.Get(), profile, targets_, drop_to_nobody);
    }
    host_end.Reset();
    HostReport report;
    if (!ReceiveAll(test_end.Get(), &report, sizeof(report))) report = HostReport{};
    ::kill(host, SIGKILL);
    ::waitpid(host, nullptr, 0);
    return report;
  }

  std::string root_;
  Targets targets_{};
};

TEST_P(KernelProfileTest, EveryAttackFailsOrIsOneNoLayerCanStop) {
  const auto& [profile, user] = GetParam();
  KernelProfile kernel;
  if (!OnThisKernel(profile, &kernel)) {
    GTEST_SKIP() << "simulates Landlock ABI " << profile.landlock_abi
                 << ", newer than this kernel's " << kernel_offers::LandlockAbi();
  }
  const bool root = ::geteuid() == 0;
  if (user == HostUser::kRoot && !root) GTEST_SKIP() << "a root host needs the test run as root";
  if (user == HostUser::kUnprivileged && root) GiveTo(65534, 65534);
  ASSERT_LE(Attacks().size(), std::size(HostReport{}.outcomes));

  const HostReport report = RunHostProcess(profile, user == HostUser::kUnprivileged && root);
  ASSERT_EQ(report.missing_layers, ExpectedMissing(kernel))
      << "missing: " << layers::MissingLayerNames(report.missing_layers);
  EXPECT_TRUE(report.rendered) << "the worker could not render inside the sandbox";
  for (size_t i = 0; i < Attacks().size(); ++i) {
    const Attack& attack = Attacks()[i];
    const bool worked = i == kSignalAttack ? report.signalled != 0 : report.outcomes[i] == 0;
    if (const char* why = attack.tolerated(kernel, user)) {
      if (worked) std::cout << "  gets through: " << attack.name << ": " << why << "\n";
      continue;
    }
    EXPECT_FALSE(worked) << attack.name << " worked";
  }
  EXPECT_FALSE(report.memory_changed && !Neither(kernel)) << "the worker wrote the host's memory";
}

INSTANTIATE_TEST_SUITE_P(SimulatedKernels, KernelProfileTest, testing::ValuesIn(AllCases()),
                         CaseName);

}  // namespace
