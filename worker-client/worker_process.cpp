#include "worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "deadline_io.h"
#include "memory_file.h"
#include "wire/protocol.h"
#include "worker-launch/descriptor_text.h"
#include "worker-launch/broker_process.h"
#include "worker-launch/process_identity.h"
#include "worker-launch/spawner_thread.h"
#include "worker-launch/worker_environment.h"
#include "worker-launch/worker_spawn.h"

extern char** environ;

namespace svg {
namespace {

// A worker that was sent SIGKILL is gone at once unless the kernel holds it in
// an uninterruptible wait; beyond this it is left for the kernel to finish.
constexpr std::chrono::milliseconds kKillWait{5'000};

// The worker's standard error: a memory file of a fixed size (sealed, so
// that the worker can neither grow it without bound nor shrink it under the
// add-on's view), and that view, shared and writable so that the add-on can
// empty it. The worker rewinds it at each request.
UniqueFd ErrorOutputFile(MemoryMapping* view) {
  UniqueFd file = CreateMemoryFile("svg-worker-stderr", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (!file.Valid() || ::ftruncate(file.Get(), static_cast<off_t>(kErrorWindowBytes)) != 0 ||
      ::fcntl(file.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    return UniqueFd();
  }
  *view = MemoryMapping(file.Get(), kErrorWindowBytes, PROT_READ | PROT_WRITE);
  if (!view->Valid()) return UniqueFd();
  return AboveFixedDescriptors(std::move(file));
}


}  // namespace

std::unique_ptr<WorkerProcess> WorkerProcess::Start(const std::string& executable,
                                                    std::string* failure) {
  // Its descriptors are made and listed on the spawner thread, inside a
  // scope that a fork waits for: a caller that waits for the spawner holds
  // no such scope, so that a fork never waits for one whose end waits for the
  // spawner, whose own scope waits for the fork.
  std::unique_ptr<WorkerProcess> started;
  const bool ran = RunOnSpawnerThread([&] {
    const NewWorkerDescriptors starting;
    started = Launch(executable, failure);
  });
  if (!ran) {
    *failure = executable + ": the thread that starts workers did not take the start up in time";
  }
  return started;
}

std::unique_ptr<WorkerProcess> WorkerProcess::Launch(const std::string& executable,
                                                     std::string* failure) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    *failure = "socketpair: " + ErrorText(errno);
    return nullptr;
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs = AboveFixedDescriptors(UniqueFd(ends[1]));
  MemoryMapping error_view;
  const UniqueFd error_output = ErrorOutputFile(&error_view);
  if (!theirs.Valid() || !error_output.Valid()) {
    *failure = "worker descriptors: " + ErrorText(errno);
    return nullptr;
  }
  // The worker gets its standard error write-only, which it cannot map;
  // the add-on keeps the readable one.
  const UniqueFd writes_only = AboveFixedDescriptors(WriteOnlyCopy(error_output.Get()));
  // Without a broker the worker opens its files itself, and says so.
  std::string broker_failure;
  const UniqueFd broker_channel = NewBrokerChannel(executable, &broker_failure);
  SpawnPlan plan;
  plan.executable = executable;
  plan.broker_channel = broker_channel.Get();
  plan.socket = theirs.Get();
  plan.error_output = writes_only.Valid() ? writes_only.Get() : error_output.Get();
  plan.environment = WorkerEnvironment(environ);
  plan.arguments = {executable};
  SpawnedWorker spawned;
  std::string spawn_failure;
  if (!SpawnWorker(plan, &spawned, &spawn_failure)) {
    *failure = executable + ": " + spawn_failure;
    return nullptr;
  }
  clockid_t cpu_clock = CLOCK_MONOTONIC;
  ::clock_getcpuclockid(spawned.pid, &cpu_clock);
  const uint64_t start_time = StartTime(spawned.pid);
  // Every wait on the socket ends within the deadline's check interval.
  SetWaitLimits(ours.Get());
  // Out of memory here, the worker that was just started is ended and
  // reaped rather than left behind.
  auto* process = new (std::nothrow)
      WorkerProcess(CurrentProcessId(), spawned.pid, start_time, std::move(spawned.pidfd),
                    std::move(ours), std::move(error_view), cpu_clock, spawned.own_pid_namespace);
  if (process == nullptr) {
    ::pidfd_send_signal(spawned.pidfd.Get(), SIGKILL, nullptr, 0);
    siginfo_t info{};
    ReapChild(spawned.pidfd.Get(), &info, true);
    throw std::bad_alloc();
  }
  return std::unique_ptr<WorkerProcess>(process);
}

WorkerProcess::~WorkerProcess() {
  const bool owned = OwnedHere();
  if (!ended_) {
    if (owned) {
      Kill();
    } else {
      Abandon();
    }
  }
  if (owned && end_listener != nullptr) end_listener->WorkerEnded();
}

bool WorkerProcess::LooksIdle() const {
  if (!DescriptorsIntact()) return false;
  pollfd entry{socket_.Get(), POLLIN, 0};
  return ::poll(&entry, 1, 0) == 0;
}

bool WorkerProcess::DescriptorsIntact() const { return socket_.StillOpen() && pidfd_.StillOpen(); }

std::string WorkerProcess::TakeErrorOutput(std::optional<uint32_t> written) {
  if (!error_output_.Valid()) return {};
  // More than enough for the last lines; a worker that wrote a lot is not
  // read in full.
  constexpr size_t kTailBytes = 16 * 1024;
  const char* window = reinterpret_cast<const char*>(error_output_.Data());
  const size_t length =
      written ? std::min<size_t>(*written, kErrorWindowBytes) : ::strnlen(window, kErrorWindowBytes);
  const size_t start = length > kTailBytes ? length - kTailBytes : 0;
  std::string text(window + start, length - start);
  // Its pages go back to the system; the next request's lines start afresh.
  ::madvise(error_output_.Data(), kErrorWindowBytes, MADV_REMOVE);
  return text;
}

// On kernels before pidfs every pidfd is the same file: the process it
// names tells ours from one the host opened under the same number (where
// /proc cannot tell, the file alone has to do).
bool WorkerProcess::PidfdIntact() const {
  if (!pidfd_.StillOpen()) return false;
  const pid_t named = PidfdProcess(pidfd_.Get());
  return named == pid_ || named == kUntoldProcess;
}

bool WorkerProcess::TakeFreshPidfd() {
  if (start_time_ == 0) return false;
  UniqueFd fresh(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  // Opened first, so that the process checked is the one it names: a pid
  // that was reaped and handed out again names a later start.
  if (!fresh.Valid() || StartTime(pid_) != start_time_) return false;
  pidfd_ = WorkerFd(std::move(fresh));
  return true;
}

bool WorkerProcess::OwnedHere() const { return made_in_.Here() && CurrentProcessId() == owner_; }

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
  if (!PidfdIntact() && !TakeFreshPidfd()) return Lost();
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
  if (!PidfdIntact() && !TakeFreshPidfd()) return Lost();
  ::pidfd_send_signal(pidfd_.Get(), SIGKILL, nullptr, 0);
  WaitForExit(kKillWait);
  return Reap();
}

WorkerEnd WorkerProcess::Reap() {
  ended_ = true;
  siginfo_t info{};
  const bool reaped = ReapChild(pidfd_.Get(), &info, false);
  pidfd_.Reset();
  // Another waiter of the host (waitid with __WALL) may have reaped it: the
  // way it ended is then lost.
  if (!reaped) return {};
  if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
    return {WorkerEnd::Kind::kSignalled, info.si_status};
  }
  if (info.si_code != CLD_EXITED) return {};
  // Pid 1 of its own namespace cannot die of a signal it raises itself (an
  // abort): it ends with 128 + the signal instead.
  if (own_pid_namespace_ && info.si_status > 128 && info.si_status < 128 + NSIG) {
    return {WorkerEnd::Kind::kSignalled, info.si_status - 128};
  }
  return {WorkerEnd::Kind::kExited, info.si_status};
}

// The host closed the pidfd's number and the worker's pid no longer names
// it: reaped by the host already (or /proc is missing). Nothing is left to
// signal or to wait for.
WorkerEnd WorkerProcess::Lost() {
  ended_ = true;
  pidfd_.Reset();
  return {};
}

void WorkerProcess::Abandon() {
  ended_ = true;
  socket_.Reset();
  pidfd_.Reset();
  error_output_ = MemoryMapping();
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
