/*
 * Each decode parses the document again, then reaches the host's pixels by one of three routes:
 * through a new surface, straight into the host's buffer, or through the kept surface. Both
 * surface routes end in Deliver. A failed parse or render returns false before any conversion.
 */
#include "in_process_decoder.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host_layout.h"
#include "plain_bitmap.h"
#include "svg-decoder/pixel_conversion.h"
#include "worker/rsvg_document.h"

namespace bench {
namespace {

// Memory from calloc must go back through free, not the delete that unique_ptr uses by default.
struct Free {
  void operator()(std::uint8_t* bytes) const { std::free(bytes); }
};

void Deliver(const std::uint8_t* rendered, const Image& image, std::int32_t format,
             std::uint8_t* pixels) {
  // Rows are packed on both sides: at width 256 each takes 1024 bytes.
  svg::ConvertPixels(PlainBitmap(rendered, image.width, image.height), pixels, 4 * image.width,
                     format);
}

}  // namespace

bool InProcessDecoder::Decode(const Image& image, std::int32_t format,
                              std::uint8_t* pixels) const {
  const Bytes& bytes = image.document->bytes;
  const auto document = svg::renderer::RsvgDocument::Parse(bytes.data(), bytes.size());
  if (!document) return false;
  const size_t size = image.Bytes();

  if (!warmSurface_) {
    std::unique_ptr<std::uint8_t, Free> surface(static_cast<std::uint8_t*>(std::calloc(size, 1)));
    if (!surface || !document->RenderInto(surface.get(), image.width, image.height)) return false;
    Deliver(surface.get(), image, format, pixels);
    return true;
  }
  if (format == standin::kFormatArgb) {
    // The buffer may still hold an earlier image, so it is cleared first, as calloc does for a new
    // surface.
    std::memset(pixels, 0, size);
    return document->RenderInto(pixels, image.width, image.height);
  }
  std::uint8_t* surface = warmSurface_->Get(size);
  std::memset(surface, 0, size);
  if (!document->RenderInto(surface, image.width, image.height)) return false;
  Deliver(surface, image, format, pixels);
  return true;
}

}  // namespace bench
