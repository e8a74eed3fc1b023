#include "worker_spawn.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/sched.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "descriptor_text.h"
#include "raw_syscall.h"
#include "spawner_thread.h"
#include "wire/protocol.h"
#include "wire/sandbox_layers.h"
#include "worker_location.h"

namespace svg {
namespace {

// The identity a root host's worker takes outside: the kernel's overflow
// user and group, "nobody" and "nogroup" on Debian.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

constexpr const char* kSpawnerSilent =
    "the thread that starts workers did not take the start up in time";

// How long a start may wait to learn whether the exec failed.
constexpr std::chrono::milliseconds kExecWait{5'000};

// ---- The child's side: between the clone and the exec it shares the host's
// memory (where the processor allows, raw_syscall.h) and runs on a stack of
// its own with the spawner thread's per-thread state. It reads its plan,
// writes only its own stack, and makes system calls only directly.

#define SYS(...) RawSyscall(__VA_ARGS__)
using L = long;

struct ChildPlan {
  int executable;
  int socket;
  int error_output;
  int broker_channel;  // -1 for none
  // A socket pair shared with the parent: the parent's end is closed here
  // first; on the child's end a byte comes once the id maps are written, and
  // the step and error number go back if the exec fails (the exec closes it).
  int handshake;
  int parents_end;
  bool await_maps;
  bool become_inside_root;  // own user namespace: uid and gid 0 inside
  bool drop_to_nobody;      // root host without a user namespace
  bool may_drop_groups;
  bool own_pid_namespace;
  pid_t host;
  int nice;
  cpu_set_t all_processors;
  char* const* argv;
  char* const* envp;
};

enum ChildStep : int { kIdentity = 1, kParentDeath, kReset, kDescriptors, kExec };

const char* StepName(int step) {
  switch (step) {
    case kIdentity: return "taking the worker's identity";
    case kParentDeath: return "setting the parent-death signal";
    case kReset: return "resetting the inherited state";
    case kDescriptors: return "arranging descriptors";
    case kExec: return "execveat";
    default: return "starting";
  }
}

[[noreturn]] void ExitChild(int status) {
  for (;;) SYS(SYS_exit_group, status);
}

[[noreturn]] void ChildFails(const ChildPlan& plan, int step, int error) {
  const int message[2] = {step, error};
  SYS(SYS_write, plan.handshake, L(message), L(sizeof(message)));
  ExitChild(127);
}

// A root host's worker without a user namespace keeps, as nobody, the two
// capabilities it needs to build its own root (a mount namespace, binds,
// pivot_root) and then to drop its bounding set; nothing else is left in
// its bounding set. It gives both up before it reads a request.
constexpr int kKeptCapabilities[] = {CAP_SYS_ADMIN, CAP_SETPCAP};

bool Kept(L capability) {
  for (const int kept : kKeptCapabilities) {
    if (capability == kept) return true;
  }
  return false;
}

int DropBoundingSetButKept() {
  for (L capability = 0; SYS(SYS_prctl, PR_CAPBSET_READ, capability) >= 0; ++capability) {
    if (Kept(capability)) continue;
    if (int error = Failed(SYS(SYS_prctl, PR_CAPBSET_DROP, capability))) return error;
  }
  return 0;
}

// After the uid change: the kept ones permitted, effective and inheritable,
// and ambient, so that they survive the exec of a program without file
// capabilities.
int KeepAcrossExec() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  for (const int kept : kKeptCapabilities) {
    data[kept / 32].effective |= 1u << (kept % 32);
    data[kept / 32].permitted |= 1u << (kept % 32);
    data[kept / 32].inheritable |= 1u << (kept % 32);
  }
  if (int error = Failed(SYS(SYS_capset, L(&header), L(data)))) return error;
  for (const int kept : kKeptCapabilities) {
    if (int error = Failed(SYS(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, kept))) {
      return error;
    }
  }
  return 0;
}

int TakeIdentity(const ChildPlan& plan) {
  if (!plan.become_inside_root && !plan.drop_to_nobody) return 0;
  const L uid = plan.become_inside_root ? 0 : kNobody;
  const L gid = plan.become_inside_root ? 0 : kNoGroup;
  if (plan.drop_to_nobody) {
    if (int error = DropBoundingSetButKept()) return error;
    if (int error = Failed(SYS(SYS_prctl, PR_SET_KEEPCAPS, 1))) return error;
  }
  if (plan.may_drop_groups) {
    if (int error = Failed(SYS(SYS_setgroups, 0, 0))) return error;
  }
  if (int error = Failed(SYS(SYS_setresgid, gid, gid, gid))) return error;
  if (int error = Failed(SYS(SYS_setresuid, uid, uid, uid))) return error;
  return plan.drop_to_nobody ? KeepAcrossExec() : 0;
}

// The kernel clears the parent-death signal when the identity changes, so it
// is set after. A host that died before it was set is noticed here: outside a
// pid namespace the parent changed; either way the host's end of the socket
// is closed.
int DieWithHost(const ChildPlan& plan) {
  if (int error = Failed(SYS(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL))) return error;
  const bool parent_gone = !plan.own_pid_namespace && SYS(SYS_getppid) != plan.host;
  pollfd socket{plan.socket, POLLIN, 0};
  // ppoll, which every architecture has (poll is x86's and a few others').
  const timespec now{};
  const bool hung_up =
      SYS(SYS_ppoll, L(&socket), 1, L(&now), 0, 0) == 1 && (socket.revents & POLLHUP);
  if (parent_gone || hung_up) ExitChild(0);
  return 0;
}

struct KernelSigaction {
  void* handler;
  unsigned long flags;
  void* restorer;
  uint64_t mask;
};

// Not what the spawning thread happened to have: the root directory (a
// host's working directory may be a drive it wants to unmount), the normal
// scheduling policy at no better than normal priority on every processor,
// the default action for every signal and none blocked, a process group of
// its own (the terminal's Ctrl-C for the host's group stays away).
int ResetInherited(const ChildPlan& plan) {
  if (int error = Failed(SYS(SYS_chdir, L("/")))) return error;
  const sched_param normal{};
  if (int error = Failed(SYS(SYS_sched_setscheduler, 0, SCHED_OTHER, L(&normal)))) return error;
  // Best effort: only a privileged host may raise a priority it lowered.
  SYS(SYS_setpriority, PRIO_PROCESS, 0, plan.nice);
  if (int error = Failed(SYS(SYS_sched_setaffinity, 0, L(sizeof(plan.all_processors)),
                             L(&plan.all_processors)))) {
    return error;
  }
  const KernelSigaction by_default{};  // SIG_DFL
  for (int signal_number = 1; signal_number < 65; ++signal_number) {
    SYS(SYS_rt_sigaction, signal_number, L(&by_default), 0, L(sizeof(uint64_t)));
  }
  const uint64_t none = 0;
  if (int error = Failed(SYS(SYS_rt_sigprocmask, SIG_SETMASK, L(&none), 0, L(sizeof(none))))) {
    return error;
  }
  return Failed(SYS(SYS_setpgid, 0, 0));
}

// Closes [from, to] where close_range is missing (kernels before 5.9):
// nothing can be open at or beyond the descriptor limit.
void CloseRange(unsigned from, unsigned to) {
  if (from > to) return;
  if (SYS(SYS_close_range, from, to, 0) != -ENOSYS) return;
  rlimit limit{};
  SYS(SYS_prlimit64, 0, RLIMIT_NOFILE, 0, L(&limit));
  const rlim_t end = limit.rlim_cur < to ? limit.rlim_cur : static_cast<rlim_t>(to) + 1;
  for (rlim_t fd = from; fd < end; ++fd) SYS(SYS_close, L(fd));
}

// Socket, /dev/null as standard input and output, the memory file as
// standard error; everything else closed but the executable and the
// handshake, both close-on-exec. (The parent placed what it passes above
// the fixed numbers.)
int ArrangeDescriptors(const ChildPlan& plan) {
  L dev_null = SYS(SYS_openat, AT_FDCWD, L("/dev/null"), O_RDWR | O_CLOEXEC);
  if (dev_null >= 0 && dev_null <= protocol::kHighestFixedFd) {
    dev_null = SYS(SYS_fcntl, dev_null, F_DUPFD_CLOEXEC, protocol::kHighestFixedFd + 1);
  }
  if (int error = Failed(dev_null)) return error;
  const L moves[][2] = {{plan.socket, protocol::kWorkerSocketFd},
                        {plan.error_output, STDERR_FILENO},
                        {dev_null, STDIN_FILENO},
                        {dev_null, STDOUT_FILENO}};
  for (const auto& move : moves) {
    if (int error = Failed(SYS(SYS_dup3, move[0], move[1], 0))) return error;
  }
  unsigned first = protocol::kWorkerSocketFd + 1;
  if (plan.broker_channel >= 0) {
    if (int error = Failed(SYS(SYS_dup3, plan.broker_channel, protocol::kBrokerSocketFd, 0))) {
      return error;
    }
    first = protocol::kBrokerSocketFd + 1;
  }
  const unsigned low = static_cast<unsigned>(std::min(plan.executable, plan.handshake));
  const unsigned high = static_cast<unsigned>(std::max(plan.executable, plan.handshake));
  CloseRange(first, low - 1);
  CloseRange(low + 1, high - 1);
  CloseRange(high + 1, ~0U);
  return 0;
}

[[noreturn]] void ChildMain(const ChildPlan& plan) {
  // So that a parent that gives up reads as the end of the handshake.
  SYS(SYS_close, plan.parents_end);
  if (plan.await_maps) {
    char byte = 0;
    if (SYS(SYS_read, plan.handshake, L(&byte), 1) != 1) ExitChild(0);
  }
  if (int error = TakeIdentity(plan)) ChildFails(plan, kIdentity, error);
  if (int error = DieWithHost(plan)) ChildFails(plan, kParentDeath, error);
  if (int error = ResetInherited(plan)) ChildFails(plan, kReset, error);
  if (int error = ArrangeDescriptors(plan)) ChildFails(plan, kDescriptors, error);
  // A script's interpreter reads it through /dev/fd: the descriptor stays
  // open across the exec (this copy only; the worker closes it at start).
  SYS(SYS_fcntl, plan.executable, F_SETFD, 0);
  const L error = SYS(SYS_execveat, plan.executable, L(""), L(plan.argv), L(plan.envp),
                      AT_EMPTY_PATH);
  ChildFails(plan, kExec, Failed(error));
}

int ChildEntry(void* plan) { ChildMain(*static_cast<const ChildPlan*>(plan)); }

int ExitAtOnce(void*) { ExitChild(0); }

#undef SYS

// ---- The parent's side.

constexpr uint64_t kNamespaceFlags[][2] = {
    {CLONE_NEWUSER, sandbox::kUserNamespace},
    {CLONE_NEWPID, sandbox::kPidNamespace},
    {CLONE_NEWNET, sandbox::kNetworkNamespace},
    {CLONE_NEWIPC, sandbox::kIpcNamespace},
};

uint32_t MissingLayers(uint64_t namespaces) {
  uint32_t missing = 0;
  for (const auto& [flag, layer] : kNamespaceFlags) {
    if ((namespaces & flag) == 0) missing |= static_cast<uint32_t>(layer);
  }
  return missing;
}

// The stack a child runs on until its exec, where it shares the host's
// memory.
class ChildStack {
 public:
  static constexpr size_t kBytes = 64 * 1024;
  ChildStack() {
    if (!kChildSharesMemory) return;
    void* memory = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    base_ = memory == MAP_FAILED ? nullptr : memory;
  }
  ~ChildStack() {
    if (base_ != nullptr) ::munmap(base_, kBytes);
  }
  ChildStack(const ChildStack&) = delete;
  ChildStack& operator=(const ChildStack&) = delete;
  bool Valid() const { return base_ != nullptr; }
  void* Top() const { return static_cast<char*>(base_) + kBytes; }  // stacks grow down

 private:
  void* base_ = nullptr;
};

// Blocks every signal on the calling thread while it lives. The spawner
// thread has them blocked already; a start on a host's thread (no spawner
// thread could be made) has not.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// Creates a child that runs `entry(plan)` and answers its pid, or -1 with
// errno; its pidfd comes with it, and until its exec it sends no signal
// when it ends (a host's waitpid(-1) skips it; the exec gives it the usual
// SIGCHLD, which nothing can change). Where the processor allows, the child shares
// the host's memory until its exec: nothing of a large host's memory is
// copied. Elsewhere, and in a TSan build (raw_syscall.h), it is a fork-like
// clone3 (clone where a container's filter refuses clone3).
// `stack` must stay until the child is past its exec or gone.
pid_t CloneWithPidfd(uint64_t flags, int* pidfd, int (*entry)(void*), void* plan,
                     const ChildStack& stack) {
  // The child starts with every signal blocked (it clears the mask itself
  // once its handlers are reset), whichever thread clones it: a host's
  // handler never runs on its stack.
  const SignalsBlocked blocked;
  if (kChildSharesMemory) {
    if (!stack.Valid()) return -1;
    return ::clone(entry, stack.Top(), static_cast<int>(CLONE_VM | CLONE_PIDFD | flags), plan,
                   pidfd, nullptr, nullptr);
  }
  clone_args args{};
  args.flags = CLONE_PIDFD | flags;
  args.pidfd = reinterpret_cast<uint64_t>(pidfd);
  args.exit_signal = 0;
  long pid = ::syscall(SYS_clone3, &args, sizeof(args));
  if (pid < 0 && errno == ENOSYS) {
    pid = ::syscall(SYS_clone, CLONE_PIDFD | flags, nullptr, pidfd, nullptr, nullptr);
  }
  if (pid == 0) entry(plan);
  return static_cast<pid_t>(pid);
}

// How the kernel says no to a namespace (a container's filter, a limit on
// their number, a kernel built without them).
bool RefusedLayer(int error) {
  return error == EPERM || error == EINVAL || error == ENOSPC || error == EUSERS ||
         error == EACCES;
}

// Whether the kernel lets this process create the namespaces `flags`: a
// child that ends at once. *sure is cleared when the answer came from
// something else than a refusal (no descriptor for the pidfd, no memory).
bool CanCreate(uint64_t flags, bool* sure) {
  int pidfd = -1;
  const ChildStack stack;
  const pid_t pid = CloneWithPidfd(flags, &pidfd, ExitAtOnce, nullptr, stack);
  if (pid < 0) {
    if (!RefusedLayer(errno)) *sure = false;
    return false;
  }
  UniqueFd owned(pidfd);
  siginfo_t info{};
  ReapChild(pidfd, &info, true);
  return true;
}

// The namespaces this process may create, found once: each layer alone, on
// top of a user namespace where there is one (unprivileged hosts need it for
// the others). Runs on the spawner thread only.
std::atomic<int64_t> g_known_namespaces{-1};

uint64_t AvailableNamespaces() {
  std::atomic<int64_t>& known = g_known_namespaces;
  const int64_t cached = known.load();
  if (cached >= 0) return static_cast<uint64_t>(cached);
  bool sure = true;
  uint64_t available = CanCreate(CLONE_NEWUSER, &sure) ? CLONE_NEWUSER : 0;
  for (const auto& [flag, layer] : kNamespaceFlags) {
    if (flag != CLONE_NEWUSER && CanCreate(available | flag, &sure)) available |= flag;
  }
  if (sure) known.store(static_cast<int64_t>(available));
  return available;
}

// Namespaces that could be created but not used (a security module that
// leaves a new user namespace without capabilities): none from now on.
void GiveUpNamespaces() { g_known_namespaces.store(0); }

bool WriteFile(const std::string& path, const std::string& text) {
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  return file.Valid() &&
         ::write(file.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// Uid and gid 0 inside map to the host's own ids, or to nobody for a root
// host. An unprivileged writer must first give up setgroups in the child.
bool WriteIdMaps(pid_t child, bool root_host) {
  const std::string proc = "/proc/" + std::to_string(child);
  const uid_t uid = root_host ? kNobody : ::geteuid();
  const gid_t gid = root_host ? kNoGroup : ::getegid();
  if (!root_host && !WriteFile(proc + "/setgroups", "deny")) return false;
  return WriteFile(proc + "/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
         WriteFile(proc + "/gid_map", "0 " + std::to_string(gid) + " 1\n");
}

std::vector<char*> Pointers(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Never better than normal: a host that lowered its own priority keeps it
// (its main thread's, not that of whichever thread made the spawner).
int WorkerNice() {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
  return errno == 0 && nice > 0 ? nice : 0;
}

// Ends a child that will not become a worker; it is reaped before return.
void EndChild(int pidfd) {
  ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
  siginfo_t info{};
  ReapChild(pidfd, &info, true);
}

class Spawn {
 public:
  Spawn(const SpawnPlan& plan, SpawnedWorker* spawned, std::string* failure)
      : plan_(plan), spawned_(spawned), failure_(failure) {}

  bool Run() {
    // Until its exec a child bears the name of the thread that cloned it.
    char name[16] = {};
    ::prctl(PR_GET_NAME, name);
    cloning_thread_ = name;
    executable_ = WorkerExecutable(plan_.executable);
    if (executable_ < 0) return Fail(plan_.executable.c_str(), errno);
    // The broker keeps the host's identity and view: it opens for workers
    // what the host could open.
    const uint64_t namespaces = plan_.host_identity ? 0 : AvailableNamespaces();
    const bool started = Attempt(namespaces);
    if (started || namespaces == 0 || !namespaces_refused_) return started;
    // Refused this time (their number is limited) or unusable: a worker
    // without them.
    failure_->clear();
    if (namespaces_unusable_) GiveUpNamespaces();
    return Attempt(0);
  }

 private:
  bool Attempt(uint64_t namespaces) {
    const bool user_namespace = (namespaces & CLONE_NEWUSER) != 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      return Fail("socketpair", errno);
    }
    handshake_.Reset(ends[0]);
    UniqueFd childs_end = AboveFixedDescriptors(UniqueFd(ends[1]));
    if (!childs_end.Valid()) return Fail("descriptors", errno);
    const ChildPlan child = ChildFor(childs_end.Get(), namespaces);
    // Both stay until the child is past its exec or gone: Attempt waits.
    const ChildStack stack;
    int pidfd = -1;
    const pid_t pid =
        CloneWithPidfd(namespaces, &pidfd, ChildEntry, const_cast<ChildPlan*>(&child), stack);
    if (pid < 0) {
      namespaces_refused_ = RefusedLayer(errno);
      return Fail("clone", errno);
    }
    spawned_->pidfd.Reset(pidfd);
    spawned_->pid = pid;
    spawned_->missing_layers = MissingLayers(namespaces);
    spawned_->own_pid_namespace = (namespaces & CLONE_NEWPID) != 0;
    childs_end.Reset();
    if (user_namespace) {
      if (!WriteIdMaps(pid, ::geteuid() == 0)) {
        namespaces_refused_ = namespaces_unusable_ = true;
        return Discard("writing the id maps", errno);
      }
      if (::write(handshake_.Get(), "", 1) != 1) return Discard("handshake", errno);
    }
    return AwaitExec();
  }

  // What the child passes stays clear of the numbers it moves things to.
  ChildPlan ChildFor(int childs_end, uint64_t namespaces) {
    const bool user_namespace = (namespaces & CLONE_NEWUSER) != 0;
    const bool root_host = ::geteuid() == 0;
    arguments_ = plan_.arguments;
    arguments_.push_back(sandbox::kMissingLayersOption + std::to_string(MissingLayers(namespaces)));
    argv_ = Pointers(arguments_);
    envp_ = Pointers(plan_.environment);
    ChildPlan child{};
    child.executable = executable_;
    child.socket = plan_.socket;
    child.error_output = plan_.error_output;
    child.broker_channel = plan_.broker_channel;
    child.handshake = childs_end;
    child.parents_end = handshake_.Get();
    child.await_maps = user_namespace;
    child.become_inside_root = user_namespace;
    child.drop_to_nobody = !user_namespace && root_host && !plan_.host_identity;
    // Root writes the maps without giving up setgroups; a host that is not
    // root had to, and has no groups it could drop anyway.
    child.may_drop_groups = root_host;
    child.own_pid_namespace = (namespaces & CLONE_NEWPID) != 0;
    child.host = ::getpid();
    child.nice = WorkerNice();
    std::memset(&child.all_processors, 0xff, sizeof(child.all_processors));
    child.argv = argv_.data();
    child.envp = envp_.data();
    return child;
  }

  // The exec closes the child's end of the handshake; a message on it says
  // what failed. A child of the host forked in the instant the end was open
  // holds a copy of it until it execs or ends: after the wait the worker
  // counts as started once it is past its own exec, and is ended otherwise.
  bool AwaitExec() {
    pollfd waits[2] = {{handshake_.Get(), POLLIN, 0}, {spawned_->pidfd.Get(), POLLIN, 0}};
    int ready;
    do {
      ready = ::poll(waits, 2, static_cast<int>(kExecWait.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return PastItsExec() || Discard("starting", ETIMEDOUT);
    int message[2] = {0, 0};
    const ssize_t got = ::recv(handshake_.Get(), message, sizeof(message), MSG_DONTWAIT);
    if (got == 0) return !EndedBeforeStarting() || Discard("starting", ECHILD);
    if (got == static_cast<ssize_t>(sizeof(message))) {
      if (message[0] == kIdentity && spawned_->missing_layers != MissingLayers(0)) {
        namespaces_refused_ = namespaces_unusable_ = true;
      }
      return Discard(StepName(message[0]), message[1]);
    }
    return Discard("starting", ready < 0 ? errno : ECHILD);
  }

  // Until its exec the child bears the name of the thread that cloned it.
  bool PastItsExec() const {
    const std::string path = "/proc/" + std::to_string(spawned_->pid) + "/comm";
    const UniqueFd comm(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char name[64];
    const ssize_t got = comm.Valid() ? ::read(comm.Get(), name, sizeof(name)) : -1;
    if (got <= 0) return false;
    std::string text(name, static_cast<size_t>(got));
    if (text.back() == '\n') text.pop_back();
    return text != cloning_thread_;
  }

  // The handshake's end came without a message: the exec closed it, or the
  // child ended before its exec (it found its host gone, say).
  bool EndedBeforeStarting() const {
    pollfd ended{spawned_->pidfd.Get(), POLLIN, 0};
    return ::poll(&ended, 1, 0) == 1 && !PastItsExec();
  }

  bool Fail(const char* what, int error) {
    *failure_ = std::string(what) + ": " + ErrorText(error);
    return false;
  }

  // A failure after the clone: the child is ended and reaped before return.
  bool Discard(const char* what, int error) {
    EndChild(spawned_->pidfd.Get());
    spawned_->pidfd.Reset();
    spawned_->pid = -1;
    return Fail(what, error);
  }

  const SpawnPlan& plan_;
  SpawnedWorker* spawned_;
  std::string* failure_;
  UniqueFd handshake_;
  bool namespaces_refused_ = false;
  bool namespaces_unusable_ = false;
  int executable_ = -1;
  std::string cloning_thread_;
  std::vector<std::string> arguments_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

}  // namespace

bool SpawnWorker(const SpawnPlan& plan, SpawnedWorker* spawned, std::string* failure) {
  bool started = false;
  if (!RunOnSpawnerThread([&] { started = Spawn(plan, spawned, failure).Run(); })) {
    *failure = kSpawnerSilent;
  }
  return started;
}

bool ReapChild(int pidfd, siginfo_t* info, bool wait) {
  int result;
  do {
    *info = siginfo_t{};
    result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), info,
                      WEXITED | __WALL | (wait ? 0 : WNOHANG));
  } while (result < 0 && errno == EINTR);
  return result == 0 && info->si_pid != 0;
}

}  // namespace svg
