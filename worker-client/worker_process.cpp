#include "worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "worker/protocol.h"

extern char** environ;

namespace svg {
namespace {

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

// The host's signal mask and ignored signals are its own business; the
// worker needs SIGALRM and the fatal signals at their defaults.
int ResetSignals(posix_spawnattr_t* attributes) {
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  if (int error = posix_spawnattr_setsigdefault(attributes, &all)) return error;
  if (int error = posix_spawnattr_setsigmask(attributes, &none)) return error;
  return posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

int ArrangeDescriptors(posix_spawn_file_actions_t* actions, int worker_end) {
  if (int error =
          posix_spawn_file_actions_adddup2(actions, worker_end, protocol::kWorkerSocketFd)) {
    return error;
  }
  if (int error =
          posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0)) {
    return error;
  }
  return posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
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
  UniqueFd theirs(ends[1]);
  // dup2 onto the same number would leave close-on-exec set: move it away.
  if (theirs.Get() == protocol::kWorkerSocketFd) {
    theirs = UniqueFd(::fcntl(theirs.Get(), F_DUPFD_CLOEXEC, protocol::kWorkerSocketFd + 1));
  }
  SpawnActions actions;
  SpawnAttributes attributes;
  int error = theirs.Valid() ? 0 : errno;
  if (error == 0) error = ArrangeDescriptors(actions.Get(), theirs.Get());
  if (error == 0) error = ResetSignals(attributes.Get());
  pid_t pid = -1;
  char* const argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  if (error == 0) {
    error = ::posix_spawn(&pid, executable.c_str(), actions.Get(), attributes.Get(), argv, environ);
  }
  if (error != 0) {
    *failure = executable + ": " + ErrorText(error);
    return nullptr;
  }
  // Requests wait in poll(), never in a blocking call.
  ::fcntl(ours.Get(), F_SETFL, ::fcntl(ours.Get(), F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<WorkerProcess>(new WorkerProcess(pid, std::move(ours)));
}

WorkerProcess::~WorkerProcess() {
  if (!reaped_) Kill();
}

bool WorkerProcess::LooksIdle() const {
  pollfd entry{socket_.Get(), POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

WorkerEnd WorkerProcess::AwaitExit(std::chrono::milliseconds grace) {
  socket_.Reset();
  const auto give_up = std::chrono::steady_clock::now() + grace;
  while (!reaped_ && std::chrono::steady_clock::now() < give_up) {
    const WorkerEnd end = Reap(false);
    if (reaped_) return end;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Kill();
}

WorkerEnd WorkerProcess::Kill() {
  socket_.Reset();
  if (reaped_) return {};
  // Until it is reaped the process id cannot name anyone else (unless the host
  // ignores SIGCHLD, in which case the kernel reaps at once and the id is
  // unlikely to be reused within this instant).
  ::kill(pid_, SIGKILL);
  return Reap(true);
}

WorkerEnd WorkerProcess::Reap(bool block) {
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return {};
  // ECHILD: the host ignores SIGCHLD (the kernel reaped it) or reaped it itself.
  reaped_ = true;
  if (result < 0) return {};
  if (WIFEXITED(status)) return {WorkerEnd::Kind::kExited, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return {WorkerEnd::Kind::kSignalled, WTERMSIG(status)};
  return {};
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
