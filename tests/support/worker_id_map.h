#pragma once
// A test child in a user namespace of its own, with its ids mapped as the
// add-on maps a worker's: uid and gid 0 inside are the test's own ids, or
// nobody for a root test (the kernel never bounds root's threads).

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <string>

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

}  // namespace worker_id_map
