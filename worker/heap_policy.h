#pragma once
// How the worker's allocator treats memory. glibc maps large blocks (filter
// results, intermediate surfaces) afresh for every allocation and unmaps them
// on free, and trims the heap as soon as its top is free: each render then
// faults in the same pages again. A process that runs one library can tune
// its allocator for it: here every block lives on the one heap, and memory is
// given back only when the worker has been idle for a while, and only beyond
// a bound, so that a run of large renders stays warm.

#include <cstddef>

namespace svg::renderer {

class DocumentCache;

// Before the first allocation that matters: one heap for all threads, no
// separate mappings for large blocks, no trimming on free.
void KeepHeapWarm();

// Whether the heap has grown past its bound (limits::kHeapTrimAbove).
bool HeapBeyondBound();

// For a worker that has been idle: lets go of kept documents (all but the
// last used) while more than the retained size is in use, then gives back
// what lies beyond it.
void TrimHeap(DocumentCache* documents);

}  // namespace svg::renderer
