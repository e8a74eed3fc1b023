/*
 * Undoes alpha premultiplication and swaps blue with red, one four-byte pixel at a time.
 */
#include "straight_rgba.h"

#include <algorithm>

namespace pictures {

namespace {

std::uint8_t unpremultiply(std::uint8_t colour, std::uint8_t alpha) {
  // Adding alpha / 2 rounds to nearest: colour 50 at alpha 100 gives (12750 + 50) / 100 = 128.
  const unsigned value = (255u * colour + alpha / 2u) / alpha;
  return static_cast<std::uint8_t>(std::min(255u, value));
}

}  // namespace

std::vector<std::uint8_t> straightRgbaFromPremultipliedBgra(const std::vector<std::uint8_t>& bgra) {
  std::vector<std::uint8_t> rgba(bgra.size(), 0);
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
    const std::uint8_t alpha = bgra[i + 3];
    // Transparent pixels stay all zero, which also keeps unpremultiply from dividing by 0.
    if (alpha == 0) continue;
    rgba[i] = unpremultiply(bgra[i + 2], alpha);
    rgba[i + 1] = unpremultiply(bgra[i + 1], alpha);
    rgba[i + 2] = unpremultiply(bgra[i], alpha);
    rgba[i + 3] = alpha;
  }
  return rgba;
}

}  // namespace pictures
