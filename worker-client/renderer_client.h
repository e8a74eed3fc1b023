#pragma once
// The add-on's side of the renderer worker's two requests. Each waits for its
// turn, takes a worker from the pool for its duration and returns it only
// after a clean exchange; a worker that dies, overruns its time or answers
// nonsense is killed, reaped and left for the next request to replace.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bitmap.h"
#include "worker_notes.h"
#include "worker_pool.h"

namespace svg {

class InFlight;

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

// The worker that measured a document, kept out of the pool until the load
// has decided whether to render ahead: a render sent to it needs no parse,
// whatever other threads took from the pool meanwhile. Dropped, it goes back
// to the pool.
class HeldWorker {
 public:
  HeldWorker(WorkerPool& pool, std::unique_ptr<WorkerProcess> worker)
      : pool_(pool), worker_(std::move(worker)) {}
  ~HeldWorker() { pool_.Release(std::move(worker_)); }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;

  std::unique_ptr<WorkerProcess> Take() { return std::move(worker_); }
  bool OwnedHere() const { return worker_ && worker_->OwnedHere(); }

 private:
  WorkerPool& pool_;
  std::unique_ptr<WorkerProcess> worker_;
};

// What a measure may render as well, for a host that asked for
// asked_width x asked_height (1 or more each, and small enough that a canvas
// of that size is cheap): the document at the size the add-on will propose,
// or at the asked size, as the pattern bits advise for the load (see
// RenderAheadPolicy::AdvisedPatterns).
struct RenderAheadOffer {
  uint32_t asked_width;
  uint32_t asked_height;
  uint64_t at_proposal;
  uint64_t at_asked;
};

struct MeasureResult {
  bool parsed = false;  // false: the bytes are no SVG document, or the worker failed
  float width = 0.0f;   // finite and not negative
  float height = 0.0f;
  std::string unusable;  // why a side is 0, when the worker said
  uint64_t worker = 0;  // the serial of the worker that keeps it parsed
  std::unique_ptr<HeldWorker> held;  // that worker, when the document parsed
  // The bitmap rendered with the measure, its worker with it (then `held` is
  // null); never larger than the asked size.
  std::unique_ptr<Bitmap> rendered;
  WorkerNotes notes;
};

// Parses and measures the document; with an `offer`, renders it ahead in the
// same request when a place ahead is free (see WorkerPool::AcquireAhead).
MeasureResult MeasureDocument(WorkerPool& pool, const DocumentSource& document,
                              const RenderAheadOffer* offer = nullptr);

class RenderAhead;

struct RenderResult {
  std::unique_ptr<Bitmap> bitmap;  // null: no bitmap
  WorkerNotes notes;
};

// Renders at width x height (1 to the bitmap side limit each), on the worker
// `preferred` (a serial) when it is idle: it holds the document parsed. A
// render sent ahead at another size (`unwanted`) is waited for first, so that
// its worker renders again rather than another worker parsing the document.
RenderResult RenderDocument(WorkerPool& pool, const DocumentSource& document, uint32_t width,
                            uint32_t height, uint64_t preferred = 0,
                            std::unique_ptr<RenderAhead> unwanted = nullptr);

// A render sent after the measure but before the host asked for it (when the
// measure could not render ahead itself), so that a decode at that size only
// has to read the answer, the render running while the host goes on.
// Destroyed unread, it hands its worker back to the pool,
// which reads the answer when it comes.
class RenderAhead {
 public:
  ~RenderAhead();
  RenderAhead(const RenderAhead&) = delete;
  RenderAhead& operator=(const RenderAhead&) = delete;

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }

  // Sent by this process, not inherited across a fork: a child never
  // collects its parent's render (it renders afresh).
  bool OwnedHere() const;

 private:
  friend std::unique_ptr<RenderAhead> StartRenderAhead(WorkerPool&, const DocumentSource&,
                                                       uint32_t, uint32_t, uint64_t,
                                                       std::unique_ptr<HeldWorker>);
  friend RenderResult CollectRender(std::unique_ptr<RenderAhead>);
  RenderAhead(WorkerPool& pool, std::unique_ptr<InFlight> render, uint32_t width,
              uint32_t height);

  WorkerPool& pool_;
  std::unique_ptr<InFlight> render_;
  uint32_t width_;
  uint32_t height_;
};

// Sends a render at width x height to the `held` worker, else to an idle
// worker, `preferred` if it is idle; null when too many renders are out
// ahead, the pool has no idle worker to spare for it (it never starts one)
// or the worker failed.
std::unique_ptr<RenderAhead> StartRenderAhead(WorkerPool& pool, const DocumentSource& document,
                                              uint32_t width, uint32_t height,
                                              uint64_t preferred,
                                              std::unique_ptr<HeldWorker> held = nullptr);

// The bitmap of a render sent ahead, waiting for it within its deadline.
RenderResult CollectRender(std::unique_ptr<RenderAhead> ahead);

}  // namespace svg
