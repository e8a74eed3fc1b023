// The add-on under memory pressure: every allocation that it makes on a
// picture's way (load, render ahead, decodes, the instance's end) is made to
// fail in turn, one per trial, in a fresh host process. The host never dies
// (no std::terminate from a destructor or cleanup path), a refused step says
// why in the log, and afterwards the add-on decodes again and leaves no
// worker behind when it is destroyed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "host_test_support.h"

namespace {

// Allocations made on this thread that are counted down: the one that brings
// the count to zero fails. Host code (the log callback) is left out.
thread_local long t_countdown = 0;
thread_local bool t_failed = false;
thread_local int t_in_host = 0;

}  // namespace

// GCC takes the free() of memory from these operator new for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The whole test binary's operator new, so that it also serves the add-on
// (the executable's definition comes first in the dynamic linker's lookup).
void* operator new(std::size_t size) {
  if (t_countdown > 0 && t_in_host == 0 && --t_countdown == 0) {
    t_failed = true;
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept {
  return ::operator new(size, nothrow);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using standin::StandInHost;

const std::string kHalves =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20" viewBox="0 0 40 20">)"
    R"(<rect width="20" height="20" fill="#ff0000"/><rect x="20" width="20" height="20" )"
    R"(fill="#0000ff"/></svg>)";

// The host's log entry, wrapped so that what the host does with a line is
// never counted down.
using LogEntry = void (*)(void*, std::int32_t, const char*);
LogEntry g_host_log = nullptr;

void CountingHostsOut(void* handle, std::int32_t level, const char* text) {
  ++t_in_host;
  g_host_log(handle, level, text);
  --t_in_host;
}

void WrapLog(StandInHost& host) {
  auto& services = host.hostServices();
  g_host_log = reinterpret_cast<LogEntry>(services.pointerAt(standin::layout::host_services::log));
  services.setPointer(standin::layout::host_services::log,
                      reinterpret_cast<const void*>(&CountingHostsOut));
}

bool LoggedAnError(const standin::LogSink::Capture& capture) {
  for (const auto& line : capture.lines()) {
    if (line.level >= 3 && !line.text.empty()) return true;
  }
  return false;
}

// One step of the host's: true when it succeeded or was refused with a
// reason in the log.
template <typename Step>
bool SucceedsOrSaysWhy(StandInHost& host, Step step) {
  const standin::LogSink::Capture capture(host.log());
  return step() || LoggedAnError(capture);
}

// A picture's whole way with the `n`th allocation failing. Exit codes: 0 it
// went right, 1 no allocation failed (n is past the last), 10 + n otherwise.
int Trial(long n) {
  StandInHost host(host_test::kAddonPath);
  if (host.create() != 0) return 10;
  WrapLog(host);
  bool reasons = true;
  {
    standin::Instance picture(host, standin::kTypeImageDecoder);
    if (picture.create() != 0) return 11;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels(4 * 64 * 32);
    t_countdown = n;
    bool loaded = false;
    reasons = SucceedsOrSaysWhy(host, [&] {
      loaded = picture.load("halves.svg", kHalves.data(), kHalves.size(), width, height);
      return loaded;
    });
    // Another size first, so that the render sent ahead is drained; then at
    // the proposed size, on a worker that the drain gave back. (A host does
    // not decode a picture whose load was refused.)
    for (std::uint32_t side : {32u, 20u}) {
      if (!loaded) break;
      reasons = SucceedsOrSaysWhy(host, [&] {
        return picture.decode(pixels.data(), pixels.size(), 2 * side, side, 4 * 2 * side,
                              standin::kFormatArgb);
      }) && reasons;
    }
    picture.destroy();
    t_countdown = 0;
  }
  if (!t_failed) return 1;
  if (!reasons) return 12;
  // The add-on still works, and its end leaves no worker behind.
  const auto decoded = standin::decodeBytes(host, host_test::bytesOf(kHalves));
  if (!decoded.decoded()) return 13;
  host.destroyAddon();
  return host_test::children().empty() ? 0 : 14;
}

TEST(AllocationFailure, EachAllocationOnAPicturesWayFailsInTurnAndTheHostLivesOn) {
  long n = 1;
  for (;; ++n) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) _exit(Trial(n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "allocation " << n << ": the host died with signal "
                                   << WTERMSIG(status);
    if (WEXITSTATUS(status) == 1) break;
    ASSERT_EQ(WEXITSTATUS(status), 0)
        << "allocation " << n
        << " (12: a step was refused without a reason, 13: no decode afterwards, 14: a worker "
           "outlived the add-on)";
  }
  EXPECT_GT(n, 1) << "no allocation of the add-on's could be made to fail";
}

}  // namespace
