#include "buffer_check.h"

#include <algorithm>
#include <cstring>

namespace fuzz {

GuardedBuffer::GuardedBuffer(std::uint64_t size)
    : size_(size), bytes_(static_cast<std::size_t>(size) + 2 * kGuardBytes) {
  // A multiplicative hash of the offset: it never repeats with a period that
  // a pitch or a pixel could line up with.
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    bytes_[i] = static_cast<std::uint8_t>((static_cast<std::uint32_t>(i) * 2654435761u) >> 24);
  }
  original_ = bytes_;
}

bool GuardedBuffer::sameBetween(std::uint64_t begin, std::uint64_t end) const {
  if (begin >= end) return true;
  const std::size_t at = kGuardBytes + static_cast<std::size_t>(begin);
  return std::memcmp(bytes_.data() + at, original_.data() + at, static_cast<std::size_t>(end - begin)) == 0;
}

bool GuardedBuffer::guardsIntact() const {
  const std::size_t tail = kGuardBytes + static_cast<std::size_t>(size_);
  return std::memcmp(bytes_.data(), original_.data(), kGuardBytes) == 0 &&
         std::memcmp(bytes_.data() + tail, original_.data() + tail, kGuardBytes) == 0;
}

bool GuardedBuffer::untouched() const { return bytes_ == original_; }

bool GuardedBuffer::changedOnlyRows(std::uint32_t width, std::uint32_t height, std::uint32_t pitch) const {
  if (!guardsIntact()) return false;
  // Walk the rows in order and check the gaps between the bytes they cover.
  const std::uint64_t row = std::uint64_t{4} * width;
  std::uint64_t covered = 0;  // every byte below this lies in some row
  for (std::uint64_t y = 0; y < height && covered < size_; ++y) {
    const std::uint64_t start = y * pitch;
    if (start >= size_) break;
    if (!sameBetween(covered, start)) return false;
    covered = std::max(covered, std::min(start + row, size_));
  }
  return sameBetween(covered, size_);
}

}  // namespace fuzz
