// A host whose user may run only a few more threads: the worker starts, but
// GLib cannot create the threads it needs and stops the worker with SIGTRAP.
// The refusal says so, in GLib's words, rather than naming the signal alone.
// orvo-host runs under a low RLIMIT_NPROC (as nobody when the test runs as
// root, whom the limit does not bind, under a user id of its own).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_run.h"

namespace {

using testing::HasSubstr;

bool Runnable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

// Threads of every process whose real user is `uid`: what RLIMIT_NPROC counts.
int TasksOf(uid_t uid) {
  int tasks = 0;
  DIR* processes = ::opendir("/proc");
  while (dirent* entry = processes ? ::readdir(processes) : nullptr) {
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    uid_t real = static_cast<uid_t>(-1);
    int threads = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Uid:", 0) == 0) real = static_cast<uid_t>(std::stoul(line.substr(4)));
      if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
    }
    if (real == uid) tasks += threads;
  }
  if (processes) ::closedir(processes);
  return tasks;
}

// A user id that no process has, for a root test to run as: the limit counts
// every task of the user, and other hosts' workers run as nobody.
uid_t UnusedUser() {
  for (uid_t uid = 61000; uid < 61100; ++uid) {
    if (TasksOf(uid) == 0) return uid;
  }
  return 61000;
}

// The line orvo-host printed for the one file: its reason when it failed.
std::string ReasonIn(const std::string& out) {
  const std::string marker = "failed: ";
  const size_t at = out.find(marker);
  if (at == std::string::npos) return "";
  return out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
}

TEST(ResourceLimits, AWorkerThatCannotCreateAThreadSaysSo) {
  const bool root = ::geteuid() == 0;
  const std::string setpriv = "/usr/bin/setpriv";
  const std::string prlimit = "/usr/bin/prlimit";
  if (!Runnable(prlimit) || (root && !Runnable(setpriv))) {
    GTEST_SKIP() << "needs prlimit (and setpriv as root) from util-linux";
  }
  const uid_t user = root ? UnusedUser() : ::getuid();
  const std::string id = std::to_string(user);
  const std::string folder = tool_test::freshFolder("nproc");
  const std::string document = folder + "/text.svg";
  tool_test::writeText(document,
                       R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)"
                       R"(<text y="15">Aa</text></svg>)");
  // Whoever runs orvo-host reads the document and writes the PNG.
  ::chmod(folder.c_str(), 0777);
  ::chmod(document.c_str(), 0644);

  const auto run_limited = [&](const std::string& limit) {
    std::vector<std::string> command;
    if (root) command = {"--reuid=" + id, "--regid=" + id, "--clear-groups", prlimit};
    if (!limit.empty()) command.push_back("--nproc=" + limit);
    for (const std::string& argument : {std::string(ORVO_HOST_PATH), std::string("--out"), folder + "/out", document}) {
      command.push_back(argument);
    }
    return tool_test::runTool(root ? setpriv : prlimit, command);
  };
  if (run_limited("").status != 0) GTEST_SKIP() << "the built orvo-host does not run as user " << user << " here";

  // The user's tasks now, then one more at a time: at some limit the worker
  // starts and its libraries' threads do not.
  const int running = TasksOf(user);
  std::vector<std::string> reasons;
  // (The add-on's file broker, its spawner and its host's threads come
  // first: the window lies a dozen or so above what runs now.)
  for (int more = 1; more <= 20; ++more) {
    // The last run's processes (its file broker, its workers) end with it,
    // but count until their new parent has reaped them.
    for (int wait = 0; wait < 500 && TasksOf(user) > running; ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const tool_test::ToolRun run = run_limited(std::to_string(running + more));
    if (run.status == 0) break;  // the limit no longer stops anything
    reasons.push_back(ReasonIn(run.out));
  }

  bool thread_cause = false;
  for (const std::string& reason : reasons) {
    SCOPED_TRACE(reason);
    // A worker stopped by GLib never shows as the signal alone.
    if (reason.find("crashed with signal 5 (SIGTRAP)") != std::string::npos) {
      EXPECT_THAT(reason, HasSubstr("crashed with signal 5 (SIGTRAP): GLib-ERROR: creating thread"));
      EXPECT_EQ(reason.find("(process:"), std::string::npos) << "tidied of GLib's process id";
    }
    thread_cause = thread_cause || reason.find("Error creating thread") != std::string::npos;
  }
  EXPECT_TRUE(thread_cause) << "no limit let the worker start and stopped its threads";
}

}  // namespace
