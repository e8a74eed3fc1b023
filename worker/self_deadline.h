#pragma once
// The worker's own limit on one request, for when no one is left to enforce
// one: if the add-on dies while a document keeps this process busy, no one
// would ever read the answer. A processor-time timer (SIGXCPU) and an alarm
// (SIGALRM) end the process by their signals' default actions.

#include <time.h>

namespace svg::renderer {

class SelfDeadline {
 public:
  SelfDeadline();
  ~SelfDeadline();
  SelfDeadline(const SelfDeadline&) = delete;
  SelfDeadline& operator=(const SelfDeadline&) = delete;

  void Arm();
  void Disarm();

 private:
  timer_t cpu_timer_{};
  bool has_cpu_timer_ = false;
};

}  // namespace svg::renderer
