#pragma once
// The add-on's half of the file broker: one process of the host's own
// identity, started from the worker program on first need and again should
// it end, that opens files for every worker (sandbox/broker/). Each worker
// gets a channel of its own to it, whose other end goes to the broker over
// its control socket.

#include <sys/types.h>

#include <string>

#include "wire/unique_fd.h"

namespace svg {

// The worker's end of a new channel to this process's broker, starting the
// broker from `executable` first if none runs here (a forked child starts
// its own). Invalid, with *failure saying why, when no broker can be had;
// the worker then opens files itself and names the broker missing.
UniqueFd NewBrokerChannel(const std::string& executable, std::string* failure);

// The process id of the broker this process started, -1 while none runs:
// what a worker waits for while the broker opens its files.
pid_t FileBrokerPid() noexcept;

}  // namespace svg
