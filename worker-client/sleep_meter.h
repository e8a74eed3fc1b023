#pragma once
// How long a worker has been asleep: neither running on a processor nor
// waiting in a run queue for one. A worker that computes, however crowded
// the machine, is never asleep; one that waits for something that will not
// come (a stopped process, a lock or a timer of its own) is.
//
// The kernel keeps, per thread, the time it ran and the time it spent
// runnable but waiting (/proc/<pid>/task/<tid>/schedstat). Over an interval
// in which at least one thread of the worker runs or waits for a processor,
// the sum over its threads of both grows at least as fast as the wall clock;
// so the wall-clock time of an interval minus that growth, where positive,
// is time during which no thread could have worked: a lower bound of the
// worker's sleep that never counts a busy worker as asleep. Intervals are
// the gaps between readings (about a second), so that threads computing
// side by side earlier cannot hide a sleep later. An interval at whose end a
// thread waits for the disk (a page read in, memory swapped back: a loaded
// machine's delays, not the worker's) counts as work, and so does one in
// which the file broker worked or waited for the disk: the worker waits for
// the files it opens through the broker as it would wait for the disk (the
// broker serves every worker, so another's opens can hide this one's sleep
// for as long as they last; the wall-clock backstop still holds).

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <map>
#include <optional>

namespace svg {

class SleepMeter {
 public:
  // Starts measuring now, on the worker `pid` (in this process's pid
  // namespace) whose processor-time clock is given; `broker` answers the
  // file broker's process id (or -1 for none) when asked.
  SleepMeter(pid_t pid, clockid_t cpu_clock, pid_t (*broker)() noexcept = nullptr);

  // The worker's sleep since the start, read now; nothing when the kernel's
  // scheduler statistics cannot be read (no /proc, a kernel without them).
  std::optional<std::chrono::nanoseconds> Asleep();

 private:
  using Clock = std::chrono::steady_clock;

  // The run-queue wait of the worker's threads since the start; a thread that
  // has ended keeps what it waited until its last reading. False when no
  // thread could be read.
  bool ReadWaits() noexcept;
  bool ReadWaitsOrThrow();
  std::chrono::nanoseconds TotalWait() const;
  // Whether the broker ran, waited for a processor or waited for the disk
  // since the last reading.
  bool BrokerWorked() noexcept;

  pid_t pid_;
  clockid_t cpu_clock_;
  pid_t (*broker_)() noexcept;
  bool readable_ = true;
  std::chrono::nanoseconds broker_busy_{-1};  // its run and run-queue time; -1 unread
  bool in_disk_wait_ = false;  // a thread was in uninterruptible (disk) wait at the last reading
  Clock::time_point last_wall_;
  std::chrono::nanoseconds last_busy_{0};  // processor time plus run-queue wait
  std::chrono::nanoseconds cpu_start_{0};
  std::chrono::nanoseconds asleep_{0};
  std::map<pid_t, std::chrono::nanoseconds> wait_at_start_;  // threads alive at the start
  std::map<pid_t, std::chrono::nanoseconds> waited_;         // since the start, per thread
};

}  // namespace svg
