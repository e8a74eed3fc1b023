// A host's thread keeps the processors it was given: the add-on may hold it
// on one for the length of a short request, but every call returns with the
// thread's mask exactly as it was, and a large render leaves the worker free
// to run anywhere again.
#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <thread>

#include "host_test_support.h"
#include "picture_test_support.h"

namespace {

using picture_test::decode;
using picture_test::load;
using picture_test::PictureTest;
using picture_test::Size;

const std::string kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">)"
    R"(<circle cx="24" cy="24" r="20" fill="#3060c0"/></svg>)";

cpu_set_t MaskOf(pid_t task) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  EXPECT_EQ(::sched_getaffinity(task, sizeof(mask), &mask), 0);
  return mask;
}

class ProcessorHold : public PictureTest {};

TEST_F(ProcessorHold, EveryCallGivesTheHostThreadItsMaskBackAndALargeRenderFreesTheWorker) {
  const cpu_set_t all = MaskOf(0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  if (CPU_COUNT(&two) < 2) GTEST_SKIP() << "needs two processors";
  std::thread host_thread([&] {
    ASSERT_EQ(::sched_setaffinity(0, sizeof(two), &two), 0);
    auto picture = newPicture();
    for (int round = 0; round < 20; ++round) {
      Size proposed{0, 0};
      ASSERT_TRUE(load(*picture, kIcon, proposed));
      cpu_set_t now = MaskOf(0);
      ASSERT_TRUE(CPU_EQUAL(&now, &two)) << "after load " << round;
      ASSERT_TRUE(decode(*picture, round % 2 ? Size{48, 48} : Size{64, 64},
                         standin::kFormatArgb).ok);
      now = MaskOf(0);
      ASSERT_TRUE(CPU_EQUAL(&now, &two)) << "after decode " << round;
    }
    ASSERT_TRUE(decode(*picture, Size{1024, 1024}, standin::kFormatArgb).ok);
    const cpu_set_t after = MaskOf(0);
    EXPECT_TRUE(CPU_EQUAL(&after, &two));
  });
  host_thread.join();
  // Workers start with the process's processors. One that served a short
  // request may stay on one of the host thread's while it waits; the one
  // that drew the large render has them all back.
  int free_workers = 0;
  for (const pid_t worker : host_test::children()) {
    const cpu_set_t mask = MaskOf(worker);
    cpu_set_t inside;
    CPU_AND(&inside, &mask, &two);
    if (CPU_EQUAL(&mask, &all)) {
      ++free_workers;
    } else {
      EXPECT_TRUE(CPU_COUNT(&mask) == 1 && CPU_COUNT(&inside) == 1)
          << "worker " << worker << " runs on " << CPU_COUNT(&mask) << " processors";
    }
  }
  EXPECT_GE(free_workers, 1);
}

}  // namespace
