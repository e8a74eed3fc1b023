#pragma once

#include <cstdint>

#include "wire/renderer_limits.h"

namespace svg {

constexpr double kDefaultSide = 512;
// The longer side's bound is the largest bitmap the worker renders.
constexpr double kLongestSide = limits::kMaxBitmapSide;

// The decode size the add-on proposes for a document of intrinsic size
// w x h: a default for a document without a usable size, then the bound on
// the longer side, then a fit inside the host's proposal (never enlarging;
// ignored when either side is 0), then rounding with a minimum of 1.
// width and height carry the host's proposal in and the answer out.
void ProposeSize(double w, double h, uint32_t& width, uint32_t& height);

}  // namespace svg
