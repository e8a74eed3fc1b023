// Hosts that fork and hosts that reap every child: the add-on's workers are
// its own, and it never signals or waits for a process it did not start.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "child_process.h"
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

// A picture instance loaded at the size it proposes, which is the size a
// render ahead is sent at.
struct Loaded {
  std::unique_ptr<standin::Instance> picture;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// `asked`: the host's square size proposal, 0 for none.
Loaded Load(StandInHost& host, const Expected& expected, std::uint32_t asked = 0) {
  Loaded loaded;
  loaded.width = loaded.height = asked;
  loaded.picture = std::make_unique<standin::Instance>(host, standin::kTypeImageDecoder);
  if (loaded.picture->create() != 0 ||
      !loaded.picture->load("picture.svg", expected.document.data(), expected.document.size(),
                            loaded.width, loaded.height)) {
    loaded.picture.reset();
  }
  return loaded;
}

bool DecodesRight(const Loaded& loaded, const Expected& expected) {
  if (!loaded.picture || loaded.width != expected.side || loaded.height != expected.side) {
    return false;
  }
  std::vector<std::uint8_t> pixels(std::size_t{4} * loaded.width * loaded.height, 0xA5);
  return loaded.picture->decode(pixels.data(), pixels.size(), loaded.width, loaded.height,
                                4 * loaded.width, standin::kFormatArgb) &&
         pixels[0] == expected.blue && pixels[1] == expected.green && pixels[2] == expected.red &&
         pixels[3] == 255;
}

// A byte through a pipe: one process tells another that it may go on.
class Signal {
 public:
  Signal() { (void)!pipe(ends_); }
  ~Signal() {
    close(ends_[0]);
    close(ends_[1]);
  }
  void Give() const { (void)!write(ends_[1], "x", 1); }
  bool Await() const {
    char byte;
    return read(ends_[0], &byte, 1) == 1;
  }
  int ReadEnd() const { return ends_[0]; }
  int WriteEnd() const { return ends_[1]; }

 private:
  int ends_[2] = {-1, -1};
};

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

namespace {

// Exit codes: 0 both decoded right; 10 + n a step failed.
int ForkAfterARenderAhead(bool child_first, std::uint32_t asked) {
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 10;
  const Expected& expected = Documents()[1];
  // The load measures on a worker and sends that worker the render at once;
  // asked for a thumbnail's size, the worker renders it with the measure.
  const Loaded loaded = Load(host, expected, asked);
  if (!loaded.picture) return 11;
  const std::vector<pid_t> workers = children();

  Signal parent_done;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (!child_first && !parent_done.Await()) _exit(1);
    _exit(DecodesRight(loaded, expected) ? 0 : 1);
  }
  if (!child_first) {
    if (!DecodesRight(loaded, expected)) return 12;
    parent_done.Give();
  }
  const host_test::ChildEnd end = host_test::awaitChild(child, std::chrono::seconds(30));
  if (!end.exitedWith(0)) return end.hung ? 13 : 14;
  if (child_first && !DecodesRight(loaded, expected)) return 12;
  for (pid_t worker : workers) {
    if (!Alive(worker)) return 15;
  }
  return DecodesRight(Load(host, Documents()[2]), Documents()[2]) ? 0 : 16;
}

TEST(ForkingHost, AForkAfterARenderAheadLeavesTheRenderToTheParentAndBothDecodeRight) {
  for (const std::uint32_t asked : {0u, 256u})
  for (const bool child_first : {true, false}) {
    SCOPED_TRACE(std::string(child_first ? "the child decodes first" : "the parent decodes first") +
                 (asked == 0 ? "" : ", asked for 256x256"));
    const host_test::ChildEnd end =
        host_test::runInChild([&] { return ForkAfterARenderAhead(child_first, asked); });
    EXPECT_TRUE(end.exitedWith(0))
        << host_test::describe(end)
        << " (12: the parent's decode failed, 13: the child's decode hung, 14: it failed, 15: "
           "the child ended a worker of the parent's, 16: a later decode failed)";
  }
}

// The host forks a child that lives on while its other threads decode, and
// is then killed. Exit codes of the host: none (it is killed); of the child:
// none (it sleeps until killed).
[[noreturn]] void ForkWhileDecodingThenSleep(int report_fd) {
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) _exit(2);
  std::atomic<int> decoded{0};
  for (int i = 0; i < 3; ++i) {
    std::thread([&, i] {
      for (int round = 0;; ++round) {
        DecodesRight(host, Documents()[static_cast<size_t>(i + round) % Documents().size()]);
        ++decoded;
      }
    }).detach();
  }
  while (decoded < 6) std::this_thread::yield();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    for (;;) pause();
  }
  (void)!write(report_fd, &child, sizeof child);
  for (;;) pause();
}

// Exit codes: 0 every worker ended with its host; 10 + n otherwise.
int KillAHostThatForkedDuringADecode() {
  // Orphans come to this process: the workers of the killed host, and its
  // child.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 77;
  Signal report;
  std::fflush(nullptr);
  const pid_t host = fork();
  if (host == 0) ForkWhileDecodingThenSleep(report.WriteEnd());
  pid_t forked = 0;
  if (read(report.ReadEnd(), &forked, sizeof forked) != sizeof forked) return 10;
  kill(host, SIGKILL);
  waitpid(host, nullptr, 0);

  // The host's workers, now this process's children beside the forked one:
  // each must end of itself, with no copy of its socket left anywhere.
  int result = 0;
  for (pid_t orphan : children()) {
    if (orphan == forked) continue;
    if (host_test::awaitChild(orphan, std::chrono::seconds(30)).hung) result = 11;
  }
  kill(forked, SIGKILL);
  waitpid(forked, nullptr, 0);
  return result;
}

TEST(ForkingHost, AKilledHostLeavesNoWorkerAliveThoughItForkedWhileDecoding) {
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const host_test::ChildEnd end = host_test::runInChild(KillAHostThatForkedDuringADecode);
    if (end.exitedWith(77)) GTEST_SKIP() << "this kernel cannot make a process a subreaper";
    EXPECT_TRUE(end.exitedWith(0)) << host_test::describe(end)
                                   << " (11: a worker outlived its killed host)";
  }
}

// The host's first decode on one thread, a fork on another after `delay`.
// Exit codes: 0 the child decoded right; 10 + n otherwise.
int ForkDuringTheFirstLoad(std::chrono::microseconds delay) {
  // Made now: the test's own statics must not be what a child hangs on.
  Documents();
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 10;
  std::thread first([&] { DecodesRight(host, Documents()[0]); });
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // A host of its own: the stand-in host's locks are not what is tried here.
    StandInHost own(host_test::kAddonPath);
    _exit(own.create() == 0 && DecodesRight(own, Documents()[1]) ? 0 : 1);
  }
  first.join();
  const host_test::ChildEnd end = host_test::awaitChild(child, std::chrono::seconds(30));
  if (end.hung) return 11;
  return end.exitedWith(0) ? 0 : 12;
}

TEST(ForkingHost, AForkDuringTheFirstLoadNeverLeavesTheChildHung) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> microseconds(0, 3000);
  for (int trial = 0; trial < 40; ++trial) {
    const std::chrono::microseconds delay(microseconds(random));
    SCOPED_TRACE("fork after " + std::to_string(delay.count()) + " us");
    const host_test::ChildEnd end =
        host_test::runInChild([&] { return ForkDuringTheFirstLoad(delay); });
    ASSERT_TRUE(end.exitedWith(0)) << host_test::describe(end)
                                   << " (11: the child hung, 12: its decode failed)";
  }
}

}  // namespace
