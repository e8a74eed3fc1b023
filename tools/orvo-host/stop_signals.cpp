/*
 * Blocks the two signals for the object's lifetime, so that they stay pending until wait()
 * collects one.
 */
#include "stop_signals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace orvo_host {

StopSignals::StopSignals() {
  sigemptyset(&stopping_);
  sigaddset(&stopping_, SIGINT);
  sigaddset(&stopping_, SIGTERM);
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
