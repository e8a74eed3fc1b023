#include "worker/self_deadline.h"

#include <signal.h>
#include <unistd.h>

#include "worker/renderer_limits.h"

namespace svg::renderer {
namespace {

void SetCpuTimer(timer_t timer, time_t seconds) {
  itimerspec expiry{};
  expiry.it_value.tv_sec = seconds;
  ::timer_settime(timer, 0, &expiry, nullptr);
}

}  // namespace

SelfDeadline::SelfDeadline() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGXCPU;
  has_cpu_timer_ = ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &cpu_timer_) == 0;
}

SelfDeadline::~SelfDeadline() {
  if (has_cpu_timer_) ::timer_delete(cpu_timer_);
}

void SelfDeadline::Arm() {
  ::alarm(limits::kWorkerSelfDeadlineSeconds);
  if (has_cpu_timer_) SetCpuTimer(cpu_timer_, limits::kWorkerSelfCpuSeconds);
}

void SelfDeadline::Disarm() {
  if (has_cpu_timer_) SetCpuTimer(cpu_timer_, 0);
  ::alarm(0);
}

}  // namespace svg::renderer
