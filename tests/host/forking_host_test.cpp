// Hosts that fork and hosts that reap every child: the add-on's workers are
// its own, and it never signals or waits for a process it did not start.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "host_test_support.h"

using host_test::bytesOf;
using host_test::children;
using standin::decodeBytes;
using standin::DecodeResult;
using standin::StandInHost;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Square(const char* colour, int side) {
  const std::string size = std::to_string(side);
  return bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + size + R"(" height=")" +
                 size + R"("><rect width=")" + size + R"(" height=")" + size + R"(" fill=")" +
                 colour + R"("/></svg>)");
}

// Documents whose decodes tell each other apart: a mixed-up answer shows as
// the wrong size or the wrong colour.
struct Expected {
  Bytes document;
  std::uint32_t side;
  std::uint8_t blue, green, red;
};

const std::vector<Expected>& Documents() {
  static const std::vector<Expected> documents = {
      {Square("#ff0000", 5), 5, 0, 0, 255},
      {Square("#00ff00", 7), 7, 0, 255, 0},
      {Square("#0000ff", 9), 9, 255, 0, 0},
  };
  return documents;
}

bool DecodesRight(StandInHost& host, const Expected& expected) {
  const DecodeResult result = decodeBytes(host, expected.document);
  return result.decoded() && result.width == expected.side && result.height == expected.side &&
         result.pixels[0] == expected.blue && result.pixels[1] == expected.green &&
         result.pixels[2] == expected.red && result.pixels[3] == 255;
}

// Decodes every document `rounds` times on two threads; true when all were right.
bool DecodeMany(StandInHost& host, int rounds) {
  const auto run = [&] {
    bool right = true;
    for (int i = 0; i < rounds; ++i) {
      right = DecodesRight(host, Documents()[static_cast<size_t>(i) % Documents().size()]) && right;
    }
    return right;
  };
  auto other = std::async(std::launch::async, run);
  const bool here = run();
  return other.get() && here;
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

TEST(ForkingHost, ParentAndChildEachDecodeRightAndTheChildsExitSparesTheParentsWorkers) {
  StandInHost host(host_test::kAddonPath);
  ASSERT_EQ(host.create(), 0);
  ASSERT_TRUE(DecodeMany(host, 6));
  const std::vector<pid_t> parents_workers = children();
  ASSERT_FALSE(parents_workers.empty()) << "idle workers wait for the next request";

  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // exit(), not _exit(): the add-on's static objects end as in a real host.
    std::exit(DecodeMany(host, 60) ? 0 : 1);
  }
  const bool parent_right = DecodeMany(host, 60);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(parent_right);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child decoded wrongly";
  for (pid_t worker : parents_workers) EXPECT_TRUE(Alive(worker)) << worker;
  EXPECT_TRUE(DecodeMany(host, 6));
}

// Starts `program` as a child with the given pid, which was just freed; -1
// when the kernel will not hand it out (it may still be releasing it).
pid_t StartWithPid(pid_t wanted, const char* program) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ofstream("/proc/sys/kernel/ns_last_pid") << wanted - 1;
    const pid_t child = fork();
    if (child == 0) {
      execl(program, program, "30", nullptr);
      _exit(127);
    }
    if (child == wanted) return child;
    kill(child, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The scenario below runs as the first process of a new pid namespace, where
// pids are few and the next one can be chosen. Exit codes: 0 the stranger
// survived, 1 it was killed, 2 a decode failed, 77 pid reuse could not be
// arranged here.
int PidReuseScenario() {
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) return 77;
  // As a host that ignores SIGCHLD: the kernel reaps a dead worker at once.
  signal(SIGCHLD, SIG_IGN);
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0 || !DecodesRight(host, Documents()[0])) return 2;
  const std::vector<pid_t> workers = children();
  if (workers.size() != 1) return 77;
  const pid_t worker = workers[0];

  // The idle worker dies (an administrator, the OOM killer) and its pid is
  // handed to an unrelated process.
  kill(worker, SIGKILL);
  for (int i = 0; i < 500 && Alive(worker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const pid_t stranger = StartWithPid(worker, "/bin/sleep");
  if (stranger < 0) return 77;

  // The pool meets its dead idle worker and throws it away.
  const bool decoded = DecodesRight(host, Documents()[1]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool survived = Alive(stranger);
  kill(stranger, SIGKILL);
  if (!decoded) return 2;
  return survived ? 0 : 1;
}

TEST(ForkingHost, ADeadWorkersReusedPidIsNeverSignalled) {
  std::fflush(nullptr);
  const pid_t outer = fork();
  if (outer == 0) {
    // A pid namespace takes effect for the children made afterwards.
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    const pid_t first = fork();
    if (first == 0) _exit(PidReuseScenario());
    int status = 0;
    waitpid(first, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(outer, &status, 0), outer);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) {
    GTEST_SKIP() << "a pid namespace with a chosen next pid is not available here";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the stranger with the reused pid was killed, 2: a "
                                       "decode failed, 3: the scenario crashed";
}

}  // namespace
