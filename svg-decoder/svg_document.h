#pragma once
// The add-on's view of an SVG document. The SVG library never runs in the
// host's process: parsing, measuring and rendering happen in a worker process
// (see worker/), and this type is the add-on's client of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace svg {

// A rendered picture: width x height pixels, 32 bits each, colour premultiplied
// by alpha, bytes blue, green, red, alpha; rows Stride() bytes apart.
class Bitmap {
 public:
  virtual ~Bitmap() = default;
  virtual const uint8_t* Data() const = 0;
  virtual size_t Stride() const = 0;
  virtual uint32_t Width() const = 0;
  virtual uint32_t Height() const = 0;
};

class SvgDocument {
 public:
  // Parses and measures the bytes; null when they are no SVG document (or the
  // worker failed, which is logged with its reason first).
  static std::unique_ptr<SvgDocument> LoadFromData(const uint8_t* data, size_t size);

  // The intrinsic size in user units, as measured when the document loaded.
  float Width() const { return width_; }
  float Height() const { return height_; }

  // Renders the document stretched to exactly width x height pixels; null when
  // there is no bitmap (intrinsic side 0, library failure, worker failure).
  std::unique_ptr<Bitmap> Render(uint32_t width, uint32_t height) const;

 private:
  SvgDocument(std::vector<uint8_t> bytes, float width, float height);

  std::vector<uint8_t> bytes_;
  float width_;
  float height_;
};

// Ends the renderer's idle workers and reaps them; the add-on object calls it
// when the host destroys it. A later request starts workers afresh.
void ShutdownRenderer();

}  // namespace svg
