// A busy machine: processes that spin on every core while a case runs, as
// other work on a media-center box would (video playing, a library scan).
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

class BusyMachine {
 public:
  // Starts `perCore` spinning children per processor; throws
  // std::runtime_error when one cannot be started.
  explicit BusyMachine(unsigned perCore);
  // Kills and reaps them.
  ~BusyMachine();
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  void Stop();
  std::vector<pid_t> children_;
};

}  // namespace bench
