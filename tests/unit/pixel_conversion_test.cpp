// Premultiplied BGRA into the host's two formats.
#include <gtest/gtest.h>

#include <vector>

#include "addon_records.h"
#include "pixel_conversion.h"

namespace {

class MemoryBitmap : public svg::Bitmap {
 public:
  MemoryBitmap(uint32_t width, uint32_t height, size_t stride)
      : bytes(stride * height), m_width(width), m_height(height), m_stride(stride) {}
  const uint8_t* Data() const override { return bytes.data(); }
  size_t Stride() const override { return m_stride; }
  uint32_t Width() const override { return m_width; }
  uint32_t Height() const override { return m_height; }
  std::vector<uint8_t> bytes;

 private:
  uint32_t m_width, m_height;
  size_t m_stride;
};

struct PixelCase {
  uint8_t bgra[4];
  uint8_t rgba[4];
};

TEST(ConvertPixels, UndoesPremultiplicationWithRoundingAndClamping) {
  const PixelCase cases[] = {
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{9, 9, 9, 0}, {0, 0, 0, 0}},  // colour without alpha is dropped
      {{0, 0, 128, 128}, {255, 0, 0, 128}},
      {{10, 20, 30, 255}, {30, 20, 10, 255}},
      {{1, 1, 1, 3}, {85, 85, 85, 3}},
      {{2, 1, 0, 3}, {0, 85, 170, 3}},
      {{200, 0, 90, 100}, {230, 0, 255, 100}},  // above its alpha: clamped
  };
  for (const PixelCase& c : cases) {
    MemoryBitmap bitmap(1, 1, 4);
    std::copy(c.bgra, c.bgra + 4, bitmap.bytes.begin());
    uint8_t straight[4], premultiplied[4];
    svg::ConvertPixels(bitmap, straight, 4, ADDON_IMG_FMT_RGBA8);
    svg::ConvertPixels(bitmap, premultiplied, 4, ADDON_IMG_FMT_A8R8G8B8);
    EXPECT_EQ(std::vector<uint8_t>(straight, straight + 4),
              std::vector<uint8_t>(c.rgba, c.rgba + 4));
    EXPECT_EQ(std::vector<uint8_t>(premultiplied, premultiplied + 4),
              std::vector<uint8_t>(c.bgra, c.bgra + 4));
  }
}

TEST(ConvertPixels, WritesRowsAtThePitchAndLeavesTheGaps) {
  MemoryBitmap bitmap(2, 3, 12);  // the bitmap's own stride is wider than 4 * width
  for (size_t i = 0; i < bitmap.bytes.size(); ++i) bitmap.bytes[i] = 255;
  std::vector<uint8_t> buffer(2 * 20 + 8, 7);
  svg::ConvertPixels(bitmap, buffer.data(), 20, ADDON_IMG_FMT_A8R8G8B8);
  for (size_t i = 0; i < buffer.size(); ++i) {
    const bool inside = i % 20 < 8;
    EXPECT_EQ(buffer[i], inside ? 255 : 7) << i;
  }
}

}  // namespace
