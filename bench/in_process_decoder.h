// The contender: a host that links librsvg itself. It parses each image's
// bytes, as a host would, renders them and delivers the pixels in the host's
// format, converting with the add-on's own conversion where the format needs
// it (a host would have to do the same).
#pragma once

#include <cstdint>

#include "documents.h"
#include "warm_buffer.h"

namespace bench {

class InProcessDecoder {
 public:
  // Fresh: every render gets a new zeroed surface from calloc, as cairo
  // allocates its own, and the pixels are then copied or converted into the
  // host's buffer.
  static InProcessDecoder Fresh() { return InProcessDecoder(nullptr); }
  // Warm: the premultiplied format is rendered straight into the host's
  // buffer; the straight one into `surface`, kept across renders, and
  // converted from there.
  static InProcessDecoder Warm(WarmBuffer& surface) { return InProcessDecoder(&surface); }

  // Decodes into `pixels`, rows 4 * width bytes apart.
  bool Decode(const Image& image, std::int32_t format, std::uint8_t* pixels) const;

 private:
  explicit InProcessDecoder(WarmBuffer* surface) : warmSurface_(surface) {}

  WarmBuffer* warmSurface_;
};

}  // namespace bench
