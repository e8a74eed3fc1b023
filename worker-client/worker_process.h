#pragma once
// One renderer worker process as the add-on sees it: a pidfd for the process,
// our end of its socket, and a view of the memory file it has for standard
// error (whose descriptor is the worker's alone: a mapping outlives it).
// Destroying it kills and reaps the process through the pidfd: a bare
// process id may already name a stranger when the host reaps children itself.
// Should the host have closed the pidfd's number, a pidfd made afresh from
// the process id serves, once the process it names is shown to have started
// when the worker did (a process id is only reused after a reap).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "canvas.h"
#include "wire/memory_mapping.h"
#include "wire/unique_fd.h"
#include "worker-launch/process_owner.h"
#include "worker-launch/worker_fd.h"

namespace svg {

// How a worker ended, as far as the kernel could still tell.
struct WorkerEnd {
  enum class Kind { kExited, kSignalled, kUnknown } kind = Kind::kUnknown;
  int code = 0;  // exit status or signal number
};

// The worker's standard error as the add-on sees it: a window of this many
// bytes of its memory file, which cannot grow beyond (later writes fail, and
// the last lines of a request that wrote more are lost). Its pages cost
// memory only where the worker wrote.
inline constexpr size_t kErrorWindowBytes = size_t{1} << 20;

// Told when a worker this process started has ended (its pool counts them).
class WorkerEndListener {
 public:
  virtual void WorkerEnded() noexcept = 0;

 protected:
  ~WorkerEndListener() = default;
};

class WorkerProcess {
 public:
  // Starts `executable` (worker_spawn.h: in namespaces of its own where the
  // kernel allows, from the file first found at that path) with the other
  // end of a new socket pair on the worker's fixed descriptor, /dev/null as
  // standard input and output, a memory file as standard error and only the
  // host's font and locale settings as environment. Null, with *failure
  // saying why, when it cannot be started; no process is left then.
  static std::unique_ptr<WorkerProcess> Start(const std::string& executable, std::string* failure);

  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  ~WorkerProcess();

  int Socket() const { return socket_.Get(); }
  // Its socket's and its pidfd's numbers still name what they were opened
  // for: a host that closed them (and perhaps opened files of its own under
  // the same numbers) leaves a worker that is only ever ended.
  bool DescriptorsIntact() const;
  // What the worker wrote to its standard error: `written` bytes when it
  // said how many, else up to the first zero byte. The window is emptied
  // after it was read, and after the start-up's lines.
  std::string TakeErrorOutput(std::optional<uint32_t> written);
  // The clock of the worker's processor time; reading it needs no rights.
  clockid_t CpuClock() const { return cpu_clock_; }
  // Its process id, for reading its scheduler statistics in /proc: never
  // for signalling (see above).
  pid_t Pid() const { return pid_; }

  // An idle worker has nothing to say: anything readable or a hang-up on its
  // socket means that it died or misbehaves while it waited.
  bool LooksIdle() const;

  // Started by this process, not inherited across a fork of the host. A
  // worker that is not is only ever let go of (see Abandon), never used.
  bool OwnedHere() const;

  // For a worker that is already on its way out: closes the socket, gives it
  // `grace` to exit by itself, kills it if it has not, and reaps it.
  WorkerEnd AwaitExit(std::chrono::milliseconds grace);

  // Kills the worker with SIGKILL and reaps it.
  WorkerEnd Kill();

  // Lets go of a worker that belongs to the parent of a forked host: closes
  // this process's copies of its descriptors and never signals or waits.
  void Abandon();

  // The canvas this worker holds mapped from an earlier render, if any.
  std::unique_ptr<Canvas> canvas;

  // A worker that said it ends after its answer is not taken back by the pool.
  bool retiring = false;

  // Names this worker within its pool, so that a document can ask for the
  // worker that parsed it.
  uint64_t serial = 0;

  // Requests sent to it, and its processor time when it last went idle: the
  // pool replaces worn workers and ends those that run while idle.
  uint32_t requests = 0;
  std::chrono::nanoseconds processor_time_when_idle{0};
  // When it last went idle.
  std::chrono::steady_clock::time_point idle_since{};

  // Told once this worker has ended, if it was started here.
  WorkerEndListener* end_listener = nullptr;

 private:
  WorkerProcess(pid_t owner, pid_t pid, uint64_t start_time, UniqueFd pidfd, UniqueFd socket,
                MemoryMapping error_output, clockid_t cpu_clock, bool own_pid_namespace)
      : owner_(owner),
        pid_(pid),
        start_time_(start_time),
        pidfd_(std::move(pidfd)),
        socket_(std::move(socket)),
        error_output_(std::move(error_output)),
        cpu_clock_(cpu_clock),
        own_pid_namespace_(own_pid_namespace) {}
  static std::unique_ptr<WorkerProcess> Launch(const std::string& executable,
                                               std::string* failure);
  bool WaitForExit(std::chrono::milliseconds timeout) const;
  bool PidfdIntact() const;
  bool TakeFreshPidfd();
  WorkerEnd Lost();
  WorkerEnd Reap();

  pid_t owner_;
  pid_t pid_;
  uint64_t start_time_;  // in clock ticks since boot; 0 when /proc could not tell
  ProcessOwner made_in_;
  // Listed, so that a forked child closes them wherever this object is.
  WorkerFd pidfd_;
  WorkerFd socket_;
  MemoryMapping error_output_;
  clockid_t cpu_clock_;
  bool own_pid_namespace_;
  bool ended_ = false;
};

// "crashed with signal 6 (SIGABRT)", "exited with status 3", ... for the log.
std::string DescribeEnd(const WorkerEnd& end);

}  // namespace svg
