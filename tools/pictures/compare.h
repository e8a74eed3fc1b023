// Comparing two renderings of one document, pixel by pixel, the way the
// fidelity report and its regression gate do.
#pragma once

#include <array>
#include <cstdint>

#include "png_io.h"

namespace pictures {

// When a rendering counts as the reference's: at most `maxDiffering` of its
// pixels differ by more than `threshold` in some premultiplied channel.
struct PassRule {
  int threshold;
  double maxDiffering;
};

// The default leaves some room for anti-aliasing that another rasteriser
// computes a little differently; the strict rule comes close to the
// reference renderer's own regression check.
constexpr PassRule kDefaultRule{16, 0.01};
constexpr PassRule kStrictRule{4, 0.001};

// How the two pictures differ: for each pixel the largest difference of its
// four channels, both premultiplied first (so that colours under full
// transparency do not count), gathered as a histogram.
class Difference {
 public:
  // The pictures must be of one size.
  Difference(const Picture& reference, const Picture& actual);

  std::uint64_t pixels() const { return pixels_; }
  // Pixels where some channel differs by more than `threshold`.
  std::uint64_t pixelsAbove(int threshold) const;
  bool passes(PassRule rule) const;

 private:
  std::array<std::uint64_t, 256> histogram_{};
  std::uint64_t pixels_ = 0;
};

// A picture of where they differ: the reference faint and grey, each pixel
// beyond `threshold` red, darker the more it differs.
Picture differenceImage(const Picture& reference, const Picture& actual, int threshold);

}  // namespace pictures
