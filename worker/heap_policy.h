#pragma once
// How the worker's allocator treats memory. glibc maps large blocks (filter
// results, intermediate surfaces) afresh for every allocation and unmaps them
// on free, and trims the heap as soon as its top is free: each render then
// faults in the same pages again. A process that runs one library can tune
// its allocator for it: here every block lives on the one heap, and memory is
// given back only between requests, and only beyond a bound.

#include <cstddef>

namespace svg::renderer {

class DocumentCache;

// Before the first allocation that matters: one heap for all threads, no
// separate mappings for large blocks, no trimming on free.
void KeepHeapWarm();

// Between requests: keeps the kept documents within their bounds and, when
// the heap grew past its own, lets go of kept documents (all but the last
// used) while more than the retained size is in use, then gives back what
// lies beyond it.
void TrimHeapBetweenRequests(DocumentCache* documents);

}  // namespace svg::renderer
