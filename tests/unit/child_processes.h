// This process's children, zombies included: the workers a test's pool
// started (they are children of the thread that started them), but not the
// file broker, which lives as long as the process.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

inline bool IsFileBroker(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  const std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return command.find(std::string("\0--file-broker", 15)) != std::string::npos;
}

inline std::set<pid_t> ChildProcesses() {
  std::set<pid_t> children;
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* task = tasks ? ::readdir(tasks) : nullptr) {
    if (task->d_name[0] == '.') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; list >> pid;) {
      if (!IsFileBroker(pid)) children.insert(pid);
    }
  }
  if (tasks) ::closedir(tasks);
  return children;
}
