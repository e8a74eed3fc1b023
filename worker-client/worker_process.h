#pragma once
// One renderer worker process as the add-on sees it: its process id and our
// end of its socket. Destroying it kills and reaps the process.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "canvas.h"
#include "worker/unique_fd.h"

namespace svg {

// How a worker ended, as far as waitpid could tell.
struct WorkerEnd {
  enum class Kind { kExited, kSignalled, kUnknown } kind = Kind::kUnknown;
  int code = 0;  // exit status or signal number
};

class WorkerProcess {
 public:
  // Starts `executable` with the other end of a new socket pair on the
  // worker's fixed descriptor, /dev/null as standard input and output, and the
  // host's environment and standard error. Null, with *failure saying why,
  // when it cannot be started.
  static std::unique_ptr<WorkerProcess> Start(const std::string& executable, std::string* failure);

  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  ~WorkerProcess();

  int Socket() const { return socket_.Get(); }
  pid_t Pid() const { return pid_; }

  // An idle worker has nothing to say: anything readable or a hang-up on its
  // socket means that it died or misbehaves while it waited.
  bool LooksIdle() const;

  // For a worker that is already on its way out: closes the socket, gives it
  // `grace` to exit by itself, kills it if it has not, and reaps it.
  WorkerEnd AwaitExit(std::chrono::milliseconds grace);

  // Kills the worker with SIGKILL and reaps it.
  WorkerEnd Kill();

  // The canvas this worker holds mapped from an earlier render, if any.
  std::unique_ptr<Canvas> canvas;

  // A worker that said it ends after its answer is not taken back by the pool.
  bool retiring = false;

 private:
  WorkerProcess(pid_t pid, UniqueFd socket) : pid_(pid), socket_(std::move(socket)) {}
  WorkerEnd Reap(bool block);

  pid_t pid_;
  UniqueFd socket_;
  bool reaped_ = false;
};

// "crashed with signal 6 (SIGABRT)", "exited with status 3", ... for the log.
std::string DescribeEnd(const WorkerEnd& end);

}  // namespace svg
