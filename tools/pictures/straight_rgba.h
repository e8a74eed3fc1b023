// Pixels of the add-on's premultiplied format turned into what PNG stores.
#pragma once

#include <cstdint>
#include <vector>

namespace pictures {

// The add-on's premultiplied blue, green, red, alpha pixels as straight red,
// green, blue, alpha, rounding to nearest the way the add-on does for its own
// straight-alpha format.
std::vector<std::uint8_t> straightRgbaFromPremultipliedBgra(const std::vector<std::uint8_t>& bgra);

}  // namespace pictures
