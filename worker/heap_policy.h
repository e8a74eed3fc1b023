#pragma once
// How the worker's allocator treats memory. glibc maps large blocks (filter
// results, intermediate surfaces) afresh for every allocation and unmaps them
// on free, and trims the heap as soon as its top is free: each render then
// faults in the same pages again, a few microseconds per 4 KiB page.
//
// Where the kernel offers transparent huge pages, the worker is started with
// glibc's tunable that puts its blocks on them (GLIBC_TUNABLES, set by the
// add-on): a fault then brings in 2 MiB, and glibc's own policy comes close
// to a kept heap's speed while its peak stays glibc's (a kept heap held
// 65 MiB more on a 4096 x 4096 filter page). Where it does not, every
// block lives on the one heap, and memory is given back only when the worker
// has been idle for a while, and only beyond a bound, so that a run of large
// renders stays warm.

#include <cstddef>

namespace svg::renderer {

class DocumentCache;

// Before the first allocation that matters, while /sys can still be read:
// one arena for all threads; without huge pages also no separate mappings
// for large blocks and no trimming on free.
void ChooseHeapPolicy();

// Whether the heap has grown past its bound (limits::kHeapTrimAbove).
bool HeapBeyondBound();

// For a worker that has been idle: lets go of kept documents (all but the
// last used) while more than the retained size is in use, then gives back
// what lies beyond it.
void TrimHeap(DocumentCache* documents);

}  // namespace svg::renderer
