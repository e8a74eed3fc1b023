// Hosts that are short of descriptors or manage them by number: the add-on
// takes a small share of the host's descriptor limit, and never closes,
// reads or maps a number that no longer names what it opened.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_test_support.h"

using host_test::bytesOf;
using standin::decodeBytes;
using standin::StandInHost;

namespace {

std::vector<std::uint8_t> Square(int side) {
  const std::string size = std::to_string(side);
  return bytesOf(R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + size + R"(" height=")" +
                 size + R"("><rect width="100%" height="100%" fill="#0000ff"/></svg>)");
}

// Decodes documents of a few sizes on `threads` threads, `rounds` each; the
// host opens a file of its own around every decode. Counts what failed.
struct Failures {
  std::atomic<int> decodes{0};
  std::atomic<int> opens{0};
};

void DecodeOnThreads(StandInHost& host, int threads, int rounds, Failures* failures) {
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round) {
        const int own = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (own < 0) ++failures->opens;
        if (!decodeBytes(host, Square(4 + (t + round) % 5)).decoded()) ++failures->decodes;
        if (own >= 0) close(own);
      }
    });
  }
  for (auto& thread : running) thread.join();
}

// A host limited to 64 descriptors that holds 16 files open all along and
// opens one more around each decode on 16 threads. Exit codes: 0 all went
// well, 1 a decode failed, 2 one of the host's opens failed, 3 no setup.
int SmallHostScenario() {
  const rlimit small{64, 64};
  if (setrlimit(RLIMIT_NOFILE, &small) != 0) return 3;
  std::vector<int> kept;
  for (int i = 0; i < 16; ++i) kept.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 3;
  Failures failures;
  DecodeOnThreads(host, 16, 30, &failures);
  for (int fd : kept) {
    if (fd < 0) ++failures.opens;
  }
  if (failures.decodes > 0) std::fprintf(stderr, "%d decodes failed\n", failures.decodes.load());
  if (failures.opens > 0) std::fprintf(stderr, "%d of the host's opens failed\n", failures.opens.load());
  if (failures.decodes > 0) return 1;
  return failures.opens > 0 ? 2 : 0;
}

TEST(SmallHost, UnderADescriptorLimitOf64SixteenThreadsDecodeAndTheHostsOwnOpensSucceed) {
  const host_test::ChildEnd end = host_test::runInChild(SmallHostScenario, std::chrono::seconds(120));
  EXPECT_TRUE(end.exitedWith(0)) << describe(end);
}

// The host's own file under a number: a memory file with its number in it.
struct HostFile {
  int fd;
  dev_t device;
  ino_t inode;
};

HostFile OpenHostFile(int index) {
  const int fd = memfd_create(("host-file-" + std::to_string(index)).c_str(), MFD_CLOEXEC);
  const std::string text = std::to_string(index);
  struct stat info {};
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
      fstat(fd, &info) != 0) {
    return {-1, 0, 0};
  }
  return {fd, info.st_dev, info.st_ino};
}

// Still open, still the same file, still holding what the host wrote.
bool Intact(const HostFile& file, int index) {
  struct stat info {};
  char text[16] = {};
  return fstat(file.fd, &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode &&
         pread(file.fd, text, sizeof(text) - 1, 0) > 0 && std::to_string(index) == text;
}

// Children of this process that are zombies.
int Zombies() {
  int zombies = 0;
  for (pid_t child : host_test::children()) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') ++zombies;
  }
  return zombies;
}

// A host that closes every descriptor beyond the standard ones while the
// add-on has idle workers, then opens 80 files of its own, which take the
// numbers back, and decodes on. Exit codes: 0 all went well, 1 a decode
// failed, 2 the add-on closed or changed one of the host's files, 3 a
// zombie was left, 4 a worker outlived the add-on object, 5 no setup.
int ClosingHostScenario() {
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 5;
  Failures failures;
  DecodeOnThreads(host, 4, 5, &failures);
  if (failures.decodes > 0 || host_test::children().empty()) return 5;

  if (close_range(3, ~0U, 0) != 0) return 5;
  std::vector<HostFile> files;
  for (int i = 0; i < 80; ++i) files.push_back(OpenHostFile(i));
  for (const HostFile& file : files) {
    if (file.fd < 0) return 5;
  }

  DecodeOnThreads(host, 4, 10, &failures);
  for (int i = 0; i < 80; ++i) {
    if (!Intact(files[static_cast<size_t>(i)], i)) return 2;
  }
  if (failures.decodes > 0) return 1;
  if (Zombies() > 0) return 3;
  host.destroyAddon();
  for (int i = 0; i < 80; ++i) {
    if (!Intact(files[static_cast<size_t>(i)], i)) return 2;
  }
  if (Zombies() > 0) return 3;
  return host_test::children().empty() ? 0 : 4;
}

TEST(ClosingHost, AHostThatClosesEveryDescriptorAndReusesTheNumbersKeepsItsFilesAndNoZombie) {
  const host_test::ChildEnd end = host_test::runInChild(ClosingHostScenario, std::chrono::seconds(120));
  EXPECT_TRUE(end.exitedWith(0)) << describe(end);
}

}  // namespace
