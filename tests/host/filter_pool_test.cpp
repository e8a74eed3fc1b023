// librsvg blurs on a pool of threads that it starts at its first wide blur.
// The worker's warm-up starts it, before the system call filter is in place
// and before any pinning of the worker, so that a filtered document starts
// no thread inside the sandbox and the pool spans every processor.
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "host_test_support.h"

namespace {

using standin::decodeBytes;
using standin::DecodeRequest;
using standin::DecodeResult;
using standin::StandInHost;

// A blur of 8 device pixels over a square: translucent edges around it.
const std::string kBlurredSquare =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">)svg"
    R"svg(<filter id="soft"><feGaussianBlur stdDeviation="8"/></filter>)svg"
    R"svg(<rect x="16" y="16" width="32" height="32" fill="#000" filter="url(#soft)"/></svg>)svg";

// 0 once the process has gone.
size_t ThreadsOf(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return 0;
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

size_t ProcessorsOf(pid_t pid) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(pid, sizeof(allowed), &allowed) != 0) return 0;
  return static_cast<size_t>(CPU_COUNT(&allowed));
}

// librsvg's pool has a thread per processor the worker may run on, besides
// the worker's own.
bool HoldsThePool(pid_t worker) {
  const size_t processors = ProcessorsOf(worker);
  return processors > 0 && ThreadsOf(worker) >= 1 + processors;
}

// Every worker's thread count once each has its pool (a worker still
// warming up has not yet), or an empty map if one has none within a while.
std::map<pid_t, size_t> ThreadsOnceWarm(const std::vector<pid_t>& workers) {
  std::map<pid_t, size_t> counts;
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (pid_t worker : workers) {
    while (!HoldsThePool(worker)) {
      if (std::chrono::steady_clock::now() > patience) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    counts[worker] = ThreadsOf(worker);
  }
  return counts;
}

// VmPeak of /proc/<pid>/status, in KiB.
size_t PeakAddressSpaceKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) == 0) return std::stoul(line.substr(7));
  }
  return 0;
}

bool HasTranslucentPixel(const DecodeResult& result) {
  for (size_t i = 3; i < result.pixels.size(); i += 4) {
    if (result.pixels[i] > 0 && result.pixels[i] < 255) return true;
  }
  return false;
}

TEST(FilterPool, StartsInTheWarmUpAndAFilteredDocumentStartsNoThread) {
  StandInHost host(host_test::kAddonPath);
  ASSERT_EQ(host.create(), 0);
  ASSERT_TRUE(decodeBytes(host, host_test::bytesOf(host_test::kRedSquare)).decoded());
  const std::vector<pid_t> workers = host_test::children();
  ASSERT_FALSE(workers.empty());

  const std::map<pid_t, size_t> before = ThreadsOnceWarm(workers);
  ASSERT_FALSE(before.empty()) << "a worker that has rendered no filter holds no filter pool";

  DecodeRequest request;
  request.width = 64;
  request.height = 64;
  const DecodeResult blurred = decodeBytes(host, host_test::bytesOf(kBlurredSquare), request);
  ASSERT_TRUE(blurred.decoded()) << blurred.reason;
  EXPECT_TRUE(HasTranslucentPixel(blurred)) << "the blur did not run";
  for (const auto& [worker, threads] : before) {
    EXPECT_EQ(ThreadsOf(worker), threads) << "worker " << worker;
  }
}

// The pool's threads share the worker's one heap: an allocator arena of their
// own would reserve 64 MiB or more of address space for each, against the
// worker's limit, however little they allocate.
TEST(FilterPool, ThreadsReserveNoHeapsOfTheirOwn) {
  StandInHost host(host_test::kAddonPath);
  ASSERT_EQ(host.create(), 0);
  DecodeRequest request;
  request.width = 1024;
  request.height = 1024;
  const DecodeResult blurred = decodeBytes(host, host_test::bytesOf(kBlurredSquare), request);
  ASSERT_TRUE(blurred.decoded()) << blurred.reason;
  const std::vector<pid_t> workers = host_test::children();
  ASSERT_FALSE(workers.empty());
  // One heap, the canvas and the libraries come to some 250 MiB here.
  constexpr size_t kMostKib = 512 * 1024;
  for (pid_t worker : workers) {
    EXPECT_LT(PeakAddressSpaceKib(worker), kMostKib) << "worker " << worker;
  }
}

}  // namespace
