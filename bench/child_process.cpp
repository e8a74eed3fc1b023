/*
 * Starts the running executable again through /proc/self/exe with a role option in front of the
 * arguments, and in the child turns that role into a function call.
 */
#include "child_process.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "fresh_host.h"

extern char** environ;

namespace bench {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

[[noreturn]] void Spin() {
  // Volatile makes each step an observable access, so the compiler cannot drop the loop.
  volatile unsigned long spin = 0;
  for (;;) spin = spin + 1;
}

}  // namespace

pid_t SpawnRole(const std::string& role, const std::vector<std::string>& arguments, int output) {
  std::vector<std::string> words{"/proc/self/exe", kRoleOption + role};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must not change or go away until
  // posix_spawn returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  FileActions actions;
  // The duplicate does not inherit close-on-exec, so a pipe end opened with O_CLOEXEC reaches the
  // child only as its standard output.
  if (output >= 0) posix_spawn_file_actions_adddup2(actions.Get(), output, STDOUT_FILENO);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/proc/self/exe", actions.Get(), nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start the benchmark as " + role);
  }
  return pid;
}

// The spin role never returns and ends only by a signal; an unknown role gives exit status 2.
int RunChildRole(const std::string& role, int argc, char** argv) {
  if (role == "spin") Spin();
  if (role == "first-decode") return RunFreshHost(argc, argv);
  return 2;
}

}  // namespace bench
