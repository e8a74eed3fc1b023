#pragma once
// The add-on's side of the renderer worker's two requests. Each waits for its
// turn, takes a worker from the pool for its duration and returns it only
// after a clean exchange; a worker that dies, overruns its time or answers
// nonsense is killed, reaped and left for the next request to replace.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap.h"
#include "worker_pool.h"

namespace svg {

// What a request has to say besides its answer, for the host's log.
struct WorkerNotes {
  std::string failure;                   // why the worker failed; empty for an ordinary answer
  std::vector<std::string> diagnostics;  // what the libraries printed, last lines
  std::string warning;                   // once per process: protections the kernel lacks
};

// A document as the worker gets it: its bytes, and an id that stands for
// exactly these bytes within this process, under which workers keep it
// parsed.
struct DocumentSource {
  uint64_t id;
  const uint8_t* data;
  size_t size;
};

// An id that no other document of this process has.
uint64_t NewDocumentId();

struct MeasureResult {
  bool parsed = false;  // false: the bytes are no SVG document, or the worker failed
  float width = 0.0f;
  float height = 0.0f;
  uint64_t worker = 0;  // the serial of the worker that keeps it parsed
  WorkerNotes notes;
};

MeasureResult MeasureDocument(WorkerPool& pool, const DocumentSource& document);

struct RenderResult {
  std::unique_ptr<Bitmap> bitmap;  // null: no bitmap
  WorkerNotes notes;
};

// Renders at width x height (1 to the bitmap side limit each), on the worker
// `preferred` (a serial) when it is idle: it holds the document parsed.
RenderResult RenderDocument(WorkerPool& pool, const DocumentSource& document, uint32_t width,
                            uint32_t height, uint64_t preferred = 0);

}  // namespace svg
