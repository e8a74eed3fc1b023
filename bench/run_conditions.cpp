/*
 * Gathers the conditions printed beside the results: the time in UTC, the load averages as text
 * and the cost of touching a new page. Failures come back as values, "unknown" or -1, not as
 * exceptions.
 */
#include "run_conditions.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t kProbeBytes = std::size_t{64} << 20;

// Each call maps anew, so its pages are untouched. One write per page suffices: 16384 writes with
// 4096-byte pages. Volatile keeps the compiler from dropping them, and mapping and unmapping stay
// outside the timing.
double FaultInOnce(std::size_t page) {
  void* memory =
      mmap(nullptr, kProbeBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return -1;
  auto* bytes = static_cast<volatile char*>(memory);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t at = 0; at < kProbeBytes; at += page) bytes[at] = 1;
  const std::chrono::duration<double, std::micro> elapsed =
      std::chrono::steady_clock::now() - start;
  munmap(memory, kProbeBytes);
  return elapsed.count() / static_cast<double>(kProbeBytes / page);
}

}  // namespace

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string LoadAverage() {
  double load[3] = {};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

double FreshPageMicroseconds() {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<double> tries;
  for (int i = 0; i < 5; ++i) {
    const double once = FaultInOnce(page);
    if (once < 0) return -1;
    tries.push_back(once);
  }
  // The middle of five tries, so one disturbed try cannot shift the result far.
  std::sort(tries.begin(), tries.end());
  return tries[tries.size() / 2];
}

}  // namespace bench
