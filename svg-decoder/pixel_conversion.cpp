#include "pixel_conversion.h"

#include <cstring>

#include "addon_records.h"

namespace svg {
namespace {

void ToRgba(const uint8_t* source, uint8_t* target, uint32_t width) {
  for (uint32_t x = 0; x < width; ++x, source += 4, target += 4) {
    const uint8_t a = source[3];
    if (a == 0) {
      std::memset(target, 0, 4);
      continue;
    }
    target[0] = Unpremultiply(source[2], a);
    target[1] = Unpremultiply(source[1], a);
    target[2] = Unpremultiply(source[0], a);
    target[3] = a;
  }
}

}  // namespace

void ConvertPixels(const Bitmap& bitmap, uint8_t* pixels, uint32_t pitch, int32_t format) {
  const uint32_t width = bitmap.Width();
  for (uint32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* source = bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride();
    uint8_t* target = pixels + static_cast<uint64_t>(y) * pitch;
    if (format == ADDON_IMG_FMT_A8R8G8B8) {
      std::memcpy(target, source, 4 * static_cast<size_t>(width));
    } else {
      ToRgba(source, target, width);
    }
  }
}

}  // namespace svg
