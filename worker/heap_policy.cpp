#include "worker/heap_policy.h"

#include <malloc.h>

#include <climits>

#include "worker/document_cache.h"
#include "worker/renderer_limits.h"

namespace svg::renderer {
namespace {

size_t InUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

size_t Mapped() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.arena + info.hblkhd;
}

}  // namespace

void KeepHeapWarm() {
  // Threads of their own arena would map heaps of their own.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // Grow in steps that spare a system call for most new surfaces.
  ::mallopt(M_TOP_PAD, 4 << 20);
}

void TrimHeapBetweenRequests(DocumentCache* documents) {
  if (Mapped() <= limits::kHeapTrimAbove) return;
  // The document used last stays: it is the one most likely rendered next.
  while (InUse() > limits::kHeapRetained && documents->Size() > 1) documents->DropOldest();
  ::malloc_trim(limits::kHeapRetained);
}

}  // namespace svg::renderer
