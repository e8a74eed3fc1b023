/*
 * Reduces each pixel pair to one number from 0 to 255, the largest premultiplied channel
 * difference. Difference counts these in a histogram, so that one pass over the pictures serves
 * any threshold, and differenceImage paints the same measure.
 */
#include "compare.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace pictures {

namespace {

// Adding 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255, which gives 100.
int premultiplied(std::uint8_t colour, std::uint8_t alpha) { return (colour * alpha + 127) / 255; }

// The largest difference of the two pixels' premultiplied channels.
int pixelDifference(const std::uint8_t* a, const std::uint8_t* b) {
  // Alpha counts by itself, since opaque and transparent black both have premultiplied colours of
  // 0.
  int largest = std::abs(a[3] - b[3]);
  for (int c = 0; c < 3; ++c) {
    largest = std::max(largest, std::abs(premultiplied(a[c], a[3]) - premultiplied(b[c], b[3])));
  }
  return largest;
}

// The buffer length is checked too, because the loops walk `rgba` in steps of four and index both
// pictures alike.
void requireSameSize(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size() ||
      a.rgba.size() != 4ull * a.width * a.height) {
    throw std::invalid_argument("pictures of different sizes cannot be compared");
  }
}

}  // namespace

Difference::Difference(const Picture& reference, const Picture& actual) {
  requireSameSize(reference, actual);
  for (std::size_t i = 0; i < reference.rgba.size(); i += 4) {
    ++histogram_[pixelDifference(&reference.rgba[i], &actual.rgba[i])];
  }
  pixels_ = reference.rgba.size() / 4;
}

std::uint64_t Difference::pixelsAbove(int threshold) const {
  std::uint64_t count = 0;
  // Starts one past the threshold, as a difference equal to it is tolerated; a negative threshold
  // counts every pixel.
  for (int d = std::max(0, threshold + 1); d < 256; ++d) count += histogram_[d];
  return count;
}

bool Difference::passes(PassRule rule) const {
  // With maxDiffering 0.01 and 10000 pixels, 100 may differ but 101 may not. Empty pictures pass,
  // as 0 <= 0.
  return static_cast<double>(pixelsAbove(rule.threshold)) <= rule.maxDiffering * static_cast<double>(pixels_);
}

Picture differenceImage(const Picture& reference, const Picture& actual, int threshold) {
  requireSameSize(reference, actual);
  Picture image{reference.width, reference.height, std::vector<std::uint8_t>(reference.rgba.size())};
  for (std::size_t i = 0; i < reference.rgba.size(); i += 4) {
    const std::uint8_t* ref = &reference.rgba[i];
    std::uint8_t* out = &image.rgba[i];
    const int difference = pixelDifference(ref, &actual.rgba[i]);
    if (difference > threshold) {
      const int shade = 255 - std::min(255, 64 + difference);  // 191 for a small miss, 0 for a full one
      out[0] = 255;
      out[1] = out[2] = static_cast<std::uint8_t>(shade * 3 / 4);
    } else {
      // The reference as a faint grey on white, to show where things are.
      const int grey = (ref[0] * 3 + ref[1] * 6 + ref[2]) / 10;
      // Ink is darkness scaled by alpha. Opaque black has 255 and prints as 204; white or fully
      // transparent pixels have 0 and print as 255.
      const int ink = (255 - grey) * ref[3] / 255;
      out[0] = out[1] = out[2] = static_cast<std::uint8_t>(255 - ink / 5);
    }
    out[3] = 255;
  }
  return image;
}

}  // namespace pictures
