#include "canvas.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "memory_file.h"

namespace svg {

std::unique_ptr<Canvas> Canvas::Create(uint64_t bytes, std::string* failure) {
  UniqueFd memory = CreateMemoryFile("svg-canvas", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (!memory.Valid()) {
    *failure = std::string("memfd_create: ") + std::strerror(errno);
    return nullptr;
  }
  if (::ftruncate(memory.Get(), static_cast<off_t>(bytes)) != 0 ||
      ::fcntl(memory.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    *failure = std::string("canvas memory: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<Canvas>(new Canvas(std::move(memory), bytes));
}

const uint8_t* Canvas::Pixels() {
  // Mapped after the first render, so populating maps the worker's pages
  // rather than allocating fresh ones. Writable, so that Discard can give
  // them back through the mapping alone.
  if (!view_.Valid() && memory_.StillOpen()) {
    view_ = MemoryMapping(memory_.Get(), static_cast<size_t>(bytes_), PROT_READ | PROT_WRITE,
                          MAP_POPULATE);
    if (view_.Valid()) memory_.Reset();
  }
  return view_.Data();
}

void Canvas::Discard() {
  if (view_.Valid()) {
    ::madvise(view_.Data(), view_.Size(), MADV_REMOVE);
  } else if (memory_.StillOpen()) {
    ::fallocate(memory_.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                static_cast<off_t>(bytes_));
  }
}

}  // namespace svg
