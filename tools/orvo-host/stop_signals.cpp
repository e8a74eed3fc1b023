#include "stop_signals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

namespace orvo_host {

namespace {

bool ignored(int signal) {
  struct sigaction action {};
  return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

}  // namespace

StopSignals::StopSignals() {
  sigemptyset(&stopping_);
  // Linux keeps an ignored signal pending while it is blocked, where
  // sigtimedwait would take it: one ignored at start is left out.
  for (const int signal : {SIGINT, SIGTERM}) {
    if (!ignored(signal)) sigaddset(&stopping_, signal);
  }
  pthread_sigmask(SIG_BLOCK, &stopping_, &previous_);
}

StopSignals::~StopSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

int StopSignals::wait(std::chrono::milliseconds wait) {
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(wait.count() / 1000);
  // The remainder keeps the nanoseconds below one second: 1500 ms becomes 1 s and 500000000 ns.
  timeout.tv_nsec = static_cast<long>(wait.count() % 1000) * 1000000L;
  const int signal = sigtimedwait(&stopping_, nullptr, &timeout);
  // A timeout and an interrupted wait both answer 0.
  return signal > 0 ? signal : 0;
}

}  // namespace orvo_host
