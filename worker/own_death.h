#pragma once
// Ending the worker as if by a signal. A worker that is pid 1 of a pid
// namespace of its own is immune to the signals it raises itself at their
// default action (abort() would end it with SIGSEGV instead): it exits with
// status 128 + the signal, which its add-on, knowing it started it so, reports
// as that signal. Safe in a signal handler.

#include <signal.h>
#include <unistd.h>

namespace svg::renderer {

[[noreturn]] inline void DieOf(int signal_number) {
  if (::getpid() == 1) ::_exit(128 + signal_number);
  ::signal(signal_number, SIG_DFL);
  // Blocked while its handler runs: delivered when the handler returns.
  ::raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal_number);
}

}  // namespace svg::renderer
