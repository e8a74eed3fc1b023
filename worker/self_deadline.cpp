#include "worker/self_deadline.h"

#include <signal.h>
#include <unistd.h>

#include "wire/renderer_limits.h"
#include "worker/own_death.h"

namespace svg::renderer {
namespace {

volatile sig_atomic_t g_busy = 0;

// Dies of the signal, as without a handler, when a request was running.
void OnLimit(int signal_number) {
  if (g_busy) DieOf(signal_number);
}

}  // namespace

SelfDeadline::SelfDeadline() {
  struct sigaction action {};
  action.sa_handler = OnLimit;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGALRM, &action, nullptr);
  ::sigaction(SIGXCPU, &action, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGXCPU;
  has_cpu_timer_ = ::timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &cpu_timer_) == 0;
}

SelfDeadline::~SelfDeadline() {
  if (has_cpu_timer_) ::timer_delete(cpu_timer_);
}

void SelfDeadline::Arm() {
  constexpr std::chrono::seconds kSlack{1};
  const auto now = std::chrono::steady_clock::now();
  // The processor time since the last answer is the little an idle worker
  // uses (more ends it: see the add-on's worker lifetime).
  if (armed_ && now - armed_at_ < kSlack &&
      processor_time_idle_ - processor_time_armed_ < kSlack) {
    g_busy = 1;
    return;
  }
  armed_ = true;
  armed_at_ = now;
  processor_time_armed_ = processor_time_idle_;
  ::alarm(limits::kWorkerSelfDeadlineSeconds);
  if (has_cpu_timer_) {
    itimerspec expiry{};
    expiry.it_value.tv_sec = limits::kWorkerSelfCpuSeconds;
    ::timer_settime(cpu_timer_, 0, &expiry, nullptr);
  }
  g_busy = 1;
}

void SelfDeadline::Idle(std::chrono::nanoseconds processor_time) {
  g_busy = 0;
  processor_time_idle_ = processor_time;
}

}  // namespace svg::renderer
