/*
 * Loads the processors by starting spinning child processes in the constructor, and ends them
 * through Stop.
 */
#include "busy_machine.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "child_process.h"
#include "processor_time.h"
#include "wire/processors.h"

namespace bench {

BusyMachine::BusyMachine(unsigned perCore) {
  // The processors this process may run on (a cpuset, a mask), not the machine's.
  const unsigned count = perCore * static_cast<unsigned>(svg::ProcessorCount());
  for (unsigned i = 0; i < count; ++i) {
    pid_t pid = 0;
    try {
      pid = SpawnRole("spin", {});
    } catch (...) {
      // A constructor that throws gets no destructor call, so the children already started are
      // ended here.
      Stop();
      throw;
    }
    IgnoreChild(pid);
    children_.push_back(pid);
  }
}

BusyMachine::~BusyMachine() { Stop(); }

void BusyMachine::Stop() {
  // All are killed before the first wait, so none spins on while another is reaped.
  for (const pid_t pid : children_) kill(pid, SIGKILL);
  for (const pid_t pid : children_) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    CountChildAgain(pid);
  }
  children_.clear();
}

}  // namespace bench
