#pragma once
// A rendered picture as the worker client hands it over.

#include <cstddef>
#include <cstdint>

namespace svg {

// width x height pixels, 32 bits each, colour premultiplied by alpha, bytes
// blue, green, red, alpha; rows Stride() bytes apart.
class Bitmap {
 public:
  virtual ~Bitmap() = default;
  virtual const uint8_t* Data() const = 0;
  virtual size_t Stride() const = 0;
  virtual uint32_t Width() const = 0;
  virtual uint32_t Height() const = 0;
  // Made by this process, not inherited across a fork: the pixels of a
  // bitmap from before a fork lie in memory its parent may render into next.
  virtual bool OwnedHere() const { return true; }
};

}  // namespace svg
