// How the add-on starts and holds its workers, seen from the host: nothing
// the starting thread had leaks into a worker, the host's own waits and
// upgrades do not disturb them, failures leave nothing behind, and no worker
// outlives its host.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "host_test_support.h"

using host_test::bytesOf;
using host_test::children;
using standin::decodeBytes;
using standin::DecodeResult;
using standin::StandInHost;
using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes& RedSquare() {
  static const Bytes bytes = bytesOf(host_test::kRedSquare);
  return bytes;
}

bool DecodesRed(StandInHost& host) {
  const DecodeResult result = decodeBytes(host, RedSquare());
  return result.decoded() && result.width == 4 && result.pixels[2] == 255 &&
         result.pixels[3] == 255;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fields of /proc/<pid>/stat after the command name.
std::vector<std::string> StatFields(pid_t pid) {
  const std::string line = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = line.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(line.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

// State is field 3 of the file, the first after the name.
char State(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  return fields.empty() ? 'X' : fields[0][0];
}

// Children of `parent` in /proc, zombies included.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    if (pid <= 0) continue;
    const std::vector<std::string> fields = StatFields(pid);
    if (fields.size() > 1 && std::atoi(fields[1].c_str()) == parent) found.push_back(pid);
  }
  return found;
}

// Processor time in clock ticks (user + system).
long CpuTicks(pid_t pid) {
  const std::vector<std::string> fields = StatFields(pid);
  return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

// ---- What a worker inherits.

// A real-time thread pinned to one processor starts the host's first worker:
// the worker runs with the normal policy on every processor, in /.
TEST(WorkerStart, TakesNothingOfTheStartingThreadsSchedulingOrDirectory) {
  if (sysconf(_SC_NPROCESSORS_ONLN) < 2) GTEST_SKIP() << "needs two processors";
  const int status = host_test::exitStatusInChild([] {
    sched_param realtime{};
    realtime.sched_priority = 1;
    if (sched_setscheduler(0, SCHED_FIFO, &realtime) != 0) return 77;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0) return 77;
    if (chdir("/usr") != 0) return 2;
    StandInHost host(host_test::kAddonPath);
    if (host.create() != 0 || !DecodesRed(host)) return 2;
    const std::vector<pid_t> workers = children();
    if (workers.empty()) return 2;
    for (pid_t worker : workers) {
      if (sched_getscheduler(worker) != SCHED_OTHER) return 3;
      cpu_set_t allowed;
      if (sched_getaffinity(worker, sizeof(allowed), &allowed) != 0) return 2;
      if (CPU_COUNT(&allowed) < sysconf(_SC_NPROCESSORS_ONLN)) return 4;
      std::error_code error;
      if (fs::read_symlink("/proc/" + std::to_string(worker) + "/cwd", error) != "/") return 5;
    }
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "no privilege for SCHED_FIFO here";
  EXPECT_EQ(status, 0) << "2: no decode, 3: worker not SCHED_OTHER, 4: worker pinned, "
                          "5: worker not in /";
}

// A host whose working directory is a mount point (a drive it browsed) can
// unmount it once a decode is done, while the worker waits idle.
TEST(WorkerStart, LeavesTheHostsWorkingDirectoryFree) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  const int status = host_test::exitStatusInChild([] {
    if (unshare(CLONE_NEWNS) != 0) return 77;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    char directory[] = "/tmp/svg-drive-XXXXXX";
    if (mkdtemp(directory) == nullptr) return 2;
    if (mount("tmpfs", directory, "tmpfs", 0, "size=1m") != 0) return 77;
    if (chdir(directory) != 0) return 2;
    StandInHost host(host_test::kAddonPath);
    if (host.create() != 0 || !DecodesRed(host)) return 2;
    if (children().empty()) return 2;
    if (chdir("/") != 0) return 2;
    const int unmounted = umount2(directory, 0);
    rmdir(directory);
    return unmounted == 0 ? 0 : 3;
  });
  if (status == 77) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0) << "2: no decode, 3: the drive is busy";
}

std::string NamespaceOf(pid_t pid, const char* kind) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/" + kind, error).string();
}

bool Warned(const DecodeResult& result, const std::string& words) {
  for (const standin::LogLine& line : result.log) {
    if (line.text.find(words) != std::string::npos) return true;
  }
  return false;
}

// A root host's worker is nobody outside, whatever the kernel allows; where
// it has namespaces of its own it shares none with the host, and its root
// holds only what it reads: no /proc, no home, no /tmp.
TEST(WorkerStart, IsNotRootAndHasNamespacesAndARootOfItsOwn) {
  StandInHost host(host_test::kAddonPath);
  ASSERT_EQ(host.create(), 0);
  const DecodeResult result = decodeBytes(host, RedSquare());
  ASSERT_TRUE(result.decoded()) << result.reason;
  const std::vector<pid_t> workers = children();
  ASSERT_FALSE(workers.empty());
  const pid_t worker = workers.front();
  std::istringstream status(ReadText("/proc/" + std::to_string(worker) + "/status"));
  std::string line;
  while (std::getline(status, line) && line.rfind("Uid:", 0) != 0) {
  }
  uid_t real = 0, effective = 0, saved = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "Uid: %u %u %u", &real, &effective, &saved), 3) << line;
  if (geteuid() == 0) {
    EXPECT_EQ(effective, 65534u);
    EXPECT_EQ(saved, 65534u);
  } else {
    EXPECT_EQ(effective, geteuid());
  }
  const struct {
    const char* kind;
    const char* layer;
  } namespaces[] = {{"user", "user namespace"},
                    {"pid", "pid namespace"},
                    {"net", "network namespace"},
                    {"ipc", "IPC namespace"},
                    {"mnt", "private mount view"}};
  for (const auto& ns : namespaces) {
    if (Warned(result, ns.layer)) continue;  // the kernel refused it here
    EXPECT_NE(NamespaceOf(worker, ns.kind), NamespaceOf(getpid(), ns.kind)) << ns.kind;
  }
  if (!Warned(result, "private mount view")) {
    const std::string root = "/proc/" + std::to_string(worker) + "/root/";
    for (const char* hidden : {"proc", "home", "tmp", "root/.ssh", "etc/shadow", "etc/passwd"}) {
      EXPECT_FALSE(fs::exists(root + hidden)) << hidden;
    }
    EXPECT_TRUE(fs::exists(root + "etc/ld.so.cache"));
  }
  host.destroyAddon();
}

// ---- The host's own children.

// A host that reaps every child it has, on a thread of its own, may take a
// worker that crashed (an executed program ends with SIGCHLD, whatever its
// clone said): the decode is still refused with the worker's end named as far
// as the kernel still knows it, and the next decodes work.
TEST(WorkerStart, AHostThatReapsEveryChildLosesNoDecodeToIt) {
  const int status = host_test::exitStatusInChild([] {
    std::atomic<bool> done{false};
    std::thread reaper([&] {
      while (!done) {
        waitpid(-1, nullptr, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    StandInHost host(host_test::kAddonPath);
    int result = host.create() == 0 && DecodesRed(host) ? 0 : 2;
    const Bytes crashing =
        bytesOf(ReadText(std::string(TEST_DATA_DIR) + "/hostile/tile-empty-input.svg"));
    const DecodeResult crashed = decodeBytes(host, crashing);
    bool named = false;
    for (const standin::LogLine& line : crashed.log) {
      named = named || line.text.find("crashed with signal") != std::string::npos ||
              line.text.find("exit status was not available") != std::string::npos;
    }
    if (result == 0 && (crashed.decoded() || !named)) {
      for (const standin::LogLine& line : crashed.log) std::fprintf(stderr, "%s\n", line.text.c_str());
      result = 3;
    }
    if (result == 0 && !(DecodesRed(host) && DecodesRed(host))) result = 2;
    done = true;
    reaper.join();
    return result;
  });
  EXPECT_EQ(status, 0) << "2: no decode, 3: the worker's end was not named";
}

// Every step of starting a worker can fail for want of a descriptor (the
// socket pair, the memory file, the pidfd that comes with the clone...):
// the decode is refused and no process, zombie or not, is left.
TEST(WorkerStart, AStartThatFailsForWantOfDescriptorsLeavesNoProcess) {
  const int status = host_test::exitStatusInChild([] {
    StandInHost host(host_test::kAddonPath);
    if (host.create() != 0) return 2;
    size_t open_now = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      (void)entry;
      ++open_now;
    }
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    for (rlim_t spare = 0; spare < 10; ++spare) {
      rlimit limit = saved;
      limit.rlim_cur = open_now + spare;
      setrlimit(RLIMIT_NOFILE, &limit);
      decodeBytes(host, RedSquare());
      setrlimit(RLIMIT_NOFILE, &saved);
      for (pid_t child : children()) {
        if (State(child) == 'Z') return 3;
      }
      host.destroyAddon();
      if (!children().empty()) return 4;
      if (host.create() != 0) return 2;
    }
    return DecodesRed(host) ? 0 : 2;
  });
  EXPECT_EQ(status, 0) << "2: no add-on or decode, 3: a zombie was left, 4: a worker was left";
}

// A child forked from a host that closes every descriptor it did not open
// itself, and whose next files take their numbers (here programs that would
// end at once), still starts the worker program.
TEST(WorkerStart, AForkedHostThatClosedEveryDescriptorStartsTheRightProgram) {
  StandInHost host(host_test::kAddonPath);
  ASSERT_EQ(host.create(), 0);
  ASSERT_TRUE(DecodesRed(host));
  const int status = host_test::exitStatusInChild([&] {
    close_range(3, ~0U, 0);
    for (int i = 0; i < 64; ++i) {
      if (open("/bin/true", O_PATH | O_CLOEXEC) < 0) return 2;
    }
    return DecodesRed(host) ? 0 : 3;
  });
  EXPECT_EQ(status, 0) << "2: no file to open, 3: the decode failed";
  EXPECT_TRUE(DecodesRed(host));
}

// ---- Upgrades.

// The add-on's folder as a package installs it, in a folder of its own.
class CopiedAddon {
 public:
  CopiedAddon() {
    char pattern[] = "/tmp/svg-addon-XXXXXX";
    folder_ = mkdtemp(pattern);
    fs::copy_file(host_test::kAddonPath, folder_ / "libsvg-decoder.so");
    fs::copy_file(WORKER_PATH, folder_ / "svg-decoder-worker");
  }
  ~CopiedAddon() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path Library() const { return folder_ / "libsvg-decoder.so"; }
  fs::path Worker() const { return folder_ / "svg-decoder-worker"; }
  void MoveTo(const fs::path& folder) {
    fs::rename(folder_, folder);
    folder_ = folder;
  }

 private:
  fs::path folder_;
};

// dpkg writes the new file beside the old one and renames it over; the
// folder may move too. Workers started afterwards are still the program the
// add-on was loaded with, and decodes go on.
TEST(WorkerStart, WorkersAreTheLoadedVersionAfterAnUpgradeReplacedOrMovedThem) {
  CopiedAddon addon;
  const int status = host_test::exitStatusInChild([&] {
    StandInHost host(addon.Library().string());
    if (host.create() != 0 || !DecodesRed(host)) return 2;
    // A program of another version: answers nothing the add-on understands.
    const fs::path incoming = addon.Worker().string() + ".dpkg-new";
    {
      std::ofstream script(incoming);
      script << "#!/bin/sh\nexit 64\n";
    }
    fs::permissions(incoming, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::rename(incoming, addon.Worker());
    host.destroyAddon();  // the idle workers end: the next decode starts one
    if (host.create() != 0 || !DecodesRed(host)) return 3;
    char moved[] = "/tmp/svg-addon-moved-XXXXXX";
    if (mkdtemp(moved) == nullptr) return 2;
    fs::remove(moved);
    addon.MoveTo(moved);
    host.destroyAddon();
    if (host.create() != 0 || !DecodesRed(host)) return 4;
    host.destroyAddon();
    return 0;
  });
  EXPECT_EQ(status, 0) << "2: no first decode, 3: no decode after the worker was replaced, "
                          "4: no decode after the folder moved";
}

// ---- Dying with the host.

// Text layout in the library grows with the square of the length of one
// unbroken word: this keeps a worker busy far beyond the moment of the test.
Bytes LongText() {
  return bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><text y="20">)" +
                 std::string(24'000, 'W') + "</text></svg>");
}

bool Gone(pid_t pid) {
  const char state = State(pid);
  return state == 'X' || state == 'Z';
}

// A host whose workers the test can see: it decodes once and says so on
// `ready`, then decodes a document that keeps its worker busy when told to on
// `go`, and waits to be killed.
[[noreturn]] void RunHost(int ready, int go) {
  StandInHost host(host_test::kAddonPath);
  const char ok = host.create() == 0 && DecodesRed(host) ? 'r' : 'x';
  (void)!write(ready, &ok, 1);
  char command = 0;
  if (read(go, &command, 1) == 1 && command == 'b') decodeBytes(host, LongText());
  pause();
  _exit(0);
}

enum class HostIs { kIdle, kRendering };

class WorkersDieWithTheHost : public testing::TestWithParam<HostIs> {};

// The host is SIGKILLed: 2 s later no worker of it is left, whether they
// waited idle or one was in a render that ignores everything but its work.
TEST_P(WorkersDieWithTheHost, NoWorkerOutlivesASigkilledHost) {
  int ready[2];
  int go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  std::fflush(nullptr);
  const pid_t host = fork();
  if (host == 0) RunHost(ready[1], go[0]);
  close(ready[1]);
  close(go[0]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'r') << "the host could not decode";
  std::vector<pid_t> workers = ChildrenOf(host);
  ASSERT_FALSE(workers.empty());
  if (GetParam() == HostIs::kRendering) {
    std::vector<long> before;
    for (pid_t worker : workers) before.push_back(CpuTicks(worker));
    ASSERT_EQ(write(go[1], "b", 1), 1);
    // Until one of them has rendered for a moment (a new one may start too).
    bool busy = false;
    for (int i = 0; i < 3000 && !busy; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      workers = ChildrenOf(host);
      for (size_t w = 0; w < workers.size(); ++w) {
        const long used = CpuTicks(workers[w]);
        busy = busy || used - (w < before.size() ? before[w] : 0) > sysconf(_SC_CLK_TCK) / 5;
      }
    }
    ASSERT_TRUE(busy) << "no worker started rendering";
  }
  kill(host, SIGKILL);
  ASSERT_EQ(waitpid(host, nullptr, 0), host);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (pid_t worker : workers) EXPECT_TRUE(Gone(worker)) << "worker " << worker << " lives on";
  close(ready[0]);
  close(go[1]);
}

INSTANTIATE_TEST_SUITE_P(Host, WorkersDieWithTheHost,
                         testing::Values(HostIs::kIdle, HostIs::kRendering),
                         [](const testing::TestParamInfo<HostIs>& param) {
                           return param.param == HostIs::kIdle ? "Idle" : "Rendering";
                         });

}  // namespace
