// Premultiplied BGRA into the host's two formats.
#include <gtest/gtest.h>

#include <vector>

#include "addon_records.h"
#include "svg-decoder/pixel_conversion.h"

namespace {

class MemoryBitmap : public svg::Bitmap {
 public:
  MemoryBitmap(uint32_t width, uint32_t height, size_t stride)
      : bytes(stride * height), m_width(width), m_height(height), m_stride(stride) {}
  const uint8_t* Data() const override { return bytes.data(); }
  size_t Stride() const override { return m_stride; }
  uint32_t Width() const override { return m_width; }
  uint32_t Height() const override { return m_height; }
  uint8_t* Pixel(uint32_t x, uint32_t y) { return bytes.data() + y * m_stride + 4 * x; }
  std::vector<uint8_t> bytes;

 private:
  uint32_t m_width, m_height;
  size_t m_stride;
};

// The rounding the host expects, written out once more independently of the
// conversion's own arithmetic.
uint8_t Straight(unsigned c, unsigned a) {
  const unsigned value = (255 * c + a / 2) / a;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// Where the host expects the pixel: red, green, blue, alpha; all zero
// without alpha.
std::vector<uint8_t> ExpectedRgba(const uint8_t* bgra) {
  const uint8_t a = bgra[3];
  if (a == 0) return {0, 0, 0, 0};
  return {Straight(bgra[2], a), Straight(bgra[1], a), Straight(bgra[0], a), a};
}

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

// Every (colour, alpha) pair, laid out twice: in rows of one alpha, where
// opaque and transparent rows take the shortcuts for whole runs, and in rows
// of one colour, where neighbours differ in alpha and every pixel goes
// through the table. Each channel carries a different colour, so every
// channel meets every pair and a channel read from the wrong place shows.
TEST(ConvertPixels, EveryColourAndAlphaPairIsExact) {
  for (const bool rowsOfOneAlpha : {true, false}) {
    MemoryBitmap bitmap(256, 256, 4 * 256);
    for (uint32_t a = 0; a < 256; ++a) {
      for (uint32_t c = 0; c < 256; ++c) {
        uint8_t* pixel = rowsOfOneAlpha ? bitmap.Pixel(c, a) : bitmap.Pixel(a, c);
        pixel[0] = static_cast<uint8_t>(c);
        pixel[1] = static_cast<uint8_t>(c + 85);
        pixel[2] = static_cast<uint8_t>(c + 170);
        pixel[3] = static_cast<uint8_t>(a);
      }
    }
    std::vector<uint8_t> straight(bitmap.bytes.size());
    std::vector<uint8_t> premultiplied(bitmap.bytes.size());
    svg::ConvertPixels(bitmap, straight.data(), 4 * 256, ADDON_IMG_FMT_RGBA8);
    svg::ConvertPixels(bitmap, premultiplied.data(), 4 * 256, ADDON_IMG_FMT_A8R8G8B8);

    size_t wrong = 0;
    for (size_t at = 0; at < straight.size(); at += 4) {
      const std::vector<uint8_t> got(straight.begin() + at, straight.begin() + at + 4);
      if (got != ExpectedRgba(&bitmap.bytes[at]) && ++wrong <= 5) {
        ADD_FAILURE() << "premultiplied " << +bitmap.bytes[at] << ", " << +bitmap.bytes[at + 1]
                      << ", " << +bitmap.bytes[at + 2] << ", alpha " << +bitmap.bytes[at + 3];
      }
    }
    EXPECT_EQ(wrong, 0u) << (rowsOfOneAlpha ? "rows of one alpha" : "rows of one colour");
    EXPECT_EQ(premultiplied, bitmap.bytes);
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

struct LayoutCase {
  const char* name;
  uint32_t width, height;
  size_t stride;   // the bitmap's
  uint32_t pitch;  // the host's
};

// Opaque, transparent and translucent runs of five pixels, shifted by a run
// on every row, so that rows mix whole runs of four, runs that end midway and
// pixels left over at the row's end.
void FillWithRuns(MemoryBitmap& bitmap) {
  const uint8_t alphas[] = {255, 0, 120};
  for (uint32_t y = 0; y < bitmap.Height(); ++y) {
    for (uint32_t x = 0; x < bitmap.Width(); ++x) {
      uint8_t* pixel = bitmap.Pixel(x, y);
      for (int k = 0; k < 3; ++k) pixel[k] = static_cast<uint8_t>(37 * x + 11 * y + 5 * k);
      pixel[3] = alphas[(x / 5 + y) % 3];
    }
  }
}

// Rows land at the host's pitch, 4 * width bytes each and nothing between
// them is touched; with a pitch below 4 * width each row overwrites the end
// of the one before, in order.
TEST(ConvertPixels, WritesRowsAtThePitchOnly) {
  const LayoutCase cases[] = {
      {"packed", 3, 4, 12, 12},
      {"packed, runs and leftovers", 13, 5, 52, 52},
      {"wider bitmap stride", 2, 3, 12, 8},
      {"gaps at the pitch", 7, 3, 32, 40},
      {"packed bitmap, gaps at the pitch", 3, 2, 12, 16},
      {"overlapping rows", 6, 3, 24, 16},
  };
  for (const int32_t format : {ADDON_IMG_FMT_A8R8G8B8, ADDON_IMG_FMT_RGBA8}) {
    for (const LayoutCase& c : cases) {
      MemoryBitmap bitmap(c.width, c.height, c.stride);
      FillWithRuns(bitmap);
      const size_t size = (c.height - 1) * size_t{c.pitch} + 4 * c.width + 8;
      std::vector<uint8_t> expected(size, 7);
      for (uint32_t y = 0; y < c.height; ++y) {
        for (uint32_t x = 0; x < c.width; ++x) {
          const uint8_t* source = bitmap.Pixel(x, y);
          const std::vector<uint8_t> pixel = format == ADDON_IMG_FMT_RGBA8
                                                 ? ExpectedRgba(source)
                                                 : std::vector<uint8_t>(source, source + 4);
          std::copy(pixel.begin(), pixel.end(), expected.begin() + y * c.pitch + 4 * x);
        }
      }
      std::vector<uint8_t> buffer(size, 7);
      svg::ConvertPixels(bitmap, buffer.data(), c.pitch, format);
      EXPECT_EQ(buffer, expected) << c.name << ", format " << format;
    }
  }
}

}  // namespace
