// A host-owned block of bytes that stands for one record or function table.
// Fields are read and written by byte offset only, never through a struct, so
// the block holds exactly what the add-on sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace standin {

class RawBlock {
 public:
  // Every byte starts as `fill`; a distinctive fill makes writes by the add-on
  // to bytes it does not own visible.
  RawBlock(std::size_t size, std::uint8_t fill);

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::uint8_t fill() const { return fill_; }

  template <typename T>
  T read(std::size_t offset) const {
    T value;
    std::memcpy(&value, at(offset, sizeof value), sizeof value);
    return value;
  }

  template <typename T>
  void write(std::size_t offset, T value) {
    std::memcpy(at(offset, sizeof value), &value, sizeof value);
  }

  void* pointerAt(std::size_t offset) const { return read<void*>(offset); }
  void setPointer(std::size_t offset, const void* pointer) { write(offset, pointer); }

  // True when the `width` bytes at `offset` still hold the fill byte.
  bool holdsFill(std::size_t offset, std::size_t width) const;

  // The function stored at `offset`. Throws instead of handing out a slot the
  // add-on never bound (null, or still the fill), which would jump into
  // garbage.
  template <typename Fn>
  Fn entryAt(std::size_t offset) const {
    if (pointerAt(offset) == nullptr || holdsFill(offset, sizeof(Fn))) {
      throw std::logic_error("table entry at offset " + std::to_string(offset) + " is not bound");
    }
    return read<Fn>(offset);
  }

 private:
  std::uint8_t* at(std::size_t offset, std::size_t width) const;

  std::size_t size_;
  std::uint8_t fill_;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// Half-open range of byte offsets [begin, end).
struct ByteRange {
  std::size_t begin;
  std::size_t end;
};

// A copy of a block taken before a call, to find out afterwards which bytes
// the call changed.
class Snapshot {
 public:
  explicit Snapshot(const RawBlock& block);

  // Offsets whose byte differs from the copy, leaving out the given ranges.
  std::vector<std::size_t> changedOutside(const std::vector<ByteRange>& owned = {}) const;

 private:
  const RawBlock* block_;
  std::vector<std::uint8_t> before_;
};

}  // namespace standin
