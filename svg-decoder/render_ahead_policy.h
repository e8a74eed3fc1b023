#pragma once
// Whether to render a loaded picture at its proposed size before the host
// asks for it, so that the decode only reads the answer: one trip to the
// worker for a thumbnail instead of two. Worth it when hosts decode what they
// load, at the size proposed, as a thumbnail view does; a host that loads
// only to learn sizes, or decodes at sizes of its own, would pay for renders
// that no one reads. So the policy learns from what the host does: every
// load ends as a hit (its first decode came at the proposed size) or a miss,
// whether or not it was rendered ahead.
//
// It learns per pattern of load: the size the host asked for and the size it
// was told. One host can decode some pictures at the proposed size and others
// not (a grid of square thumbnails decodes the square icons of a folder at
// the answer and the others at its own size), and the misses of one pattern
// must not cost the hits of another, nor hide among them.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace svg {

// Renders ahead are for thumbnails: small enough that one that no one reads
// costs little.
inline constexpr uint64_t kMaxRenderAheadPixels = 512 * 512;

struct LoadPattern {
  uint32_t asked_width = 0;
  uint32_t asked_height = 0;
  uint32_t proposed_width = 0;
  uint32_t proposed_height = 0;
};

class RenderAheadPolicy {
 public:
  bool Advised(const LoadPattern& pattern) const;
  void Record(const LoadPattern& pattern, bool hit);

  // The advice for every pattern at once, a bit per slot, for a worker that
  // learns the pattern only when it has measured the document: Advises()
  // then judges it as Advised() would have.
  uint64_t AdvisedPatterns() const;
  static bool Advises(uint64_t patterns, const LoadPattern& pattern);

 private:
  // The share of misses among a pattern's recent loads, in 1/256: a host is
  // trusted at first (all zero: made before anything runs, without a guard
  // that a fork could leave taken), and three misses in a row turn rendering
  // ahead off for that pattern. Patterns share a slot now and then: the rates
  // stay close enough.
  static constexpr int kScale = 256;
  static constexpr size_t kSlots = 64;  // a bit each in AdvisedPatterns()
  static bool SmallEnough(const LoadPattern& pattern);
  static size_t SlotOf(const LoadPattern& pattern);
  std::atomic<int> miss_rate_[kSlots] = {};
};

// The policy of this process.
RenderAheadPolicy& SharedRenderAheadPolicy();

}  // namespace svg
