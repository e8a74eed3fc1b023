#pragma once
// The worker's own limit on one request, a convenience only: code in the
// worker can disarm it, so what ends a runaway is the add-on's deadline, the
// parent-death signal and the kernel's processor-time limit
// (resource_limits.h). A processor-time timer (SIGXCPU) and an alarm
// (SIGALRM) end the process, but only while a request is being handled: a
// signal that finds the worker idle is ignored, so neither is disarmed after
// each request. Arming them costs two system calls, made again only once a
// second of wall-clock or processor time has passed since they were armed: a
// request then has at least the limits less a second's worth.

#include <time.h>

#include <chrono>

namespace svg::renderer {

class SelfDeadline {
 public:
  SelfDeadline();
  ~SelfDeadline();
  SelfDeadline(const SelfDeadline&) = delete;
  SelfDeadline& operator=(const SelfDeadline&) = delete;

  // A request begins: the limits count from now.
  void Arm();
  // The request is answered, and the worker has used `processor_time` in
  // all: a late signal finds the worker idle.
  void Idle(std::chrono::nanoseconds processor_time);

 private:
  timer_t cpu_timer_{};
  bool has_cpu_timer_ = false;
  bool armed_ = false;
  std::chrono::steady_clock::time_point armed_at_{};
  std::chrono::nanoseconds processor_time_armed_{0};
  std::chrono::nanoseconds processor_time_idle_{0};
};

}  // namespace svg::renderer
