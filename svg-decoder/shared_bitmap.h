#pragma once
// The memory that a worker renders into: a memfd of zero bytes created here,
// passed to the worker with the request, and mapped read-only afterwards.

#include <cstdint>
#include <memory>
#include <string>

#include "svg_document.h"
#include "worker/unique_fd.h"

namespace svg {

// A memfd of `bytes` zero bytes, sealed against shrinking: a worker gone bad
// cannot make the host's later reads fault. Invalid, with *failure saying
// why, when it cannot be made.
UniqueFd CreateBitmapMemory(uint64_t bytes, std::string* failure);

// The rendered pixels in `memory` as a Bitmap of rows 4 * width bytes apart;
// null when the mapping fails.
std::unique_ptr<Bitmap> MapBitmap(const UniqueFd& memory, uint32_t width, uint32_t height);

}  // namespace svg
