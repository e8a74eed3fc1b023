// Scenarios that need a process of their own: a host that quits, forks,
// cancels or is killed, run in a forked child so that whatever it does ends
// with it.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace host_test {

// How a child ended. `hung`: it had not ended when the test gave up on it
// (long after anything it does should have finished) and was killed.
struct ChildEnd {
  bool hung = false;
  int status = 0;

  bool exitedWith(int code) const { return !hung && WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

inline std::string describe(const ChildEnd& end) {
  if (end.hung) return "hung";
  if (WIFSIGNALED(end.status)) return "killed by signal " + std::to_string(WTERMSIG(end.status));
  return "exited with status " + std::to_string(WEXITSTATUS(end.status));
}

// Waits for `child`; kills and reaps it after `patience`.
inline ChildEnd awaitChild(pid_t child, std::chrono::seconds patience) {
  ChildEnd end;
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const pid_t done = waitpid(child, &end.status, WNOHANG);
    if (done == child) return end;
    if (done < 0) return {true, 0};
    if (std::chrono::steady_clock::now() > giveUp) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(child, SIGKILL);
  waitpid(child, &end.status, 0);
  end.hung = true;
  return end;
}

// Runs `scenario` in a forked child, whose exit status is what it returns
// (or what it passes to exit() itself).
inline ChildEnd runInChild(const std::function<int()>& scenario,
                           std::chrono::seconds patience = std::chrono::seconds(60)) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(scenario());
  return awaitChild(child, patience);
}

// Runs `body` as runInChild does and answers its exit status: 128 + the
// signal if it was killed, -1 if it hung.
inline int exitStatusInChild(const std::function<int()>& body) {
  const ChildEnd end = runInChild(body);
  if (end.hung) return -1;
  return WIFEXITED(end.status) ? WEXITSTATUS(end.status) : 128 + WTERMSIG(end.status);
}

// The system call that thread `tid` of this process is blocked in, -1 when
// it runs or the kernel will not say.
inline long blockedIn(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  if (!(file >> number)) return -1;
  return number;
}

// Waits until thread `tid` is blocked in `syscall`; false when it never is.
inline bool awaitBlockedIn(pid_t tid, long syscall,
                           std::chrono::seconds patience = std::chrono::seconds(60)) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (blockedIn(tid) != syscall) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace host_test
