// The turn gate: never more requests at once than it has turns, every waiter
// admitted (a turn given back wakes only the next in line, so a lost wake-up
// would leave threads waiting for ever), and a waiter that leaves without its
// turn (a thread cancelled while it waits: glibc unwinds it) must not keep
// the threads behind it waiting.
#include "worker-client/turn_gate.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using svg::TurnGate;

struct Waiter {
  TurnGate* gate;
  std::atomic<pid_t> tid{0};
  std::atomic<bool> admitted{false};
};

void* WaitForATurn(void* argument) {
  auto* waiter = static_cast<Waiter*>(argument);
  waiter->tid = static_cast<pid_t>(syscall(SYS_gettid));
  const TurnGate::Turn turn = waiter->gate->Wait();
  waiter->admitted = true;
  return nullptr;
}

// Blocked in the kernel on a futex: waiting in the gate, which is all these
// threads do.
bool AwaitFutexWait(pid_t tid) {
  for (int i = 0; i < 30'000; ++i) {
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (file >> number && number == SYS_futex) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

pthread_t Start(Waiter& waiter) {
  pthread_t thread;
  pthread_create(&thread, nullptr, WaitForATurn, &waiter);
  while (waiter.tid == 0) std::this_thread::yield();
  return thread;
}

// Joins `thread`; false when it has not ended long after it should have.
bool JoinSoon(pthread_t thread, void** result = nullptr) {
  timespec give_up{};
  clock_gettime(CLOCK_REALTIME, &give_up);
  give_up.tv_sec += 30;
  return pthread_timedjoin_np(thread, result, &give_up) == 0;
}

TEST(TurnGate, AWaiterCancelledInTheQueueGivesItsPlaceToTheOnesBehind) {
  for (const bool first_in_line : {true, false}) {
    SCOPED_TRACE(first_in_line ? "cancelled first in line" : "cancelled second in line");
    TurnGate gate(1);
    std::optional<TurnGate::Turn> held(gate.Wait());
    Waiter waiters[3] = {{&gate}, {&gate}, {&gate}};
    pthread_t threads[3];
    for (int i = 0; i < 3; ++i) {
      threads[i] = Start(waiters[i]);
      ASSERT_TRUE(AwaitFutexWait(waiters[i].tid));
    }
    const int cancelled = first_in_line ? 0 : 1;
    pthread_cancel(threads[cancelled]);
    void* result = nullptr;
    ASSERT_TRUE(JoinSoon(threads[cancelled], &result));
    EXPECT_EQ(result, PTHREAD_CANCELED);
    EXPECT_FALSE(waiters[cancelled].admitted);

    held.reset();
    for (int i = 0; i < 3; ++i) {
      if (i == cancelled) continue;
      EXPECT_TRUE(JoinSoon(threads[i])) << "waiter " << i << " never got its turn";
      EXPECT_TRUE(waiters[i].admitted);
    }
    EXPECT_EQ(gate.Running(), 0u);
  }
}

TEST(TurnGate, ManyThreadsTakeTurnsWithoutEverExceedingThem) {
  constexpr size_t kTurns = 3;
  constexpr int kThreads = 16;
  constexpr int kRounds = 300;
  TurnGate gate(kTurns);
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  auto all_done = std::async(std::launch::async, [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
          const TurnGate::Turn turn = gate.Wait();
          const int now = ++inside;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          --inside;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  ASSERT_EQ(all_done.wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "a waiter was never woken";
  EXPECT_LE(most.load(), static_cast<int>(kTurns));
  EXPECT_EQ(gate.Running(), 0u);
}

}  // namespace
