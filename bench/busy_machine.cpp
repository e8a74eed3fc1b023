/*
 * Starts each spinning process through SpawnRole, keeps its pid, and kills and reaps them all on
 * destruction.
 */
#include "busy_machine.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "child_process.h"
#include "processor_time.h"

namespace bench {

BusyMachine::BusyMachine(unsigned perCore) {
  const unsigned count = perCore * std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) {
    pid_t pid = 0;
    try {
      pid = SpawnRole("spin", {});
    } catch (...) {
      // No destructor runs for an object whose constructor throws, so the children started so far
      // are stopped here.
      Stop();
      throw;
    }
    IgnoreChild(pid);
    children_.push_back(pid);
  }
}

BusyMachine::~BusyMachine() { Stop(); }

void BusyMachine::Stop() {
  // All are signalled before the first wait, so none keeps spinning while another is reaped.
  for (const pid_t pid : children_) kill(pid, SIGKILL);
  for (const pid_t pid : children_) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    CountChildAgain(pid);
  }
  children_.clear();
}

}  // namespace bench
