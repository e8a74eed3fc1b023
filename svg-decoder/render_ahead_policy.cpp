#include "render_ahead_policy.h"

#include <initializer_list>

namespace svg {

size_t RenderAheadPolicy::SlotOf(const LoadPattern& pattern) {
  uint64_t hash = 0;
  for (const uint32_t side : {pattern.asked_width, pattern.asked_height, pattern.proposed_width,
                              pattern.proposed_height}) {
    hash = (hash ^ side) * 0x100000001b3ULL;  // FNV-1a, a side at a time
  }
  return static_cast<size_t>(hash ^ (hash >> 32)) % kSlots;
}

bool RenderAheadPolicy::SmallEnough(const LoadPattern& pattern) {
  return uint64_t{pattern.proposed_width} * pattern.proposed_height <= kMaxRenderAheadPixels;
}

bool RenderAheadPolicy::Advised(const LoadPattern& pattern) const {
  return SmallEnough(pattern) &&
         miss_rate_[SlotOf(pattern)].load(std::memory_order_relaxed) <= kScale / 2;
}

uint64_t RenderAheadPolicy::AdvisedPatterns() const {
  static_assert(kSlots == 64, "a bit per slot");
  uint64_t patterns = 0;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (miss_rate_[slot].load(std::memory_order_relaxed) <= kScale / 2) {
      patterns |= uint64_t{1} << slot;
    }
  }
  return patterns;
}

bool RenderAheadPolicy::Advises(uint64_t patterns, const LoadPattern& pattern) {
  return SmallEnough(pattern) && ((patterns >> SlotOf(pattern)) & 1) != 0;
}

void RenderAheadPolicy::Record(const LoadPattern& pattern, bool hit) {
  // A moving average over about the last four loads of the pattern.
  // Concurrent updates may lose one another's step: the rate stays close
  // enough.
  std::atomic<int>& slot = miss_rate_[SlotOf(pattern)];
  const int rate = slot.load(std::memory_order_relaxed);
  slot.store(rate + ((hit ? 0 : kScale) - rate) / 4, std::memory_order_relaxed);
}

RenderAheadPolicy& SharedRenderAheadPolicy() {
  static RenderAheadPolicy policy;  // constant-initialised, nothing to destroy
  return policy;
}

}  // namespace svg
