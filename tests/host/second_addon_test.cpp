// More than one add-on object in one process (a host that reloads the
// add-on, a test host, two hosts side by side): each object reaches the host
// it was created by, none logs into a host that is gone, and one being made
// or destroyed never holds up the other's decodes or a fork of the host.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "forking_thread.h"
#include "child_process.h"
#include "host_test_support.h"

using host_test::bytesOf;
using host_test::kRedSquare;
using standin::decodeBytes;
using standin::StandInHost;

namespace {

const std::vector<std::uint8_t> kBroken = bytesOf("<svg xmlns='http://www.w3.org/2000/svg'><rect");

bool AnyLineSays(const std::vector<standin::LogLine>& lines, const std::string& words) {
  for (const auto& line : lines) {
    if (line.text.find(words) != std::string::npos) return true;
  }
  return false;
}

// Which of two hosts in one process goes first: the one created first, or
// the one created last (whose record a process-wide pointer would keep).
enum class Destroyed { kFirstCreated, kLastCreated };

class TwoAddonObjects : public testing::TestWithParam<Destroyed> {};

// The survivor's own decodes log into its own log; run in a child, since a
// log into the destroyed host's memory may crash. Exit codes: 0 right, 1 a
// line went astray or missed, 2 the setup failed.
int SurvivorLogsToItsOwnHost(Destroyed which) {
  auto first = std::make_unique<StandInHost>(host_test::kAddonPath);
  auto second = std::make_unique<StandInHost>(host_test::kAddonPath);
  if (first->create() != 0 || second->create() != 0) return 2;
  std::unique_ptr<StandInHost>& gone = which == Destroyed::kFirstCreated ? first : second;
  std::unique_ptr<StandInHost>& survivor = which == Destroyed::kFirstCreated ? second : first;
  // The whole host goes: its records and tables are freed with it.
  gone.reset();
  survivor->log().clear();
  const bool refused = !decodeBytes(*survivor, kBroken).decoded();
  const bool decoded = decodeBytes(*survivor, bytesOf(kRedSquare)).decoded();
  if (!refused || !decoded) return 2;
  return AnyLineSays(survivor->log().lines(), "parse") ? 0 : 1;
}

TEST_P(TwoAddonObjects, TheSurvivorLogsToItsOwnHostOnceTheOtherIsDestroyed) {
  const host_test::ChildEnd end = host_test::runInChild([&] { return SurvivorLogsToItsOwnHost(GetParam()); });
  EXPECT_TRUE(end.exitedWith(0)) << describe(end);
}

INSTANTIATE_TEST_SUITE_P(Order, TwoAddonObjects,
                         testing::Values(Destroyed::kFirstCreated, Destroyed::kLastCreated),
                         [](const testing::TestParamInfo<Destroyed>& param) {
                           return param.param == Destroyed::kFirstCreated ? "FirstCreatedGoesFirst"
                                                                         : "LastCreatedGoesFirst";
                         });

TEST(TwoAddonObjectsSideBySide, EachLogsOnlyToTheHostThatCreatedIt) {
  StandInHost first(host_test::kAddonPath);
  StandInHost second(host_test::kAddonPath);
  ASSERT_EQ(first.create(), 0);
  ASSERT_EQ(second.create(), 0);
  first.log().clear();
  second.log().clear();
  EXPECT_FALSE(decodeBytes(first, kBroken).decoded());
  EXPECT_TRUE(AnyLineSays(first.log().lines(), "parse"));
  EXPECT_THAT(second.log().lines(), testing::IsEmpty());
  first.log().clear();
  EXPECT_FALSE(decodeBytes(second, kBroken).decoded());
  EXPECT_TRUE(AnyLineSays(second.log().lines(), "parse"));
  EXPECT_THAT(first.log().lines(), testing::IsEmpty());
}

// Decodes on eight threads while another thread makes and destroys a second
// add-on object (each one warms a worker up, each destruction ends the idle
// ones, so that the decodes keep starting workers) and a third forks, the
// child leaving at once. Exit codes: 0 all ended and decoded, 1 a decode
// failed, 2 a forked child did not end well.
int DecodeBesideASecondObjectAndForks() {
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 1;
  std::atomic<bool> stop{false};
  std::atomic<bool> failed{false};
  std::atomic<bool> fork_failed{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        if (!decodeBytes(host, bytesOf(kRedSquare)).decoded()) failed = true;
      }
    });
  }
  std::thread second_objects([&] {
    while (!stop) {
      StandInHost second(host_test::kAddonPath);
      if (second.create() != 0) failed = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::thread forks([&] { forking_thread::ForkUntil(stop, fork_failed); });
  for (auto& thread : threads) thread.join();
  stop = true;
  second_objects.join();
  forks.join();
  if (failed) return 1;
  return fork_failed ? 2 : 0;
}

TEST(TwoAddonObjectsSideBySide, DecodesAndForksBesideASecondObjectNeverHang) {
  // A few times over: the moments that could tie them up are short.
  const host_test::ChildEnd end = host_test::runInChild(
      [] {
        for (int run = 0; run < 3; ++run) {
          if (const int failed = DecodeBesideASecondObjectAndForks()) return failed;
        }
        return 0;
      },
      std::chrono::seconds(90));
  EXPECT_TRUE(end.exitedWith(0)) << describe(end);
}

}  // namespace
