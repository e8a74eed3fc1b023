#include "render_ahead_policy.h"

namespace svg {

bool RenderAheadPolicy::Advised(uint32_t width, uint32_t height) const {
  return uint64_t{width} * height <= kMaxRenderAheadPixels &&
         hit_rate_.load(std::memory_order_relaxed) >= kScale / 2;
}

void RenderAheadPolicy::Record(bool hit) {
  // A moving average over about the last eight loads. Concurrent updates may
  // lose one another's step: the rate stays close enough.
  const int rate = hit_rate_.load(std::memory_order_relaxed);
  hit_rate_.store(rate + ((hit ? kScale : 0) - rate) / 8, std::memory_order_relaxed);
}

RenderAheadPolicy& SharedRenderAheadPolicy() {
  static RenderAheadPolicy policy;
  return policy;
}

}  // namespace svg
