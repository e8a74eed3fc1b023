/*
 * Fits a document's size to two bounds in floating point, rounding last so that neither bound
 * distorts the aspect ratio.
 */
#include "wire/output_size.h"

#include <algorithm>
#include <cmath>

namespace svg {
namespace {

bool Usable(double side) { return std::isfinite(side) && side > 0; }

uint32_t Rounded(double side) {
  // Sides arrive already bounded by kLongestSide, so the cast fits.
  const auto rounded = static_cast<uint32_t>(side + 0.5);
  return rounded == 0 ? 1 : rounded;
}

}  // namespace

void ProposeSize(double w, double h, uint32_t& width, uint32_t& height) {
  if (!Usable(w) || !Usable(h)) {
    w = kDefaultSide;
    h = kDefaultSide;
  }
  const double longer = h > w ? h : w;
  if (longer > kLongestSide) {
    const double s = kLongestSide / longer;
    w = s * w;
    h = s * h;
  }
  if (width != 0 && height != 0) {
    // 1000 x 500 into 256 x 256: min(0.512, 0.256) gives 256 x 128.
    const double f = std::min(height / h, width / w);
    if (f < 1) {
      w = f * w;
      h = f * h;
    }
  }
  width = Rounded(w);
  height = Rounded(h);
}

}  // namespace svg
