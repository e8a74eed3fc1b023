#include "pixel_conversion.h"

#include <cstring>

#include "addon_records.h"

namespace svg {
namespace {

// Every straight value, indexed [alpha][premultiplied colour]: 64 KiB built
// by the compiler, so a pixel costs three loads and no division. The row of
// alpha 0 stays all zero, and the row of alpha 255 maps every colour to
// itself, so the table alone is exact for every pixel.
struct UnpremultiplyTable {
  constexpr UnpremultiplyTable() : values() {
    for (unsigned a = 1; a < 256; ++a) {
      for (unsigned c = 0; c < 256; ++c) {
        const unsigned value = (255u * c + a / 2u) / a;
        values[a][c] = static_cast<uint8_t>(value > 255u ? 255u : value);
      }
    }
  }
  uint8_t values[256][256];
};

constexpr UnpremultiplyTable kUnpremultiply;

// Pixels as 32-bit words in memory order: the bitmap's blue, green, red,
// alpha bytes read as 0xAARRGGBB, the host's red, green, blue, alpha as
// 0xAABBGGRR.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words assume little-endian");
uint32_t StraightFromPremultiplied(uint32_t bgra) {
  const uint32_t a = bgra >> 24;
  const uint8_t* row = kUnpremultiply.values[a];
  return (a << 24) | (uint32_t{row[bgra & 0xFFu]} << 16) |
         (uint32_t{row[(bgra >> 8) & 0xFFu]} << 8) | uint32_t{row[(bgra >> 16) & 0xFFu]};
}

void ConvertEach(const uint8_t* source, uint8_t* target, uint32_t count) {
  for (uint32_t x = 0; x < count; ++x, source += 4, target += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, source, 4);
    pixel = StraightFromPremultiplied(pixel);
    std::memcpy(target, &pixel, 4);
  }
}

// Two pixels in one 64-bit word.
constexpr uint64_t kAlphas = 0xFF000000FF000000u;

uint64_t SwapRedAndBlue(uint64_t pixels) {
  return (pixels & 0xFF00FF00FF00FF00u) | ((pixels >> 16) & 0x000000FF000000FFu) |
         ((pixels & 0x000000FF000000FFu) << 16);
}

// Four pixels at a time. Most of most pictures is runs of opaque pixels,
// whose red and blue only trade places, and of transparent ones, which become
// zero: those skip the table.
void ToRgba(const uint8_t* source, uint8_t* target, uint32_t width) {
  uint32_t x = 0;
  for (; x + 4 <= width; x += 4, source += 16, target += 16) {
    uint64_t first, second;
    std::memcpy(&first, source, 8);
    std::memcpy(&second, source + 8, 8);
    if ((first & second & kAlphas) == kAlphas) {
      first = SwapRedAndBlue(first);
      second = SwapRedAndBlue(second);
      std::memcpy(target, &first, 8);
      std::memcpy(target + 8, &second, 8);
    } else if (((first | second) & kAlphas) == 0) {
      std::memset(target, 0, 16);
    } else {
      ConvertEach(source, target, 4);
    }
  }
  ConvertEach(source, target, width - x);
}

}  // namespace

void ConvertPixels(const Bitmap& bitmap, uint8_t* pixels, uint32_t pitch, int32_t format) {
  const uint32_t width = bitmap.Width();
  const uint32_t height = bitmap.Height();
  const size_t rowBytes = 4 * static_cast<size_t>(width);
  const bool copy = format == ADDON_IMG_FMT_A8R8G8B8;
  if (copy && pitch == rowBytes && bitmap.Stride() == rowBytes) {
    std::memcpy(pixels, bitmap.Data(), rowBytes * height);
    return;
  }
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* source = bitmap.Data() + static_cast<size_t>(y) * bitmap.Stride();
    uint8_t* target = pixels + static_cast<uint64_t>(y) * pitch;
    if (copy) {
      std::memcpy(target, source, rowBytes);
    } else {
      ToRgba(source, target, width);
    }
  }
}

}  // namespace svg
