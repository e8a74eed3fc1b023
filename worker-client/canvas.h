#pragma once
// The memory a worker renders into: a memfd created here, passed to the worker
// once and then kept by both sides for later renders, so that its pages are
// faulted in once rather than for every bitmap. The add-on keeps it as a
// mapping, made after the first render: its descriptor is closed then.

#include <cstdint>
#include <memory>
#include <string>

#include "wire/memory_mapping.h"
#include "wire/unique_fd.h"
#include "worker-launch/worker_fd.h"

namespace svg {

class Canvas {
 public:
  // A memfd of `bytes` zero bytes, sealed against shrinking: a worker gone
  // bad cannot make the host's reads fault. Null, with *failure saying why,
  // when it cannot be made. Its descriptor is a worker's (see WorkerFd): call
  // it inside a NewWorkerDescriptors scope.
  static std::unique_ptr<Canvas> Create(uint64_t bytes, std::string* failure);

  // Until the first render's pixels are read (the one render it is passed
  // with); -1 after.
  int Descriptor() const { return memory_.Get(); }
  uint64_t Bytes() const { return bytes_; }

  // The rendered pixels, mapped on first use (when the descriptor is
  // closed); null if mapping fails.
  const uint8_t* Pixels();

  // Gives the memory back to the system at once, though the worker still
  // maps the file: its pages are freed, not just our view of them.
  void Discard();

 private:
  Canvas(UniqueFd memory, uint64_t bytes) : memory_(std::move(memory)), bytes_(bytes) {}

  WorkerFd memory_;
  uint64_t bytes_;
  MemoryMapping view_;
};

}  // namespace svg
