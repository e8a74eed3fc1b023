// A host that cancels a thread (pthread_cancel) while it is inside the
// add-on: the cancellation waits until the add-on has returned, the host
// lives, and the decodes after it still get their turns.
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_test_support.h"

namespace {

using host_test::children;
using standin::StandInHost;

const auto kSquare = host_test::bytesOf(host_test::kRedSquare);

bool DecodesRed(StandInHost& host) {
  const standin::DecodeResult result = standin::decodeBytes(host, kSquare);
  return result.decoded() && result.pixels.size() >= 4 && result.pixels[2] == 255 &&
         result.pixels[3] == 255;
}

// One CPU gives the add-on its fewest turns: three requests at once.
constexpr size_t kTurns = 3;

bool PinToOneProcessor() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  return sched_setaffinity(0, sizeof(one), &one) == 0;
}

// Decodes on kTurns threads at once until as many workers are idle.
bool StartIdleWorkers(StandInHost& host) {
  for (int attempt = 0; attempt < 50 && children().size() < kTurns; ++attempt) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < kTurns; ++i) threads.emplace_back([&] { DecodesRed(host); });
    for (auto& thread : threads) thread.join();
  }
  return children().size() == kTurns;
}

struct Decoder {
  StandInHost* host;
  std::atomic<pid_t> tid{0};
  std::atomic<bool> right{false};
};

void* DecodeThenLeave(void* argument) {
  auto* decoder = static_cast<Decoder*>(argument);
  decoder->tid = static_cast<pid_t>(syscall(SYS_gettid));
  decoder->right = DecodesRed(*decoder->host);
  pthread_testcancel();  // where a host's own code would meet its cancellation
  return nullptr;
}

pthread_t StartDecoder(Decoder& decoder) {
  pthread_t thread;
  pthread_create(&thread, nullptr, DecodeThenLeave, &decoder);
  while (decoder.tid == 0) std::this_thread::yield();
  return thread;
}

// Exit codes: 0 right; 77 the scene could not be set; 10 + n a step failed.
int CancelAWaiterForATurn() {
  if (!PinToOneProcessor()) return 77;
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 10;
  if (!StartIdleWorkers(host)) return 77;

  // Every worker stopped: the requests that take them hold their turns.
  const std::vector<pid_t> workers = children();
  for (pid_t worker : workers) kill(worker, SIGSTOP);
  std::vector<Decoder> holders(kTurns);
  std::vector<pthread_t> holding;
  for (Decoder& holder : holders) {
    holder.host = &host;
    holding.push_back(StartDecoder(holder));
    if (!host_test::awaitBlockedIn(holder.tid, SYS_recvfrom)) return 11;
  }

  // The next decode waits for a turn, and is cancelled there.
  Decoder waiter{&host};
  const pthread_t waiting = StartDecoder(waiter);
  if (!host_test::awaitBlockedIn(waiter.tid, SYS_futex)) return 12;
  pthread_cancel(waiting);

  for (pid_t worker : workers) kill(worker, SIGCONT);
  void* result = nullptr;
  pthread_join(waiting, &result);
  if (result != PTHREAD_CANCELED) return 13;
  if (!waiter.right) return 14;  // the add-on finished its decode first
  for (size_t i = 0; i < holding.size(); ++i) {
    pthread_join(holding[i], nullptr);
    if (!holders[i].right) return 15;
  }
  // Every turn came back: kTurns + 1 decodes at once still all get theirs.
  std::vector<std::thread> later;
  std::atomic<int> right{0};
  for (size_t i = 0; i <= kTurns; ++i) later.emplace_back([&] { right += DecodesRed(host); });
  for (auto& thread : later) thread.join();
  return right == static_cast<int>(kTurns) + 1 ? 0 : 16;
}

TEST(CancellingHost, AThreadCancelledWhileItWaitsForATurnLeavesTheHostAndTheTurnsIntact) {
  const host_test::ChildEnd end = host_test::runInChild(CancelAWaiterForATurn);
  if (end.exitedWith(77)) GTEST_SKIP() << "could not hold every turn with stopped workers";
  EXPECT_TRUE(end.exitedWith(0)) << host_test::describe(end)
                                 << " (11/12: the decodes never blocked where expected, 13: the "
                                    "cancellation was lost, 14-16: a decode failed)";
}

}  // namespace
