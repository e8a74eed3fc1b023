// Memory kept across decodes, as a host keeps its picture buffers: its pages
// are faulted in once, when it grows, and never again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

class WarmBuffer {
 public:
  // At least `bytes` bytes, every page already touched.
  std::uint8_t* Get(std::size_t bytes) {
    if (bytes_.size() < bytes) bytes_.assign(bytes, 0);
    return bytes_.data();
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace bench
