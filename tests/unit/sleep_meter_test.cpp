// The measure behind the deadline for a worker that stops working: a process
// that computes is never asleep, however many others share its processors;
// one that is stopped is; one the kernel cannot show is not measured.

#include "worker-client/sleep_meter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A child that computes until killed.
class Spinner {
 public:
  Spinner() : pid_(::fork()) {
    if (pid_ == 0) {
      for (volatile unsigned long spin = 0;; spin = spin + 1) {
      }
    }
  }
  ~Spinner() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_;
};

clockid_t CpuClockOf(pid_t pid) {
  clockid_t clock = CLOCK_MONOTONIC;
  ::clock_getcpuclockid(pid, &clock);
  return clock;
}

// Reads the meter every 200 ms for `span`, as the add-on does every second.
std::chrono::nanoseconds AsleepAfter(svg::SleepMeter& meter, std::chrono::milliseconds span) {
  std::chrono::nanoseconds asleep{0};
  for (auto waited = 0ms; waited < span; waited += 200ms) {
    std::this_thread::sleep_for(200ms);
    asleep = meter.Asleep().value_or(asleep);
  }
  return asleep;
}

TEST(SleepMeter, AProcessThatComputesAmongManyIsNeverAsleep) {
  if (!svg::SleepMeter(::getpid(), CpuClockOf(::getpid())).Asleep()) {
    GTEST_SKIP() << "this kernel shows no scheduler statistics in /proc";
  }
  // Three per processor: the measured one mostly waits for a processor.
  std::vector<std::unique_ptr<Spinner>> others;
  for (unsigned i = 0; i < 3 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
    others.push_back(std::make_unique<Spinner>());
  }
  const Spinner measured;
  svg::SleepMeter meter(measured.Pid(), CpuClockOf(measured.Pid()));
  // A wait for a processor is no sleep; what the meter may still count is
  // the odd scheduling gap, far below the request's budget of seconds.
  EXPECT_LT(AsleepAfter(meter, 2000ms), 500ms);
}

TEST(SleepMeter, AStoppedProcessIsAsleep) {
  const Spinner measured;
  svg::SleepMeter meter(measured.Pid(), CpuClockOf(measured.Pid()));
  if (!meter.Asleep()) GTEST_SKIP() << "this kernel shows no scheduler statistics in /proc";
  ::kill(measured.Pid(), SIGSTOP);
  EXPECT_GE(AsleepAfter(meter, 1000ms), 800ms);
}

// The worker waits for the files the broker opens for it as for the disk.
pid_t g_broker = -1;
pid_t Broker() noexcept { return g_broker; }

TEST(SleepMeter, AWorkerWaitingWhileTheBrokerWorksIsNotAsleep) {
  const Spinner measured;
  const Spinner broker;
  g_broker = broker.Pid();
  svg::SleepMeter meter(measured.Pid(), CpuClockOf(measured.Pid()), Broker);
  if (!meter.Asleep()) GTEST_SKIP() << "this kernel shows no scheduler statistics in /proc";
  ::kill(measured.Pid(), SIGSTOP);
  EXPECT_LT(AsleepAfter(meter, 1000ms), 200ms) << "the broker computed all along";
  ::kill(broker.Pid(), SIGSTOP);
  EXPECT_GE(AsleepAfter(meter, 1000ms), 700ms) << "neither worked";
  g_broker = -1;
}

TEST(SleepMeter, AProcessThatCannotBeSeenIsNotMeasured) {
  EXPECT_FALSE(svg::SleepMeter(0, CLOCK_MONOTONIC).Asleep());
  EXPECT_FALSE(svg::SleepMeter(-1, CLOCK_MONOTONIC).Asleep());
}

}  // namespace
