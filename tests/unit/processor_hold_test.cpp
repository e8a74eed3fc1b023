// A short request holds its thread on one processor and names it to the
// worker; the thread always gets its own mask back, and is left alone where
// holding does not pay: large renders, many requests at once, a thread the
// host confined or scheduled otherwise, and a while after a busy hold.
#include "worker-client/processor_hold.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <functional>
#include <thread>

#include "wire/protocol.h"

namespace {

using svg::HoldOff;
using svg::HoldPays;
using svg::ProcessorHold;
using std::chrono::milliseconds;

constexpr uint32_t kAny = svg::protocol::kAnyProcessor;

cpu_set_t ThreadMask() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  EXPECT_EQ(::sched_getaffinity(0, sizeof(mask), &mask), 0);
  return mask;
}

// The first `count` processors this process may run on; empty when fewer.
cpu_set_t FirstProcessors(int count, bool* enough) {
  const cpu_set_t all = ThreadMask();
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  *enough = taken == count;
  return some;
}

// Runs `body` on a thread of its own with `mask`, so that nothing this
// test does to a thread's placement reaches the others.
void OnThreadWithMask(const cpu_set_t& mask, const std::function<void()>& body) {
  std::thread thread([&] {
    ASSERT_EQ(::sched_setaffinity(0, sizeof(mask), &mask), 0);
    body();
  });
  thread.join();
}

TEST(HoldPays, OnlyForSmallRequestsWhileFewRun) {
  struct Case {
    uint64_t pixels;
    size_t running, processors;
    bool pays;
  };
  const Case cases[] = {
      {0, 1, 2, true},                     // a measure, alone, on 2
      {svg::kHeldPixels, 1, 2, true},      // a thumbnail
      {svg::kHeldPixels + 1, 1, 2, false}, // larger: the filter pool and the scheduler do better
      {0, 2, 2, false},                    // every processor has a request
      {0, 1, 1, false},                    // one processor: nothing to gain
      {0, 7, 15, true},
      {0, 8, 15, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldPays(c.pixels, c.running, c.processors), c.pays)
        << c.pixels << " pixels, " << c.running << " running on " << c.processors;
  }
}

TEST(ProcessorHold, HoldsTheThreadWhereItRunsAndGivesItsMaskBackExactly) {
  bool enough = false;
  const cpu_set_t two = FirstProcessors(2, &enough);
  if (!enough) GTEST_SKIP() << "needs two processors";
  OnThreadWithMask(two, [&] {
    HoldOff off;
    {
      ProcessorHold hold(off, 64 * 64, 1);
      ASSERT_NE(hold.Processor(), kAny);
      EXPECT_TRUE(CPU_ISSET(hold.Processor(), &two));
      const cpu_set_t held = ThreadMask();
      EXPECT_EQ(CPU_COUNT(&held), 1);
      EXPECT_TRUE(CPU_ISSET(hold.Processor(), &held));
      EXPECT_EQ(static_cast<uint32_t>(::sched_getcpu()), hold.Processor());
    }
    const cpu_set_t after = ThreadMask();
    EXPECT_TRUE(CPU_EQUAL(&after, &two));
  });
}

TEST(ProcessorHold, LeavesAloneWhatItShouldNotHold) {
  bool enough = false;
  bool any = false;
  const cpu_set_t one = FirstProcessors(1, &any);
  const cpu_set_t two = FirstProcessors(2, &enough);
  if (!enough) GTEST_SKIP() << "needs two processors";
  struct Case {
    const char* name;
    const cpu_set_t* mask;
    uint64_t pixels;
    size_t running;
    int policy;  // set on the thread first
  };
  const Case cases[] = {
      {"a large render", &two, svg::kHeldPixels + 1, 1, SCHED_OTHER},
      {"as many requests as processors", &two, 0, 2, SCHED_OTHER},
      {"a thread confined to one processor", &one, 0, 1, SCHED_OTHER},
      {"a thread at the idle policy", &two, 0, 1, SCHED_IDLE},
      {"a thread at the batch policy", &two, 0, 1, SCHED_BATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnThreadWithMask(*c.mask, [&] {
      sched_param param{};
      ASSERT_EQ(::pthread_setschedparam(::pthread_self(), c.policy, &param), 0);
      HoldOff off;
      ProcessorHold hold(off, c.pixels, c.running);
      EXPECT_EQ(hold.Processor(), kAny);
      const cpu_set_t during = ThreadMask();
      EXPECT_TRUE(CPU_EQUAL(&during, c.mask));
    });
  }
}

TEST(ProcessorHold, ARealTimeThreadIsLeftAlone) {
  bool enough = false;
  const cpu_set_t two = FirstProcessors(2, &enough);
  if (!enough) GTEST_SKIP() << "needs two processors";
  OnThreadWithMask(two, [&] {
    sched_param param{};
    param.sched_priority = 1;
    if (::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) != 0) {
      GTEST_SKIP() << "this user may not set a real-time policy";
    }
    HoldOff off;
    ProcessorHold hold(off, 0, 1);
    EXPECT_EQ(hold.Processor(), kAny);
  });
}

TEST(ProcessorHold, AHoldThatWaitedForItsProcessorTurnsHoldingOffAndAGoodOneOn) {
  bool enough = false;
  const cpu_set_t two = FirstProcessors(2, &enough);
  if (!enough) GTEST_SKIP() << "needs two processors";
  OnThreadWithMask(two, [&] {
    HoldOff off;
    {
      ProcessorHold hold(off, 0, 1);
      ASSERT_NE(hold.Processor(), kAny);
      // Two milliseconds of wall time of which the worker ran none.
      std::this_thread::sleep_for(milliseconds(2));
      hold.Judge(std::chrono::nanoseconds(0));
    }
    EXPECT_EQ(ProcessorHold(off, 0, 1).Processor(), kAny);
    EXPECT_FALSE(off.Allows(HoldOff::Clock::now()));
    EXPECT_TRUE(off.Allows(HoldOff::Clock::now() + HoldOff::kFirstHoldOff));

    HoldOff fresh;
    const auto start = HoldOff::Clock::now();
    {
      ProcessorHold hold(fresh, 0, 1);
      ASSERT_NE(hold.Processor(), kAny);
      std::this_thread::sleep_for(milliseconds(2));
      // The worker ran for all of it: nothing waited.
      hold.Judge(HoldOff::Clock::now() - start);
    }
    EXPECT_NE(ProcessorHold(fresh, 0, 1).Processor(), kAny);
  });
}

TEST(HoldOff, DoublesForBusyHoldsInARowUpToItsLongestAndStartsAgainAfterAGoodOne) {
  HoldOff off;
  const auto t = HoldOff::Clock::now();
  const milliseconds expected[] = {milliseconds(50),  milliseconds(100), milliseconds(200),
                                   milliseconds(400), milliseconds(800), milliseconds(1600),
                                   milliseconds(1600)};
  for (const milliseconds off_for : expected) {
    off.Busy(t);
    EXPECT_FALSE(off.Allows(t + off_for - milliseconds(1))) << off_for.count();
    EXPECT_TRUE(off.Allows(t + off_for)) << off_for.count();
  }
  off.Clear();
  off.Busy(t);
  EXPECT_TRUE(off.Allows(t + HoldOff::kFirstHoldOff));
}

TEST(HoldOff, KeepsTheMostRequestsSeenLately) {
  HoldOff off;
  const auto t = HoldOff::Clock::now();
  EXPECT_EQ(off.RecentPeak(8, t), 8u);
  EXPECT_EQ(off.RecentPeak(1, t + milliseconds(10)), 8u);
  EXPECT_EQ(off.RecentPeak(1, t + HoldOff::kPeakKept + milliseconds(1)), 1u);
  EXPECT_EQ(off.RecentPeak(3, t + HoldOff::kPeakKept + milliseconds(2)), 3u);
}

}  // namespace
