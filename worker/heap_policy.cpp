#include "worker/heap_policy.h"

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <string>

#include "wire/renderer_limits.h"
#include "worker/document_cache.h"

namespace svg::renderer {
namespace {

// "always [madvise] never": the kernel gives huge pages to a process that
// asks (glibc does, with its tunable) unless the choice is "never".
bool HugePagesOnRequest() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string choices;
  std::getline(setting, choices);
  return choices.find("[always]") != std::string::npos ||
         choices.find("[madvise]") != std::string::npos;
}

// Walks every free chunk of the heap: only worth it once the heap is large.
size_t InUse() {
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Where the heap began, taken before it grows much. Its extent is what the
// heap holds: with the kept heap every block comes from it; with glibc's own
// policy large blocks are mappings of their own, unmapped when freed.
const uintptr_t g_heap_start = reinterpret_cast<uintptr_t>(::sbrk(0));

// sbrk(0) answers from glibc's own note of the break: no system call.
size_t HeapExtent() { return reinterpret_cast<uintptr_t>(::sbrk(0)) - g_heap_start; }

}  // namespace

void ChooseHeapPolicy() {
  // Threads of their own arena would map heaps of their own: each of
  // librsvg's filter threads reserves 64 MiB or more of address space, which
  // took a 4096 x 4096 filter page to 1.6 GiB of the worker's 2 GiB for some
  // 600 MiB in use. The filter threads allocate little, and share one arena
  // at no cost that shows.
  ::mallopt(M_ARENA_MAX, 1);
  if (HugePagesOnRequest()) return;
  ::mallopt(M_MMAP_MAX, 0);
  ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
  // Grow in steps that spare a system call for most new surfaces.
  ::mallopt(M_TOP_PAD, 4 << 20);
}

bool HeapBeyondBound() { return HeapExtent() > limits::kHeapTrimAbove; }

void TrimHeap(DocumentCache* documents) {
  // The document used last stays: it is the one most likely rendered next.
  while (InUse() > limits::kHeapRetained && documents->Size() > 1) documents->DropOldest();
  ::malloc_trim(limits::kHeapRetained);
}

}  // namespace svg::renderer
