// The host's pixel buffer for one decode, with guard bytes on both sides and
// a copy of its first contents, so that every byte the add-on changed can be
// told from the bytes it was allowed to change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class GuardedBuffer {
 public:
  // `size` bytes for the add-on; the guards and the interior hold a pattern
  // that no plain fill (zeros, one colour) reproduces by accident.
  explicit GuardedBuffer(std::uint64_t size);

  std::uint8_t* pixels() { return bytes_.data() + kGuardBytes; }
  std::uint64_t size() const { return size_; }

  // Nothing changed at all: guards and interior as they were.
  bool untouched() const;
  // Only the first 4 x width bytes of each of the `height` rows, `pitch`
  // apart, changed; rows may overlap when the pitch is shorter than a row.
  bool changedOnlyRows(std::uint32_t width, std::uint32_t height, std::uint32_t pitch) const;

 private:
  static constexpr std::size_t kGuardBytes = 256;

  // Offsets relative to pixels(); the guards are outside [0, size).
  bool sameBetween(std::uint64_t begin, std::uint64_t end) const;
  bool guardsIntact() const;

  std::uint64_t size_;
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> original_;
};

}  // namespace fuzz
