/*
 * Makes the memory that a render is written to and presents it as a read-only Bitmap.
 * CreateBitmapMemory sizes and seals a memfd; after the render, MapBitmap maps the same descriptor
 * and hands the mapping to a MappedBitmap.
 */
#include "shared_bitmap.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "worker/memory_mapping.h"

namespace svg {
namespace {

// Keeps the mapping itself, which outlasts the closing of the descriptor.
class MappedBitmap final : public Bitmap {
 public:
  MappedBitmap(MemoryMapping mapping, uint32_t width, uint32_t height)
      : mapping_(std::move(mapping)), width_(width), height_(height) {}
  const uint8_t* Data() const override { return mapping_.Data(); }
  size_t Stride() const override { return size_t{4} * width_; }
  uint32_t Width() const override { return width_; }
  uint32_t Height() const override { return height_; }

 private:
  MemoryMapping mapping_;
  uint32_t width_;
  uint32_t height_;
};

}  // namespace

UniqueFd CreateBitmapMemory(uint64_t bytes, std::string* failure) {
  UniqueFd memory(::memfd_create("svg-bitmap", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory.Valid()) {
    *failure = std::string("memfd_create: ") + std::strerror(errno);
    return {};
  }
  // The size has to be set first, since F_SEAL_GROW would refuse it later. Writing stays unsealed
  // for the worker, and F_SEAL_SEAL bars further seals.
  if (::ftruncate(memory.Get(), static_cast<off_t>(bytes)) != 0 ||
      ::fcntl(memory.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    *failure = std::string("bitmap memory: ") + std::strerror(errno);
    return {};
  }
  return memory;
}

std::unique_ptr<Bitmap> MapBitmap(const UniqueFd& memory, uint32_t width, uint32_t height) {
  // Starting with size_t keeps the product out of 32 bits; 64 x 32 pixels take 8192 bytes.
  const size_t bytes = size_t{4} * width * height;
  // Populated at once: the caller reads every page right away.
  MemoryMapping mapping(memory.Get(), bytes, PROT_READ, MAP_POPULATE);
  if (!mapping.Valid()) return nullptr;
  return std::make_unique<MappedBitmap>(std::move(mapping), width, height);
}

}  // namespace svg
