#pragma once
// What a host's other thread may do beside the add-on at any moment: fork a
// child that exits at once, and reap it, again and again.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace forking_thread {

// Forks and reaps until `stop`; sets `failed` when a fork, its reaping or
// its child's exit goes wrong.
inline void ForkUntil(const std::atomic<bool>& stop, std::atomic<bool>& failed) {
  while (!stop) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) failed = true;
  }
}

}  // namespace forking_thread
