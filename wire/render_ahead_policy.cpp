#include "wire/render_ahead_policy.h"

#include <initializer_list>

namespace svg {
namespace {

// splitmix64's finaliser: every input bit moves the slot's six bits, so that
// the sizes of one folder (multiples of 16, which differ in few low bits)
// seldom share a slot.
uint64_t Mixed(uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

bool ThumbnailSize(const PixelSize& size) {
  return !size.Empty() && uint64_t{size.width} * size.height <= kMaxRenderAheadPixels;
}

size_t RenderAheadPolicy::SlotOf(const LoadPattern& pattern) {
  const uint64_t asked = (uint64_t{pattern.asked_width} << 32) | pattern.asked_height;
  const uint64_t proposed = (uint64_t{pattern.proposed_width} << 32) | pattern.proposed_height;
  return static_cast<size_t>(Mixed(asked ^ Mixed(proposed)) % kSlots);
}

PixelSize RenderAheadPolicy::Advice(const Patterns& advised, const LoadPattern& pattern) {
  const uint64_t bit = uint64_t{1} << SlotOf(pattern);
  const PixelSize proposal{pattern.proposed_width, pattern.proposed_height};
  const PixelSize asked{pattern.asked_width, pattern.asked_height};
  if ((advised.at_proposal & bit) != 0 && ThumbnailSize(proposal)) return proposal;
  if ((advised.at_asked & bit) != 0 && ThumbnailSize(asked)) return asked;
  return {};
}

uint64_t RenderAheadPolicy::Advised(const std::atomic<int> (&rates)[kSlots]) {
  static_assert(kSlots == 64, "a bit per slot");
  uint64_t patterns = 0;
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (rates[slot].load(std::memory_order_relaxed) <= kScale / 2) patterns |= uint64_t{1} << slot;
  }
  return patterns;
}

RenderAheadPolicy::Patterns RenderAheadPolicy::AdvisedPatterns() const {
  return {Advised(proposal_miss_rate_), Advised(asked_miss_rate_)};
}

void RenderAheadPolicy::Record(const LoadPattern& pattern, PixelSize decoded) {
  const size_t slot = SlotOf(pattern);
  const bool any = !decoded.Empty();
  Update(proposal_miss_rate_[slot],
         any && decoded == PixelSize{pattern.proposed_width, pattern.proposed_height});
  Update(asked_miss_rate_[slot],
         any && decoded == PixelSize{pattern.asked_width, pattern.asked_height});
}

// A moving average over about the last four loads of the pattern. Concurrent
// updates may lose one another's step: the rate stays close enough.
void RenderAheadPolicy::Update(std::atomic<int>& rate, bool hit) {
  const int now = rate.load(std::memory_order_relaxed);
  rate.store(now + ((hit ? 0 : kScale) - now) / 4, std::memory_order_relaxed);
}

RenderAheadPolicy& SharedRenderAheadPolicy() {
  static RenderAheadPolicy policy;  // constant-initialised, nothing to destroy
  return policy;
}

}  // namespace svg
