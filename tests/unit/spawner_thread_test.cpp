// The spawner thread serves the starts that callers wait for before those
// posted in the background, and a caller never waits on it without a bound.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "worker-launch/spawner_thread.h"

namespace {

using namespace std::chrono_literals;

// Keeps the spawner thread busy until Open().
class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Await() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits until `flag` is set; false if it never is.
bool AwaitFlag(const std::atomic<bool>& flag) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!flag && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  return flag;
}

// Waits until thread `*tid` sleeps in a futex wait; false if it never does.
bool AwaitAsleep(const std::atomic<pid_t>& tid) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid.load()) + "/syscall");
    long number = -1;
    if (tid != 0 && (file >> number) && number == SYS_futex) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(SpawnerThread, ACallerGivesUpOnAJobTheThreadNeverTookUpAndItNeverRuns) {
  Latch latch;
  std::atomic<bool> busy{false};
  ASSERT_TRUE(svg::PostToSpawnerThread([&] {
    busy = true;
    latch.Await();
  }));
  ASSERT_TRUE(AwaitFlag(busy));
  std::atomic<bool> ran{false};
  EXPECT_FALSE(svg::RunOnSpawnerThread([&] { ran = true; }, 50ms));
  latch.Open();
  // Work that comes after still runs, and the withdrawn job never does.
  EXPECT_TRUE(svg::RunOnSpawnerThread([] {}));
  EXPECT_FALSE(ran);
}

TEST(SpawnerThread, JobsThatACallerWaitsForGoBeforePostedOnes) {
  Latch latch;
  std::atomic<bool> busy{false};
  std::mutex order_mutex;
  std::vector<std::string> order;
  const auto note = [&](const char* name) {
    std::lock_guard<std::mutex> lock(order_mutex);
    order.push_back(name);
  };
  ASSERT_TRUE(svg::PostToSpawnerThread([&] {
    busy = true;
    latch.Await();
  }));
  ASSERT_TRUE(AwaitFlag(busy));
  ASSERT_TRUE(svg::PostToSpawnerThread([&] { note("posted"); }));
  std::atomic<pid_t> waiter_id{0};
  std::thread waiter([&] {
    waiter_id = static_cast<pid_t>(::syscall(SYS_gettid));
    EXPECT_TRUE(svg::RunOnSpawnerThread([&] { note("waited for"); }));
  });
  // Queued behind the busy job (asleep in its wait), then let through.
  EXPECT_TRUE(AwaitAsleep(waiter_id));
  latch.Open();
  waiter.join();
  ASSERT_TRUE(svg::RunOnSpawnerThread([] {}));  // the posted one has run by now
  EXPECT_EQ(order, (std::vector<std::string>{"waited for", "posted"}));
}

TEST(SpawnerThread, WhatAJobThrowsReachesItsCaller) {
  EXPECT_THROW(svg::RunOnSpawnerThread([] { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_TRUE(svg::RunOnSpawnerThread([] {}));
}

}  // namespace
