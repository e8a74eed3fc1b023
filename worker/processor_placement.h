#pragma once
// Where the worker's main thread runs. For a short request the add-on holds
// its waiting thread on one processor and names it: the worker moves there
// and stays while idle, so that the next request's wake-up and its answer's
// land on a processor that is already awake instead of each interrupting an
// idle one. Any other request sets it free again, on the processors it was
// started with. Only the main thread moves: the filter pool keeps its own.

#include <sched.h>

#include <cstdint>

namespace svg::renderer {

class ProcessorPlacement {
 public:
  // Remembers the processors the worker may run on now.
  ProcessorPlacement();

  // Follows the request's `processor` (protocol::kAnyProcessor: free). A
  // move the kernel refuses (the processor went away, a narrower cpuset)
  // leaves the thread where it was: placement is never worth a failure.
  void Follow(uint32_t processor);

 private:
  cpu_set_t started_;
  bool started_known_ = false;
  uint32_t current_;
};

}  // namespace svg::renderer
