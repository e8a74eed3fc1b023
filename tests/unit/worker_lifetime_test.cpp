// How long a worker serves: the pool replaces one that has served its
// requests or its processor time, and ends one that computes while idle.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "child_processes.h"
#include "worker-client/renderer_client.h"
#include "worker-client/worker_pool.h"

namespace {

using namespace std::chrono_literals;
using svg::WorkerLifetime;
using svg::WorkerPool;

const std::string kSquare =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="3" height="2"><rect width="3" height="2"/></svg>)";

bool Measures(WorkerPool& pool) {
  return svg::MeasureDocument(pool, {svg::NewDocumentId(),
                                     reinterpret_cast<const uint8_t*>(kSquare.data()),
                                     kSquare.size()})
      .parsed;
}

// The workers: this process's children, zombies included.
std::set<pid_t> Workers() { return ChildProcesses(); }

TEST(WorkerLifetime, AWorkerIsReplacedAfterItsRequestsOrItsProcessorTime) {
  struct Case {
    const char* name;
    WorkerLifetime lifetime;
    int requests_per_worker;
  };
  WorkerLifetime three_requests;
  three_requests.requests = 3;
  WorkerLifetime no_time;
  no_time.processor_time = 1ns;
  for (const Case& c : {Case{"three requests", three_requests, 3}, Case{"no time", no_time, 1}}) {
    SCOPED_TRACE(c.name);
    WorkerPool pool(WORKER_PATH, 4, 2, UINT64_MAX, c.lifetime);
    for (int request = 1; request <= 2 * c.requests_per_worker; ++request) {
      ASSERT_TRUE(Measures(pool));
      // The worker that served its last request is ended and reaped at once;
      // the next request starts another.
      EXPECT_EQ(Workers().empty(), request % c.requests_per_worker == 0) << "request " << request;
    }
  }
}

std::chrono::nanoseconds ProcessorTimeOf(pid_t pid) {
  clockid_t clock;
  timespec used{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return {};
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

TEST(WorkerLifetime, AnIdleWorkerThatComputesIsEndedAndTheNextRequestGetsAnother) {
  char pattern[] = "/tmp/svg-spinning-worker-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  // A root host's worker runs as nobody: it must reach and run the script,
  // and what the script runs, wherever the build lies (a checkout in a
  // private folder, say): copies of both sit beside the script.
  ::chmod(pattern, 0755);
  const std::string folder = pattern;
  const std::string worker = folder + "/svg-decoder-worker";
  const std::string spinner = folder + "/idle-spinner.so";
  std::filesystem::copy_file(WORKER_PATH, worker);
  std::filesystem::copy_file(IDLE_SPINNER_PATH, spinner);
  const std::string script = folder + "/worker";
  // The file broker, started from the same program, is left to run as usual.
  std::ofstream(script) << "#!/bin/sh\n[ \"$1\" = --file-broker ] && exec " << worker
                        << " \"$@\"\nLD_PRELOAD=" << spinner << " exec " << worker << " \"$@\"\n";
  for (const std::string& file : {worker, spinner, script}) ::chmod(file.c_str(), 0755);
  {
    WorkerLifetime lifetime;
    WorkerPool pool(script, 1, 2, UINT64_MAX, lifetime);
    ASSERT_TRUE(Measures(pool));
    const std::set<pid_t> idle = Workers();
    ASSERT_EQ(idle.size(), 1u);
    const pid_t spinning = *idle.begin();
    // Until it has computed well beyond what an idle worker may.
    const auto start = ProcessorTimeOf(spinning);
    for (int i = 0; i < 6000 && ProcessorTimeOf(spinning) - start < 3 * lifetime.idle_allowance;
         ++i) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_GE(ProcessorTimeOf(spinning) - start, 3 * lifetime.idle_allowance);

    EXPECT_TRUE(Measures(pool));
    EXPECT_EQ(Workers().count(spinning), 0u) << "the idle worker that computed still lives";
  }
  std::filesystem::remove_all(folder);
}

// A worker started in the background computes while it starts (libraries,
// fonts, a warm-up render) before any request: that is no idle worker
// computing, and the first request takes it rather than starting another.
TEST(WorkerLifetime, AWorkerStartedInTheBackgroundServesTheFirstRequest) {
  WorkerLifetime lifetime;
  lifetime.idle_allowance = 1ns;  // far less than any start takes
  WorkerPool pool(WORKER_PATH, 4, 2, UINT64_MAX, lifetime);
  pool.WarmUp();
  pool.AwaitWarmStart();
  const std::set<pid_t> started = Workers();
  ASSERT_EQ(started.size(), 1u);
  std::this_thread::sleep_for(100ms);  // well into its start, or past it
  ASSERT_TRUE(Measures(pool));
  EXPECT_EQ(Workers(), started);
}

}  // namespace

