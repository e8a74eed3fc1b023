#pragma once
// How long a worker serves before the pool replaces it, and how still it
// must keep while idle. A worker parses untrusted documents: one that a
// document has taken over must not go on watching the documents that follow
// for ever, nor spend processors while it waits.

#include <chrono>
#include <cstdint>

namespace svg {

struct WorkerLifetime {
  // Requests, and processor time, after which a worker is not taken back.
  // A new worker costs about 60 ms to start: at these bounds that is 6 us
  // per request, or 0.1 % of its processor time.
  uint32_t requests = 10'000;
  std::chrono::nanoseconds processor_time = std::chrono::seconds(60);
  // Processor time an idle worker may use between requests: after an answer
  // it looks for the next request for 0.3 ms, and once idle for a second it
  // gives a large heap back (a few milliseconds). More means it runs
  // something of its own, and it is ended.
  std::chrono::nanoseconds idle_allowance = std::chrono::milliseconds(250);
};

}  // namespace svg
