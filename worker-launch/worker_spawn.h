#pragma once
// Creates a worker process: a clone that hands back its pidfd atomically
// (a host that reaps it later cannot make that pidfd name a stranger), in
// new user, pid, network and IPC namespaces where the kernel allows. The
// child resets what it inherited from the host thread (directory, scheduling,
// pinning, signals, descriptors) and executes the worker from a descriptor.

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wire/unique_fd.h"

namespace svg {

struct SpawnedWorker {
  UniqueFd pidfd;
  pid_t pid = -1;
  // Namespace layers (sandbox_layers.h) that the kernel refused.
  uint32_t missing_layers = 0;
  // Pid 1 of a namespace of its own: it cannot die of a signal it raises
  // itself, and ends with status 128 + the signal instead.
  bool own_pid_namespace = false;
};

struct SpawnPlan {
  std::string executable;  // opened once per process (worker_location.h)
  int socket = -1;      // becomes the worker's fixed descriptor
  int error_output = -1;
  int broker_channel = -1;  // becomes the worker's channel to the file broker
  // No namespaces and no change of identity: the file broker, which opens
  // files for workers with the host's own rights.
  bool host_identity = false;
  std::vector<std::string> arguments;    // argv, the program's name first
  std::vector<std::string> environment;  // "NAME=value"
};

// Starts the worker; on failure answers false with *failure saying which
// step failed and why, and leaves no process behind.
bool SpawnWorker(const SpawnPlan& plan, SpawnedWorker* spawned, std::string* failure);

// Reaps the child behind `pidfd`, waiting for it to end if `wait`; false if
// it has not ended or the kernel could no longer tell how it ended.
bool ReapChild(int pidfd, siginfo_t* info, bool wait);

}  // namespace svg
