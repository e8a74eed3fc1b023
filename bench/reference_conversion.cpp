/*
 * Converts a bitmap row by row, stepping the source by its stride and the target by the host's
 * pitch. kFormatArgb rows are copied as they are; for other formats the colour is divided by alpha
 * and bytes 0 and 2 change places.
 */
#include "reference_conversion.h"

#include <cstring>

#include "host_layout.h"

namespace bench {
namespace {

// Adding a / 2 rounds to nearest: c 64 with a 128 gives 16384 / 128 = 128. A c above a would pass
// 255 and is capped. The caller must keep a from being 0.
std::uint8_t Unpremultiply(std::uint8_t c, std::uint8_t a) {
  const unsigned value = (255u * c + a / 2u) / a;
  return static_cast<std::uint8_t>(value > 255u ? 255u : value);
}

void ToRgba(const std::uint8_t* source, std::uint8_t* target, std::uint32_t width) {
  for (std::uint32_t x = 0; x < width; ++x, source += 4, target += 4) {
    const std::uint8_t a = source[3];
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

void ConvertPixelsBefore(const svg::Bitmap& bitmap, std::uint8_t* pixels, std::uint32_t pitch,
                         std::int32_t format) {
  const std::uint32_t width = bitmap.Width();
  for (std::uint32_t y = 0; y < bitmap.Height(); ++y) {
    const std::uint8_t* source = bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride();
    std::uint8_t* target = pixels + static_cast<std::uint64_t>(y) * pitch;
    if (format == standin::kFormatArgb) {
      std::memcpy(target, source, 4 * static_cast<size_t>(width));
    } else {
      ToRgba(source, target, width);
    }
  }
}

}  // namespace bench
