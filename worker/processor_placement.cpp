/*
 * Pins the calling thread to one processor or restores its starting set, making no system call
 * when the request repeats the current placement.
 */
#include "worker/processor_placement.h"

#include "wire/protocol.h"

namespace svg::renderer {

ProcessorPlacement::ProcessorPlacement() : current_(protocol::kAnyProcessor) {
  CPU_ZERO(&started_);
  started_known_ = ::sched_getaffinity(0, sizeof(started_), &started_) == 0;
}

void ProcessorPlacement::Follow(uint32_t processor) {
  if (processor == current_) return;
  if (processor == protocol::kAnyProcessor) {
    // current_ changes only on success, so a refused move is tried again next time.
    if (started_known_ && ::sched_setaffinity(0, sizeof(started_), &started_) == 0) {
      current_ = processor;
    }
    return;
  }
  // The range test comes first because CPU_ISSET and CPU_SET need an index below CPU_SETSIZE.
  if (processor >= CPU_SETSIZE || (started_known_ && !CPU_ISSET(processor, &started_))) return;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  if (::sched_setaffinity(0, sizeof(one), &one) == 0) current_ = processor;
}

}  // namespace svg::renderer
