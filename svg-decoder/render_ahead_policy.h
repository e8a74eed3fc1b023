#pragma once
// Whether to render a loaded picture at its proposed size before the host
// asks for it, so that the decode only reads the answer: one trip to the
// worker for a thumbnail instead of two. Worth it when hosts decode what they
// load, at the size proposed, as a thumbnail view does; a host that loads
// only to learn sizes, or decodes at sizes of its own, would pay for renders
// that no one reads. So the policy learns from what the host does: every
// load ends as a hit (its first decode came at the proposed size) or a miss,
// whether or not it was rendered ahead.

#include <atomic>
#include <cstdint>

namespace svg {

// Renders ahead are for thumbnails: small enough that one that no one reads
// costs little.
inline constexpr uint64_t kMaxRenderAheadPixels = 512 * 512;

class RenderAheadPolicy {
 public:
  bool Advised(uint32_t width, uint32_t height) const;
  void Record(bool hit);

 private:
  // The share of hits among recent loads, in 1/256; a host is trusted at
  // first, and a run of misses turns rendering ahead off within a few loads.
  static constexpr int kScale = 256;
  std::atomic<int> hit_rate_{kScale};
};

// The policy of this process: hosts behave alike for all their pictures.
RenderAheadPolicy& SharedRenderAheadPolicy();

}  // namespace svg
