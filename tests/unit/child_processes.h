// This process's children, zombies included: the workers a test's pool
// started (they are children of the thread that started them).
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <fstream>
#include <set>
#include <string>

inline std::set<pid_t> ChildProcesses() {
  std::set<pid_t> children;
  DIR* tasks = ::opendir("/proc/self/task");
  while (dirent* task = tasks ? ::readdir(tasks) : nullptr) {
    if (task->d_name[0] == '.') continue;
    std::ifstream list(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t pid; list >> pid;) children.insert(pid);
  }
  if (tasks) ::closedir(tasks);
  return children;
}
