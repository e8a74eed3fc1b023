#pragma once
// The worker's own limit on one request, a convenience only: code in the
// worker can disarm it, so what ends a runaway is the add-on's deadline, the
// parent-death signal and the kernel's processor-time limit
// (resource_limits.h). A processor-time timer (SIGXCPU) and an alarm
// (SIGALRM) end the process, but only while a request is being handled: a
// signal that finds the worker idle is ignored, so neither is disarmed after
// each request, and arming them costs two system calls a request.

#include <time.h>

namespace svg::renderer {

class SelfDeadline {
 public:
  SelfDeadline();
  ~SelfDeadline();
  SelfDeadline(const SelfDeadline&) = delete;
  SelfDeadline& operator=(const SelfDeadline&) = delete;

  // A request begins: the limits count from now.
  void Arm();
  // The request is answered: a late signal finds the worker idle.
  void Idle();

 private:
  timer_t cpu_timer_{};
  bool has_cpu_timer_ = false;
};

}  // namespace svg::renderer
