/*
 * Keeps a filled block of bytes with bounds-checked access, and compares it with an earlier copy
 * to find changed bytes. Typed reads, writes and fill checks pass through at(), which throws
 * before memory outside the block is touched.
 */
#include "raw_block.h"

#include <algorithm>

namespace standin {

RawBlock::RawBlock(std::size_t size, std::uint8_t fill)
    : size_(size), fill_(fill), bytes_(std::make_unique<std::uint8_t[]>(size)) {
  std::fill_n(bytes_.get(), size_, fill_);
}

bool RawBlock::holdsFill(std::size_t offset, std::size_t width) const {
  const std::uint8_t* first = at(offset, width);
  return std::all_of(first, first + width, [this](std::uint8_t b) { return b == fill_; });
}

std::uint8_t* RawBlock::at(std::size_t offset, std::size_t width) const {
  // Subtracting after the first test avoids overflow in offset + width. In a 64-byte block, 8
  // bytes at offset 56 fit, but at 60 only 4 remain and it throws.
  if (offset > size_ || width > size_ - offset) {
    throw std::out_of_range("field at offset " + std::to_string(offset) + " lies outside a block of " +
                            std::to_string(size_) + " bytes");
  }
  return bytes_.get() + offset;
}

Snapshot::Snapshot(const RawBlock& block) : block_(&block), before_(block.data(), block.data() + block.size()) {}

std::vector<std::size_t> Snapshot::changedOutside(const std::vector<ByteRange>& owned) const {
  auto isOwned = [&owned](std::size_t offset) {
    return std::any_of(owned.begin(), owned.end(),
                       [offset](const ByteRange& r) { return offset >= r.begin && offset < r.end; });
  };
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < before_.size(); ++i) {
    if (block_->data()[i] != before_[i] && !isOwned(i)) changed.push_back(i);
  }
  return changed;
}

}  // namespace standin
