// Comparing two renderings of one document, pixel by pixel, the way the
// fidelity report and its regression gate do.
#pragma once

#include <array>
#include <cstdint>

#include "png_io.h"

namespace pictures {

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
  // At most `maxFraction` of the pixels differ by more than `threshold`.
  bool passes(int threshold, double maxFraction) const;

 private:
  std::array<std::uint64_t, 256> histogram_{};
  std::uint64_t pixels_ = 0;
};

// A picture of where they differ: the reference faint and grey, each pixel
// beyond `threshold` red, darker the more it differs.
Picture differenceImage(const Picture& reference, const Picture& actual, int threshold);

}  // namespace pictures
