// The warm-up against the host's bound on threads: with room, it starts
// librsvg's filter pool (a thread for each processor); with too little, it
// still renders and starts none, since a pool that cannot start all its
// threads aborts the process. Each case runs in a forked child with a user
// namespace of its own, where the bound counts only the child's threads.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "sandbox/resource_limits.h"
#include "worker/warm_up.h"
#include "worker_id_map.h"

namespace {

using worker_id_map::MapIds;

size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

size_t Processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return 0;
  return static_cast<size_t>(CPU_COUNT(&allowed));
}

struct Outcome {
  int own_namespace = 0;  // 0: none here
  int rendered = 0;
  size_t threads = 0;
};

// In the child: a namespace of its own (the parent maps the ids meanwhile),
// the bound, the warm-up, then what came of it.
[[noreturn]] void WarmUpBounded(int report, int release, rlim_t bound) {
  Outcome outcome;
  outcome.own_namespace = unshare(CLONE_NEWUSER) == 0;
  (void)!write(report, &outcome.own_namespace, sizeof(outcome.own_namespace));
  char byte;
  const rlimit limit{bound, bound};
  if (outcome.own_namespace && read(release, &byte, 1) == 1 && setresgid(0, 0, 0) == 0 &&
      setresuid(0, 0, 0) == 0 && setrlimit(RLIMIT_NPROC, &limit) == 0) {
    outcome.rendered = svg::renderer::WarmUpRenderer();
    outcome.threads = ThreadCount();
  }
  (void)!write(report, &outcome, sizeof(outcome));
  _exit(0);
}

struct BoundCase {
  const char* name;
  rlim_t bound;
  bool pool;
};

TEST(WarmUp, StartsTheFilterPoolOnlyWhereTheThreadBoundLeavesRoomForIt) {
  ASSERT_EQ(ThreadCount(), 1u) << "the test must fork a single-threaded process";
  const size_t processors = Processors();
  ASSERT_GT(processors, 0u);
  // Room for pango's own threads beside the process, but not for a pool as
  // large as the processors.
  const BoundCase cases[] = {
      {"the worker's own bound", svg::sandbox::ThreadBound(), true},
      {"a bound as large as the processors", static_cast<rlim_t>(processors), false},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.pool && processors < 8) {
      std::printf("skipped %s: pango needs room that %zu processors leave no pool\n", c.name,
                  processors);
      continue;
    }
    auto child = worker_id_map::ForkReporting(
        [&](int report, int release) { WarmUpBounded(report, release, c.bound); });
    ASSERT_GT(child.pid, 0);
    Outcome outcome;
    ASSERT_EQ(read(child.report.Get(), &outcome.own_namespace, sizeof(outcome.own_namespace)),
              static_cast<ssize_t>(sizeof(outcome.own_namespace)));
    if (outcome.own_namespace && MapIds(child.pid)) {
      ASSERT_EQ(write(child.release.Get(), "m", 1), 1);
    }
    child.release.Reset();
    const bool reported = read(child.report.Get(), &outcome, sizeof(outcome)) ==
                          static_cast<ssize_t>(sizeof(outcome));
    child.report.Reset();
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the warm-up ended the process, signal " << WTERMSIG(status);
    ASSERT_TRUE(reported);
    if (!outcome.own_namespace || outcome.threads == 0) {
      GTEST_SKIP() << "no user namespace of its own here";
    }
    EXPECT_TRUE(outcome.rendered);
    if (c.pool) {
      EXPECT_GE(outcome.threads, 1 + processors);
    } else {
      EXPECT_LT(outcome.threads, 1 + processors);
    }
  }
}

}  // namespace
