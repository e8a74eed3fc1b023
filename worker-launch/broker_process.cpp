#include "broker_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "descriptor_text.h"
#include "process_identity.h"
#include "process_owner.h"
#include "wire/descriptor_passing.h"
#include "wire/protocol.h"
#include "worker_environment.h"
#include "worker_fd.h"
#include "worker_spawn.h"

extern char** environ;

namespace svg {
namespace {

// The worker program's option that makes it the broker.
constexpr char kBrokerOption[] = "--file-broker";

// The running broker of this process. Listed descriptors: a forked child
// closes its copies and starts a broker of its own.
struct Broker {
  ProcessOwner made_in;
  WorkerFd control;
  WorkerFd pidfd;
  pid_t pid = -1;
  uint64_t start_time = 0;
  // The broker a forked child inherited, left as it is and kept reachable.
  Broker* inherited = nullptr;
};

std::mutex g_mutex;
Broker* g_broker = nullptr;  // lives until the process ends, like the pool
// Its process id for the sleep meter, read without the lock.
std::atomic<pid_t> g_broker_pid{-1};

// A child's workers use a broker of its own, once it has one.
void ResetInChild() {
  new (&g_mutex) std::mutex;
  g_broker_pid.store(-1, std::memory_order_relaxed);
}
pthread_once_t g_registered = PTHREAD_ONCE_INIT;
void Register() { ::pthread_atfork(nullptr, nullptr, ResetInChild); }

bool Start(const std::string& executable, Broker* broker, std::string* failure) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    *failure = "socketpair: " + ErrorText(errno);
    return false;
  }
  UniqueFd ours(ends[0]);
  UniqueFd theirs = AboveFixedDescriptors(UniqueFd(ends[1]));
  // What it says on the way (a confinement that failed) is kept nowhere.
  UniqueFd error_output =
      AboveFixedDescriptors(UniqueFd(::memfd_create("svg-broker-stderr", MFD_CLOEXEC)));
  if (!theirs.Valid() || !error_output.Valid()) {
    *failure = "broker descriptors: " + ErrorText(errno);
    return false;
  }
  SpawnPlan plan;
  plan.executable = executable;
  plan.socket = theirs.Get();
  plan.error_output = error_output.Get();
  plan.environment = WorkerEnvironment(environ);
  plan.arguments = {executable, kBrokerOption};
  plan.host_identity = true;
  SpawnedWorker spawned;
  if (!SpawnWorker(plan, &spawned, failure)) return false;
  broker->control = WorkerFd(std::move(ours));
  broker->pidfd = WorkerFd(std::move(spawned.pidfd));
  broker->pid = spawned.pid;
  g_broker_pid.store(spawned.pid, std::memory_order_relaxed);
  broker->start_time = StartTime(spawned.pid);
  return true;
}

// Its pidfd, or, where the host closed it and took the number for a file of
// its own, one made afresh once the pid is shown to name the same start.
bool PidfdIntact(Broker* broker) {
  if (broker->pidfd.StillOpen()) {
    const pid_t named = PidfdProcess(broker->pidfd.Get());
    if (named == broker->pid || named == kUntoldProcess) return true;
  }
  if (broker->start_time == 0) return false;
  UniqueFd fresh(static_cast<int>(::syscall(SYS_pidfd_open, broker->pid, 0)));
  if (!fresh.Valid() || StartTime(broker->pid) != broker->start_time) return false;
  broker->pidfd = WorkerFd(std::move(fresh));
  return true;
}

// A broker that ended is reaped; its successor starts on the next need.
void Forget(Broker* broker) {
  if (broker->pid > 0 && PidfdIntact(broker)) {
    ::syscall(SYS_pidfd_send_signal, broker->pidfd.Get(), SIGKILL, nullptr, 0);
    siginfo_t info{};
    ReapChild(broker->pidfd.Get(), &info, true);
  }
  broker->control.Reset();
  broker->pidfd.Reset();
  broker->pid = -1;
  broker->start_time = 0;
  g_broker_pid.store(-1, std::memory_order_relaxed);
}

// 0, or the errno of a send that failed.
int SendEnd(int control, int end) {
  ssize_t sent;
  do {
    sent = SendDescriptors(control, 'c', &end, 1);
  } while (sent < 0 && errno == EINTR);
  return sent == 1 ? 0 : errno;
}

// A broker that has ended answers EPIPE, ECONNRESET.
bool Ended(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN; }

UniqueFd Channel(Broker* broker, std::string* failure, bool* ended) {
  // A host that closed every descriptor closed the broker's too (which then
  // ends): it is started afresh.
  if (!broker->control.StillOpen()) {
    *failure = "the file broker's socket was closed";
    *ended = true;
    return UniqueFd();
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    *failure = "socketpair: " + ErrorText(errno);
    return UniqueFd();
  }
  UniqueFd workers(ends[0]);
  UniqueFd brokers(ends[1]);
  if (int error = SendEnd(broker->control.Get(), brokers.Get())) {
    *failure = "the file broker: " + ErrorText(error);
    *ended = Ended(error);
    return UniqueFd();
  }
  return AboveFixedDescriptors(std::move(workers));
}

}  // namespace

pid_t FileBrokerPid() noexcept { return g_broker_pid.load(std::memory_order_relaxed); }

UniqueFd NewBrokerChannel(const std::string& executable, std::string* failure) {
  ::pthread_once(&g_registered, Register);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_broker == nullptr || !g_broker->made_in.Here()) {
    // A forked child's inherited one is left as it is.
    Broker* fresh = new (std::nothrow) Broker;
    if (fresh == nullptr) {
      *failure = "no memory for the file broker";
      return UniqueFd();
    }
    fresh->inherited = g_broker;
    g_broker = fresh;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!g_broker->control.Valid() && !Start(executable, g_broker, failure)) return UniqueFd();
    bool ended = false;
    UniqueFd channel = Channel(g_broker, failure, &ended);
    if (channel.Valid() || !ended) return channel;
    Forget(g_broker);  // it ended: once more with a new one
  }
  return UniqueFd();
}

}  // namespace svg
