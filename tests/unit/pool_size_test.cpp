// What the pool may hold follows the host's descriptor limit and processors,
// and idle workers beyond the most recently used one do not stay.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child_processes.h"
#include "worker-client/pool_size.h"
#include "worker-client/renderer_client.h"
#include "wire/renderer_limits.h"
#include "worker-client/worker_pool.h"

namespace {

using namespace std::chrono_literals;
using svg::PoolSize;
using svg::PoolSizeFor;
using svg::WorkerPool;

TEST(PoolSize, FollowsTheDescriptorLimitAsWellAsTheProcessors) {
  struct Case {
    rlim_t descriptors;
    size_t turns, ahead, idle, workers;
  };
  // 17 turns wanted (15 processors), 16 idle at most.
  const std::vector<Case> cases = {
      {RLIM_INFINITY, 17, 17, 16, 50},
      {1024, 17, 17, 16, 50},
      {256, 9, 9, 1, 19},
      {64, 1, 1, 1, 3},
      {32, 1, 0, 1, 1},
      {8, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(c.descriptors));
    const PoolSize size = PoolSizeFor(17, 16, c.descriptors);
    EXPECT_EQ(size.turns, c.turns);
    EXPECT_EQ(size.ahead, c.ahead);
    EXPECT_EQ(size.idle, c.idle);
    EXPECT_EQ(size.workers, c.workers);
    // What the workers may hold stays within a quarter of the limit.
    if (c.descriptors >= 64 && c.descriptors != RLIM_INFINITY) {
      EXPECT_LE(size.workers * svg::kDescriptorsPerWorker + svg::kDescriptorsForStarting,
                c.descriptors / 4);
    }
    EXPECT_LE(size.turns + size.ahead, size.workers);
  }
}

const std::string kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"><rect width="3" height="2"/></svg>)";

// Measures on `threads` threads at once; with `together`, each keeps its
// worker until all have one, so that as many workers as threads go idle.
void MeasureTogether(WorkerPool& pool, int threads, bool together = true) {
  std::atomic<int> measured{0};
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&] {
      const svg::MeasureResult result = svg::MeasureDocument(
          pool, {svg::NewDocumentId(), reinterpret_cast<const uint8_t*>(kSquare.data()),
                 kSquare.size()});
      EXPECT_TRUE(result.parsed);
      ++measured;
      const auto give_up = std::chrono::steady_clock::now() + 30s;
      while (together && measured < threads && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  for (auto& thread : running) thread.join();
}

TEST(PoolSize, IdleWorkersBeyondTheLastUsedEndOnceTheyHaveLingered) {
  WorkerPool pool(WORKER_PATH, PoolSize{4, 4, 4, 12});
  MeasureTogether(pool, 4);
  ASSERT_EQ(pool.IdleWorkers(), 4U);
  const auto now = std::chrono::steady_clock::now();
  // Not yet: none has waited long enough.
  EXPECT_TRUE(pool.EndLingering(now, 1h).has_value());
  EXPECT_GE(pool.IdleWorkers(), 2U);
  // Then all but one end, and are reaped.
  const auto due = pool.EndLingering(now + 2h, 1h);
  EXPECT_EQ(pool.IdleWorkers(), 1U);
  EXPECT_EQ(pool.LiveWorkers(), 1U);
  EXPECT_EQ(ChildProcesses().size(), 1U);
  ASSERT_TRUE(due.has_value()) << "the one left is looked at again, later";
}

TEST(PoolSize, NoMoreWorkersLiveThanThePoolAllowsAndRequestsWaitForOne) {
  WorkerPool pool(WORKER_PATH, PoolSize{4, 0, 1, 2});
  MeasureTogether(pool, 8, /*together=*/false);
  EXPECT_LE(pool.LiveWorkers(), 2U);
  EXPECT_LE(ChildProcesses().size(), 2U);
}

TEST(PoolSize, AnIdlePoolEndsItsLingeringWorkersByItself) {
  WorkerPool pool(WORKER_PATH, PoolSize{4, 4, 4, 12});
  MeasureTogether(pool, 4);
  ASSERT_EQ(pool.IdleWorkers(), 4U);
  // The spawner thread's sweep comes after the linger; the test gives it
  // far longer.
  const auto give_up = std::chrono::steady_clock::now() + svg::limits::kIdleWorkerLinger + 30s;
  while (pool.IdleWorkers() > 1 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(pool.IdleWorkers(), 1U);
}

}  // namespace
