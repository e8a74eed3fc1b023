// The worker's main thread goes where a request names and comes back to the
// processors it started with; a name it cannot follow changes nothing.
#include "worker/processor_placement.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>
#include <vector>

#include "wire/protocol.h"

namespace {

using svg::renderer::ProcessorPlacement;

cpu_set_t ThreadMask() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  EXPECT_EQ(::sched_getaffinity(0, sizeof(mask), &mask), 0);
  return mask;
}

// The processors in `mask`, in order.
std::vector<int> Processors(const cpu_set_t& mask) {
  std::vector<int> all;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) all.push_back(cpu);
  }
  return all;
}

TEST(ProcessorPlacement, FollowsTheNamedProcessorAndComesBackToItsOwn) {
  // On a thread of its own: the test's other threads keep their placement.
  std::thread([] {
    const cpu_set_t started = ThreadMask();
    const std::vector<int> processors = Processors(started);
    if (processors.size() < 2) GTEST_SKIP() << "needs two processors";
    ProcessorPlacement placement;
    for (const int cpu : {processors.back(), processors.front()}) {
      placement.Follow(static_cast<uint32_t>(cpu));
      const cpu_set_t now = ThreadMask();
      EXPECT_EQ(CPU_COUNT(&now), 1);
      EXPECT_TRUE(CPU_ISSET(cpu, &now)) << cpu;
    }
    placement.Follow(svg::protocol::kAnyProcessor);
    const cpu_set_t freed = ThreadMask();
    EXPECT_TRUE(CPU_EQUAL(&freed, &started));
  }).join();
}

TEST(ProcessorPlacement, ANameItMayNotFollowChangesNothing) {
  std::thread([] {
    const std::vector<int> processors = Processors(ThreadMask());
    if (processors.size() < 2) GTEST_SKIP() << "needs two processors";
    // Started on all but the last: the last is outside its own processors.
    cpu_set_t narrower = ThreadMask();
    CPU_CLR(processors.back(), &narrower);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(narrower), &narrower), 0);
    ProcessorPlacement placement;
    for (const uint32_t name : {static_cast<uint32_t>(processors.back()),
                                static_cast<uint32_t>(CPU_SETSIZE), 0xfffffffeu}) {
      placement.Follow(name);
      const cpu_set_t now = ThreadMask();
      EXPECT_TRUE(CPU_EQUAL(&now, &narrower)) << name;
    }
  }).join();
}

}  // namespace
