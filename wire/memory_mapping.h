/*
 * Holds a shared file mapping in which a null address means empty; moving hands over address and
 * size together and empties the source, so one object alone unmaps the region.
 */
#pragma once
// Owns one mmap'ed region and unmaps it on every path.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace svg {

class MemoryMapping {
 public:
  MemoryMapping() = default;
  // Maps `size` bytes of `fd` shared; invalid when mmap fails.
  MemoryMapping(int fd, size_t size, int protection, int extra_flags = 0) {
    // The mapping outlives `fd`, which stays the caller's to close.
    void* address = ::mmap(nullptr, size, protection, MAP_SHARED | extra_flags, fd, 0);
    // mmap reports failure as MAP_FAILED, not null; a `size` of 0 fails too, and the fields then
    // keep their empty defaults.
    if (address != MAP_FAILED) {
      address_ = static_cast<uint8_t*>(address);
      size_ = size;
    }
  }
  MemoryMapping(MemoryMapping&& other) noexcept
      : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MemoryMapping& operator=(MemoryMapping&& other) noexcept {
    if (this != &other) {
      // Must come first: overwriting address_ would leak the region held so far.
      Unmap();
      address_ = std::exchange(other.address_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  MemoryMapping(const MemoryMapping&) = delete;
  MemoryMapping& operator=(const MemoryMapping&) = delete;
  ~MemoryMapping() { Unmap(); }

  bool Valid() const { return address_ != nullptr; }
  uint8_t* Data() const { return address_; }
  size_t Size() const { return size_; }

 private:
  void Unmap() {
    if (address_ != nullptr) ::munmap(address_, size_);
    address_ = nullptr;
    size_ = 0;
  }

  uint8_t* address_ = nullptr;
  size_t size_ = 0;
};

}  // namespace svg
