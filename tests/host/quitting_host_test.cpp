// A host that quits while its threads are still decoding: exit() runs the
// add-on's static destructors under those threads, and must neither wait for
// them nor pull anything from under them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "child_process.h"
#include "host_test_support.h"

namespace {

using standin::decodeBytes;
using standin::StandInHost;

// Decodes on `threads` threads without end, then calls exit() once every
// thread has decoded at least twice, in the middle of the next decodes.
int QuitWhileDecoding(int threads) {
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 2;
  const auto square = host_test::bytesOf(host_test::kRedSquare);
  std::vector<std::atomic<int>> decoded(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    std::thread([&, i] {
      for (;;) {
        if (!decodeBytes(host, square).decoded()) std::_Exit(3);
        ++decoded[static_cast<size_t>(i)];
      }
    }).detach();
  }
  for (auto& count : decoded) {
    while (count < 2) std::this_thread::yield();
  }
  std::exit(0);
}

TEST(QuittingHost, ExitWhileSixThreadsDecodeEndsTheProcessCleanly) {
  // Fresh processes, each quitting at a different moment of its decodes.
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // A clean exit takes no time at all; the patience only tells a hang.
    const host_test::ChildEnd end =
        host_test::runInChild([] { return QuitWhileDecoding(6); }, std::chrono::seconds(20));
    EXPECT_TRUE(end.exitedWith(0)) << host_test::describe(end)
                                   << " (2: no add-on, 3: a decode failed)";
  }
}

}  // namespace
