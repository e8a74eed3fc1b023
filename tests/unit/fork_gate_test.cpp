// A host that forks while requests start workers and starts in the background
// come and go: no lock order ties the thread that starts workers to the
// forking thread. Run in a child, where a hang is ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "forking_thread.h"
#include "worker-client/renderer_client.h"
#include "worker-client/worker_pool.h"

namespace {

using namespace std::chrono_literals;
using svg::WorkerPool;

const std::string kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"><rect width="3" height="2"/></svg>)";

// Exit codes: 0 all ended, 1 a measure failed, 2 a forked child ended badly.
int StartsBesideForks() {
  WorkerPool pool(WORKER_PATH, 8, 8);
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> fork_failed{false};
  std::vector<std::thread> measuring;
  for (int i = 0; i < 8; ++i) {
    measuring.emplace_back([&] {
      for (int round = 0; round < 40; ++round) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(kSquare.data());
        if (!svg::MeasureDocument(pool, {svg::NewDocumentId(), bytes, kSquare.size()}).parsed) {
          failed = true;
        }
      }
    });
  }
  // Idle workers ended and a start in the background asked for, over and
  // over, so that the measures keep starting workers beside it.
  std::thread warming([&] {
    while (!stop) {
      pool.Shutdown();
      pool.WarmUp();
      std::this_thread::sleep_for(1ms);
    }
  });
  std::thread forking([&] { forking_thread::ForkUntil(stop, fork_failed); });
  for (auto& thread : measuring) thread.join();
  stop = true;
  warming.join();
  forking.join();
  if (failed) return 1;
  return fork_failed ? 2 : 0;
}

TEST(ForkGate, StartsAndBackgroundStartsBesideAForkingThreadNeverHang) {
  const pid_t child = fork();
  if (child == 0) {
    int failed = 0;
    for (int run = 0; run < 3 && failed == 0; ++run) failed = StartsBesideForks();
    _exit(failed);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + 90s;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      FAIL() << "hung";
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
