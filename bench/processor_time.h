// Processor time of the host and its workers together: this process (every
// thread), its children it has reaped, and the live processes whose parent it
// is (listed in /proc/self/task/*/children, or found by their parent in
// /proc/<pid>/stat), timed by /proc/<pid>/schedstat. The workers are such children; processes
// the benchmark starts to load the machine are left out.
#pragma once

#include <sys/types.h>

namespace bench {

// Counts from its construction.
class ProcessorTimer {
 public:
  ProcessorTimer();
  // Seconds of user and system time since construction.
  double Seconds() const;

 private:
  double start_;
};

// Leaves a child of this process out of ProcessorTimer (a busy process the
// benchmark started), or takes it back in.
void IgnoreChild(pid_t pid);
void CountChildAgain(pid_t pid);

}  // namespace bench
