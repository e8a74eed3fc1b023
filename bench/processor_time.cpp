#include "processor_time.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bench {
namespace {

std::mutex ignoredMutex;
std::set<pid_t>& Ignored() {
  static std::set<pid_t> pids;
  return pids;
}

bool IsIgnored(pid_t pid) {
  std::lock_guard<std::mutex> lock(ignoredMutex);
  return Ignored().count(pid) != 0;
}

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

double Usage(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

// The parent's pid in a /proc/<pid>/stat line.
long ParentOf(const std::string& stat) {
  // The command may hold spaces and parentheses: the fields follow its last ')'.
  const std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 2));
  std::string state;
  long parent = 0;
  fields >> state >> parent;
  return parent;
}

// A process's time on a processor: schedstat's nanoseconds, as exact as
// getrusage; stat's utime + stime come in 10 ms ticks, too coarse for a pass
// of a few dozen icons.
double RunSeconds(const std::filesystem::path& process) {
  std::ifstream in(process / "schedstat");
  unsigned long long nanoseconds = 0;
  if (in >> nanoseconds) return static_cast<double>(nanoseconds) * 1e-9;
  return 0;
}

bool IsNumber(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), ::isdigit);
}

// Every thread's children, as the kernel lists them (children may have been
// started by any thread); nullopt when the kernel does not list them.
std::optional<std::vector<pid_t>> ListedChildren() {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream in(task.path() / "children");
    if (!in) return std::nullopt;
    for (long pid = 0; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  }
  if (error) return std::nullopt;
  return pids;
}

// The children found by walking every process's stat, where the kernel does
// not list them.
std::vector<pid_t> WalkedChildren() {
  const pid_t self = getpid();
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (!IsNumber(name)) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (std::getline(in, stat) && ParentOf(stat) == self) {
      pids.push_back(static_cast<pid_t>(std::atol(name.c_str())));
    }
  }
  return pids;
}

double LiveChildrenSeconds() {
  const std::optional<std::vector<pid_t>> listed = ListedChildren();
  double total = 0;
  for (const pid_t pid : listed ? *listed : WalkedChildren()) {
    if (!IsIgnored(pid)) total += RunSeconds("/proc/" + std::to_string(pid));
  }
  return total;
}

}  // namespace

ProcessorTimer::ProcessorTimer() {
  // This process's own time is read last going in and first going out, so
  // that walking /proc is not charged to it.
  const double children = LiveChildrenSeconds() + Usage(RUSAGE_CHILDREN);
  start_ = children + Usage(RUSAGE_SELF);
}

double ProcessorTimer::Seconds() const {
  const double self = Usage(RUSAGE_SELF);
  return self + Usage(RUSAGE_CHILDREN) + LiveChildrenSeconds() - start_;
}

void IgnoreChild(pid_t pid) {
  std::lock_guard<std::mutex> lock(ignoredMutex);
  Ignored().insert(pid);
}

void CountChildAgain(pid_t pid) {
  std::lock_guard<std::mutex> lock(ignoredMutex);
  Ignored().erase(pid);
}

}  // namespace bench
