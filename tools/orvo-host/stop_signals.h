// Ctrl-C and SIGTERM as a request to stop a batch. Both are blocked in every
// thread (threads started later inherit the mask) and taken only by the
// thread that waits for the batch, so no handler ever interrupts a decode.
// A signal the tool was started with ignored (a shell's background job gets
// SIGINT ignored) stays ignored, as in other Unix tools.
#pragma once

#include <signal.h>

#include <chrono>

namespace orvo_host {

class StopSignals {
 public:
  // Blocks SIGINT and SIGTERM, those of them not ignored; create first,
  // before any thread and before the file search.
  StopSignals();
  // Restores the signal mask it found.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits up to `wait` for SIGINT or SIGTERM; answers the signal, or 0.
  int wait(std::chrono::milliseconds wait);

 private:
  sigset_t stopping_;
  sigset_t previous_;
};

}  // namespace orvo_host
