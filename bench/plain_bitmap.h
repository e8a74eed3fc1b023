// Rendered pixels in plain memory, rows 4 * width bytes apart, as the
// conversion takes them.
#pragma once

#include <cstdint>

#include "worker-client/bitmap.h"

namespace bench {

class PlainBitmap : public svg::Bitmap {
 public:
  PlainBitmap(const std::uint8_t* data, std::uint32_t width, std::uint32_t height)
      : data_(data), width_(width), height_(height) {}
  const std::uint8_t* Data() const override { return data_; }
  size_t Stride() const override { return 4 * static_cast<size_t>(width_); }
  std::uint32_t Width() const override { return width_; }
  std::uint32_t Height() const override { return height_; }

 private:
  const std::uint8_t* data_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace bench
