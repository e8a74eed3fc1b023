#include "sleep_meter.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "wire/clock_reading.h"

namespace svg {
namespace {

using std::chrono::nanoseconds;

// One thread's time on a processor and in a run queue, from
// "<run ns> <wait ns> <slices>\n".
struct ThreadTimes {
  nanoseconds run;
  nanoseconds wait;
};

std::optional<ThreadTimes> ReadThreadTimes(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
  if (!file) return std::nullopt;
  unsigned long long run = 0;
  unsigned long long wait = 0;
  if (std::fscanf(file.get(), "%llu %llu", &run, &wait) != 2) return std::nullopt;
  return ThreadTimes{nanoseconds(static_cast<long long>(run)),
                     nanoseconds(static_cast<long long>(wait))};
}

// "<tid> (<name>) <state> ...": the name may hold spaces and parentheses.
bool InDiskWait(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "re"), std::fclose);
  char line[512];
  if (!file || std::fgets(line, sizeof(line), file.get()) == nullptr) return false;
  const char* close = std::strrchr(line, ')');
  return close != nullptr && close[1] == ' ' && close[2] == 'D';
}

struct DirectoryClose {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

SleepMeter::SleepMeter(pid_t pid, clockid_t cpu_clock, pid_t (*broker)() noexcept)
    : pid_(pid),
      cpu_clock_(cpu_clock),
      broker_(broker),
      last_wall_(Clock::now()),
      cpu_start_(ClockReading(cpu_clock).value_or(nanoseconds(0))) {
  readable_ = pid > 0 && ReadWaits();
  wait_at_start_.swap(waited_);  // cannot fail, unlike a copy
  BrokerWorked();
}

bool SleepMeter::BrokerWorked() noexcept {
  const pid_t broker = broker_ != nullptr ? broker_() : -1;
  if (broker <= 0) return false;
  try {
    const std::string tasks = "/proc/" + std::to_string(broker) + "/task";
    std::unique_ptr<DIR, DirectoryClose> directory(::opendir(tasks.c_str()));
    if (!directory) return false;
    nanoseconds busy(0);
    bool disk_wait = false;
    while (const dirent* entry = ::readdir(directory.get())) {
      if (std::atoi(entry->d_name) <= 0) continue;
      if (const auto times = ReadThreadTimes(tasks + "/" + entry->d_name + "/schedstat")) {
        busy += times->run + times->wait;
      }
      disk_wait = disk_wait || InDiskWait(tasks + "/" + entry->d_name + "/stat");
    }
    const bool worked = disk_wait || (broker_busy_ >= nanoseconds(0) && busy > broker_busy_);
    broker_busy_ = busy;
    return worked;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SleepMeter::ReadWaits() noexcept {
  // Checked on cleanup paths too (a drained render's deadline), where an
  // allocation that fails must not escape: the statistics are then
  // unreadable for this look, and what was measured stands.
  try {
    return ReadWaitsOrThrow();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SleepMeter::ReadWaitsOrThrow() {
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  std::unique_ptr<DIR, DirectoryClose> directory(::opendir(tasks.c_str()));
  if (!directory) return false;
  bool any = false;
  in_disk_wait_ = false;
  while (const dirent* entry = ::readdir(directory.get())) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid <= 0) continue;
    const auto times = ReadThreadTimes(tasks + "/" + entry->d_name + "/schedstat");
    if (!times) continue;
    in_disk_wait_ = in_disk_wait_ || InDiskWait(tasks + "/" + entry->d_name + "/stat");
    const auto start = wait_at_start_.find(tid);
    waited_[tid] = times->wait - (start == wait_at_start_.end() ? nanoseconds(0) : start->second);
    any = true;
  }
  return any;
}

nanoseconds SleepMeter::TotalWait() const {
  nanoseconds total(0);
  for (const auto& [tid, waited] : waited_) total += waited;
  return total;
}

std::optional<nanoseconds> SleepMeter::Asleep() {
  if (!readable_) return std::nullopt;
  const Clock::time_point wall = Clock::now();
  // Gone (it is being reaped) or unreadable: what was measured stands.
  if (!ReadWaits()) return asleep_;
  // Processor time from the process clock, which keeps what ended threads ran.
  const nanoseconds busy =
      ClockReading(cpu_clock_).value_or(nanoseconds(0)) - cpu_start_ + TotalWait();
  const nanoseconds idle = (wall - last_wall_) - (busy - last_busy_);
  // A thread waiting for the disk (pages of a library or a font read in,
  // memory swapped back) works as far as the worker can tell.
  const bool broker_worked = BrokerWorked();
  if (idle > nanoseconds(0) && !in_disk_wait_ && !broker_worked) asleep_ += idle;
  last_wall_ = wall;
  last_busy_ = busy;
  return asleep_;
}

}  // namespace svg
