// The add-on's conversion as it was before the table and the opaque fast
// path: a division per channel of every pixel. Kept to measure what the
// change bought, in the same run.
#pragma once

#include <cstdint>

#include "worker-client/bitmap.h"

namespace bench {

void ConvertPixelsBefore(const svg::Bitmap& bitmap, std::uint8_t* pixels, std::uint32_t pitch,
                         std::int32_t format);

}  // namespace bench
