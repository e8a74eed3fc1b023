// The kernel's bound on a worker's threads, counted within a user namespace
// of the worker's own: a thread bomb stops at the bound and the host (the
// test process, outside that namespace) can still start threads.

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "sandbox/resource_limits.h"
#include "worker_id_map.h"

namespace {

using worker_id_map::MapIds;

void* WaitForEnd(void* raw) {
  char byte;
  (void)!read(*static_cast<int*>(raw), &byte, 1);
  return nullptr;
}

// Far beyond the bound, but short of what would starve the machine if the
// bound failed.
int MostThreadsTried() { return static_cast<int>(4 * svg::sandbox::ThreadBound()); }

// In a forked child: a user namespace of its own (mapped by the parent), the
// bound, then threads until the kernel refuses one. Reports how many started
// (-1 without a user namespace), then holds them until `release` closes.
[[noreturn]] void ThreadBomb(int report, int release) {
  int started = -1;
  const bool own = unshare(CLONE_NEWUSER) == 0;
  (void)!write(report, &started, sizeof(started));  // the parent maps the ids now
  char byte;
  // Root inside, as a worker is: the mapped ids outside.
  if (own && read(release, &byte, 1) == 1 && setresgid(0, 0, 0) == 0 && setresuid(0, 0, 0) == 0 &&
      svg::sandbox::BoundThreads()) {
    started = 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    while (started < MostThreadsTried() &&
           pthread_create(&thread, &attributes, WaitForEnd, &release) == 0) {
      ++started;
    }
  }
  (void)!write(report, &started, sizeof(started));
  (void)!read(release, &byte, 1);
  _exit(0);
}

TEST(ThreadBound, AThreadBombStopsAtTheBoundAndTheHostStillStartsThreads) {
  auto child = worker_id_map::ForkReporting(ThreadBomb);
  ASSERT_GT(child.pid, 0);
  int started = -2;
  ASSERT_EQ(read(child.report.Get(), &started, sizeof(started)),
            static_cast<ssize_t>(sizeof(started)));
  const bool mapped = MapIds(child.pid);
  if (mapped) {
    ASSERT_EQ(write(child.release.Get(), "m", 1), 1);
  }
  ASSERT_EQ(read(child.report.Get(), &started, sizeof(started)),
            static_cast<ssize_t>(sizeof(started)));
  bool host_started = false;
  if (started >= 0) std::thread([&] { host_started = true; }).join();
  child.release.Reset();
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  child.report.Reset();
  if (!mapped || started == -1) GTEST_SKIP() << "no user namespace of its own here";
  // The process itself is one of the tasks the bound counts.
  EXPECT_EQ(static_cast<unsigned>(started) + 1, svg::sandbox::ThreadBound());
  EXPECT_TRUE(host_started);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
