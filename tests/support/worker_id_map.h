#pragma once
// A test child in a user namespace of its own, with its ids mapped as the
// add-on maps a worker's: uid and gid 0 inside are the test's own ids, or
// nobody for a root test (the kernel never bounds root's threads).

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "wire/unique_fd.h"

namespace worker_id_map {

inline bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.flush();
  return static_cast<bool>(file);
}

// Maps `child`'s new user namespace; false if the kernel refused.
inline bool MapIds(pid_t child) {
  const std::string proc = "/proc/" + std::to_string(child);
  const bool root = ::geteuid() == 0;
  const std::string uid = root ? "65534" : std::to_string(::geteuid());
  const std::string gid = root ? "65534" : std::to_string(::getegid());
  return (root || WriteFile(proc + "/setgroups", "deny")) &&
         WriteFile(proc + "/uid_map", "0 " + uid + " 1\n") &&
         WriteFile(proc + "/gid_map", "0 " + gid + " 1\n");
}

// A forked child that reports to the test on one pipe and waits for it on
// another, so that the test can map the ids of the namespace the child made
// between two of its steps.
struct ReportingChild {
  pid_t pid = -1;         // -1: no pipe or no fork
  svg::UniqueFd report;   // what the child writes
  svg::UniqueFd release;  // what the child waits on: a byte, or its closing
};

// Forks a child that runs `body(report, release)` on its ends of the pipes;
// `body` never returns.
template <typename Body>
ReportingChild ForkReporting(Body body) {
  ReportingChild child;
  int report[2];
  int release[2];
  if (::pipe(report) != 0) return child;
  if (::pipe(release) != 0) {
    ::close(report[0]);
    ::close(report[1]);
    return child;
  }
  std::fflush(nullptr);
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(report[0]);
    ::close(release[1]);
    body(report[1], release[0]);
  }
  ::close(report[1]);
  ::close(release[0]);
  child.report.Reset(report[0]);
  child.release.Reset(release[1]);
  return child;
}

}  // namespace worker_id_map
