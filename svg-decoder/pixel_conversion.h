#pragma once

#include <cstdint>

#include "bitmap.h"

namespace svg {

// Undoes premultiplication with rounding to nearest:
// min(255, (255 * c + a / 2) / a) for a > 0.
inline uint8_t Unpremultiply(uint8_t c, uint8_t a) {
  const unsigned value = (255u * c + a / 2u) / a;
  return static_cast<uint8_t>(value > 255u ? 255u : value);
}

// Writes the bitmap into the host's buffer, row by row at the host's pitch,
// touching exactly 4 * width bytes of each row. format is
// ADDON_IMG_FMT_A8R8G8B8 (a straight copy) or ADDON_IMG_FMT_RGBA8.
void ConvertPixels(const Bitmap& bitmap, uint8_t* pixels, uint32_t pitch, int32_t format);

}  // namespace svg
