#include "worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "deadline_io.h"
#include "worker/protocol.h"
#include "worker_environment.h"

extern char** environ;

namespace svg {
namespace {

// A worker that was sent SIGKILL is gone at once unless the kernel holds it in
// an uninterruptible wait; beyond this it is left for the kernel to finish.
constexpr std::chrono::milliseconds kKillWait{5'000};

std::string ErrorText(int error) {
  char buffer[128];
  // GNU strerror_r: returns the text, in the buffer or a static one.
  return strerror_r(error, buffer, sizeof(buffer));
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* Get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// The host's signal mask and ignored signals are its own business: the worker
// needs SIGALRM and the fatal signals at their defaults. A process group of
// its own keeps the terminal's Ctrl-C for the host's group away from it.
int SetAttributes(posix_spawnattr_t* attributes) {
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (int error = posix_spawnattr_setsigdefault(attributes, &all)) return error;
  if (int error = posix_spawnattr_setsigmask(attributes, &none)) return error;
  if (int error = posix_spawnattr_setpgroup(attributes, 0)) return error;
  return posix_spawnattr_setflags(
      attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

int ArrangeDescriptors(posix_spawn_file_actions_t* actions, int socket, int error_output) {
  if (int error = posix_spawn_file_actions_adddup2(actions, socket, protocol::kWorkerSocketFd)) {
    return error;
  }
  if (int error = posix_spawn_file_actions_adddup2(actions, error_output, STDERR_FILENO)) {
    return error;
  }
  if (int error =
          posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
    return error;
  }
  return posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
}

// dup2 onto the same number would leave close-on-exec set, and a descriptor
// among the worker's fixed ones could be overwritten by another dup2 before
// it is read: keep what we pass above them. (A host that closed its standard
// descriptors gets low numbers from the kernel.)
UniqueFd AboveFixedDescriptors(UniqueFd fd) {
  if (!fd.Valid() || fd.Get() > protocol::kWorkerSocketFd) return fd;
  return UniqueFd(::fcntl(fd.Get(), F_DUPFD_CLOEXEC, protocol::kWorkerSocketFd + 1));
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns the worker; the error number on failure.
int Spawn(const std::string& executable, int socket, int error_output, pid_t* pid) {
  SpawnActions actions;
  SpawnAttributes attributes;
  if (int error = ArrangeDescriptors(actions.Get(), socket, error_output)) return error;
  if (int error = SetAttributes(attributes.Get())) return error;
  std::vector<std::string> environment = WorkerEnvironment(environ);
  std::vector<char*> envp = Pointers(environment);
  char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  return ::posix_spawn(pid, executable.c_str(), actions.Get(), attributes.Get(), argv,
                       envp.data());
}

}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::string& executable,
                                                    std::string* failure) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *failure = "socketpair: " + ErrorText(errno);
    return nullptr;
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs = AboveFixedDescriptors(UniqueFd(ends[1]));
  UniqueFd error_output =
      AboveFixedDescriptors(UniqueFd(::memfd_create("svg-worker-stderr", MFD_CLOEXEC)));
  if (!theirs.Valid() || !error_output.Valid()) {
    *failure = "worker descriptors: " + ErrorText(errno);
    return nullptr;
  }
  pid_t pid = -1;
  if (int error = Spawn(executable, theirs.Get(), error_output.Get(), &pid)) {
    *failure = executable + ": " + ErrorText(error);
    return nullptr;
  }
  // Taken before anything else can reap the child: from here on it is only
  // ever named by this descriptor.
  UniqueFd pidfd(::pidfd_open(pid, 0));
  if (!pidfd.Valid()) {
    const int error = errno;
    theirs.Reset();
    ours.Reset();  // the worker ends on end of file, and by its own alarm
    *failure = "pidfd_open: " + ErrorText(error);
    return nullptr;
  }
  clockid_t cpu_clock = CLOCK_MONOTONIC;
  ::clock_getcpuclockid(pid, &cpu_clock);
  // Every wait on the socket ends within the deadline's check interval.
  SetWaitLimits(ours.Get());
  // Out of memory here, the worker that was just started is ended and
  // reaped rather than left behind.
  auto* process = new (std::nothrow) WorkerProcess(::getpid(), std::move(pidfd), std::move(ours),
                                                   std::move(error_output), cpu_clock);
  if (process == nullptr) {
    ::pidfd_send_signal(pidfd.Get(), SIGKILL, nullptr, 0);
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(pidfd.Get()), &info, WEXITED) < 0 &&
           errno == EINTR) {
    }
    throw std::bad_alloc();
  }
  return std::unique_ptr<WorkerProcess>(process);
}

WorkerProcess::~WorkerProcess() {
  if (ended_) return;
  if (OwnedHere()) {
    Kill();
  } else {
    Abandon();
  }
}

bool WorkerProcess::LooksIdle() const {
  pollfd entry{socket_.Get(), POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

bool WorkerProcess::OwnedHere() const { return made_in_.Here() && ::getpid() == owner_; }

bool WorkerProcess::WaitForExit(std::chrono::milliseconds timeout) const {
  // A pidfd becomes readable when its process has ended.
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd entry{pidfd_.Get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

WorkerEnd WorkerProcess::AwaitExit(std::chrono::milliseconds grace) {
  socket_.Reset();
  if (ended_) return {};
  if (!OwnedHere()) {
    Abandon();
    return {};
  }
  if (WaitForExit(grace)) return Reap();
  return Kill();
}

WorkerEnd WorkerProcess::Kill() {
  socket_.Reset();
  if (ended_) return {};
  if (!OwnedHere()) {
    Abandon();
    return {};
  }
  ::pidfd_send_signal(pidfd_.Get(), SIGKILL, nullptr, 0);
  WaitForExit(kKillWait);
  return Reap();
}

WorkerEnd WorkerProcess::Reap() {
  ended_ = true;
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.Get()), &info, WEXITED | WNOHANG);
  } while (result < 0 && errno == EINTR);
  pidfd_.Reset();
  // ECHILD: the host ignores SIGCHLD (the kernel reaped it) or reaped it
  // itself; the way it ended is then lost.
  if (result < 0 || info.si_pid == 0) return {};
  if (info.si_code == CLD_EXITED) return {WorkerEnd::Kind::kExited, info.si_status};
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    return {WorkerEnd::Kind::kSignalled, info.si_status};
  }
  return {};
}

void WorkerProcess::Abandon() {
  ended_ = true;
  socket_.Reset();
  pidfd_.Reset();
  stderr_.Reset();
  canvas.reset();
}

std::string DescribeEnd(const WorkerEnd& end) {
  switch (end.kind) {
    case WorkerEnd::Kind::kSignalled: {
      const char* name = sigabbrev_np(end.code);
      return "crashed with signal " + std::to_string(end.code) +
             (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    }
    case WorkerEnd::Kind::kExited:
      return "exited with status " + std::to_string(end.code);
    case WorkerEnd::Kind::kUnknown:
      break;
  }
  return "ended without an answer (its exit status was not available)";
}

}  // namespace svg
