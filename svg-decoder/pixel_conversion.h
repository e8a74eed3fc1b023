#pragma once

#include <cstdint>

#include "worker-client/bitmap.h"

namespace svg {

// Writes the bitmap into the host's buffer, row by row at the host's pitch,
// touching exactly 4 * width bytes of each row; with a pitch below 4 * width
// the rows overlap and each row overwrites the one before. format is
// ADDON_IMG_FMT_A8R8G8B8 (a straight copy) or ADDON_IMG_FMT_RGBA8, whose
// colour is un-premultiplied with rounding to nearest,
// min(255, (255 * c + a / 2) / a) for a > 0, and all zero for a == 0.
void ConvertPixels(const Bitmap& bitmap, uint8_t* pixels, uint32_t pitch, int32_t format);

}  // namespace svg
