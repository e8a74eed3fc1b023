#pragma once
// The limits of the isolated renderer, shared by the add-on and its worker.
// Each figure is measured on the target machine class (2 cores, librsvg
// 2.54.7); the measurement behind it is noted beside it.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace svg::limits {

// The processor time one measure or render request may take in its worker.
// At 4096 x 4096, 14 of the 1,721 documents of the resvg test corpus need
// longer (large feMorphology radii, colour-adjusting filter functions); the
// rest render within it. Hostile documents run for minutes: 24,000 characters
// in one text element take 25 s, sixteen chained large blurs at 4096 x 4096
// (tests/data/hostile/heavy-blur.svg) 76 s. Counting processor time rather
// than wall-clock time keeps a valid document from being refused only
// because other decodes share the machine.
inline constexpr std::chrono::milliseconds kRequestCpuBudget{10'000};

// The time one request's worker may spend asleep: neither running nor
// waiting for a processor (worker-client/sleep_meter.h). Rendering never
// sleeps: it reads its fonts and the document from memory, and a thread
// that waits for the filter pool waits for threads that run. What remains is
// the odd page read from disk. A worker asleep for this long inside a
// request waits for something that will not come.
inline constexpr std::chrono::milliseconds kRequestSleepBudget{3'000};

// The wall-clock backstop of one request, from sending it to the last answer
// byte, for when the worker's sleep cannot be measured (no /proc). Far above
// what a loaded machine makes of 10 s of processor time: a valid document
// is refused for want of processor time only when the machine gives its
// worker less than an eighteenth of a processor.
inline constexpr std::chrono::milliseconds kRequestWallBackstop{180'000};

// A worker whose client is gone (host killed mid-request) ends itself: after
// a little more processor time than a request may take, or this long after
// the request began (above the add-on's own backstop), whichever comes first.
inline constexpr unsigned kWorkerSelfCpuSeconds = 12;
inline constexpr unsigned kWorkerSelfDeadlineSeconds = 200;

// Address space of a worker. An idle worker maps about 150 MiB (200 MiB at
// its peak after text layout); the worker that rendered the whole resvg
// corpus at 4096 x 4096 peaked at 901 MiB, and sixteen chained blurs at that
// size at 710 MiB. A data: PNG that declares 65535 x 65535 pixels asks for
// 17 GB (12.6 GB resident, 87 s, without a limit) and fails at once here.
inline constexpr uint64_t kWorkerAddressSpaceBytes = uint64_t{2} << 30;

// Largest document accepted. Parsing costs time with the element count: a
// 16 MiB document of 400,000 rectangles measures in 2.7 s; at 32 MiB (800,000
// elements) it takes 8.6 s, near the deadline, so a larger one could only end
// by the deadline after being copied to the worker.
inline constexpr size_t kMaxDocumentBytes = size_t{32} << 20;

// Largest bitmap side that the worker renders: the add-on never decodes
// beyond 4096 on a side (64 MiB of pixels).
inline constexpr uint32_t kMaxBitmapSide = 4096;

// The canvases that idle workers keep mapped for their next render, all
// together. Fresh pages cost about 19 us each to fault in here: a new 4 MiB
// canvas takes 12 ms, against 2 ms to render an icon at 1024 x 1024 into a
// reused one, and a new 64 MiB one adds about 50 ms (a fifth) to a
// 4096 x 4096 render. Beyond this sum, the canvases of the workers idle the
// longest are given back first.
inline constexpr uint64_t kMaxIdleCanvasBytes = uint64_t{64} << 20;

// Documents a worker keeps parsed for a later render: a few, so that the
// loads and decodes of concurrent images interleave, and a bound on their
// source bytes (a parsed document takes several times its source).
inline constexpr size_t kCachedDocuments = 8;
inline constexpr size_t kCachedDocumentBytes = size_t{16} << 20;

// The worker's heap (see heap_policy.h). A heap grown beyond kHeapTrimAbove
// gives memory back down to kHeapRetained once the worker has been idle for
// kHeapTrimWhenIdleFor, first letting go of kept documents if they hold more
// than that. The policies measured on the filter page at 4096 x 4096 are in
// the README's limits. Trimming after every request of any size cost icons 20 % and the
// filter page at 1024 40 %.
inline constexpr size_t kHeapTrimAbove = size_t{64} << 20;
inline constexpr size_t kHeapRetained = size_t{32} << 20;
inline constexpr std::chrono::milliseconds kHeapTrimWhenIdleFor{1'000};

// Idle workers kept for the next request: as many as requests can hold at
// once (one per turn, one per render out ahead, and two for bitmaps being
// copied out), at most this many. A worker serving thumbnails costs about
// 6 MiB (proportional set size) besides its canvas. More concurrent requests
// start more workers, which end when they come back to a full pool.
inline constexpr size_t kMaxIdleWorkers = 16;
// Idle workers beyond the most recently used one end once they have waited
// this long: a burst of requests leaves one worker behind, not a pool of them.
inline constexpr std::chrono::milliseconds kIdleWorkerLinger{5'000};

// How long a worker whose socket closed may take to finish exiting before it
// is killed: it is already on its way out.
inline constexpr std::chrono::milliseconds kExitGrace{500};

}  // namespace svg::limits
