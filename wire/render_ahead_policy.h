#pragma once
// Whether to render a loaded picture before the host asks for it, and at
// which size, so that the decode only reads the answer. Worth it when hosts
// decode what they load at a size known at load, as a thumbnail view does:
// at the size proposed, or at the size the host asked for (a grid of square
// thumbnails decodes every picture at its own cell's size). A host that loads
// only to learn sizes, or decodes at other sizes, would pay for renders that
// no one reads. So the policy learns from what the host does: every load ends
// with the size of its first decode, or none, whether or not it was rendered
// ahead.
//
// It learns per pattern of load: the size the host asked for and the size it
// was told. One host can decode some pictures at the proposed size and others
// not (that grid decodes the square icons of a folder at the answer, which is
// its own size, and the others at its own size too), and the misses of one
// pattern must not cost the hits of another, nor hide among them.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace svg {

// Renders ahead are for thumbnails: small enough that one that no one reads
// costs little.
inline constexpr uint64_t kMaxRenderAheadPixels = 512 * 512;

struct LoadPattern {
  uint32_t asked_width = 0;  // 0 x 0: the host asked for nothing
  uint32_t asked_height = 0;
  uint32_t proposed_width = 0;
  uint32_t proposed_height = 0;
};

struct PixelSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PixelSize& other) const {
    return width == other.width && height == other.height;
  }
  bool Empty() const { return width == 0 || height == 0; }
};

// A size small enough to render ahead: neither side 0, at most
// kMaxRenderAheadPixels.
bool ThumbnailSize(const PixelSize& size);

class RenderAheadPolicy {
 public:
  // The advice for every pattern at once, a bit per slot for each size to
  // render at: what a worker needs that learns the pattern only when it has
  // measured the document.
  struct Patterns {
    uint64_t at_proposal = 0;
    uint64_t at_asked = 0;
  };

  // The size to render a load of `pattern` at before the host asks: the
  // proposal while this pattern's decodes keep coming at it, else the asked
  // size while they keep coming at that; 0 x 0 for neither, or beyond a
  // thumbnail's size.
  PixelSize Advice(const LoadPattern& pattern) const { return Advice(AdvisedPatterns(), pattern); }
  static PixelSize Advice(const Patterns& advised, const LoadPattern& pattern);
  Patterns AdvisedPatterns() const;

  // The load's first decode came at `decoded`; 0 x 0 when it had none.
  void Record(const LoadPattern& pattern, PixelSize decoded);

 private:
  // The share of misses among a pattern's recent loads, in 1/256, for each
  // size to render at: a host is trusted at first (all zero: made before
  // anything runs, without a guard that a fork could leave taken), and three
  // misses in a row turn rendering ahead at that size off for that pattern.
  // Patterns share a slot now and then: the rates stay close enough.
  static constexpr int kScale = 256;
  static constexpr size_t kSlots = 64;  // a bit each in Patterns
  static size_t SlotOf(const LoadPattern& pattern);
  static void Update(std::atomic<int>& rate, bool hit);
  static uint64_t Advised(const std::atomic<int> (&rates)[kSlots]);
  std::atomic<int> proposal_miss_rate_[kSlots] = {};
  std::atomic<int> asked_miss_rate_[kSlots] = {};
};

// The policy of this process.
RenderAheadPolicy& SharedRenderAheadPolicy();

}  // namespace svg
