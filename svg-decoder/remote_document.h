#pragma once
// The add-on's view of an SVG document. The SVG library never runs in the
// host's process: parsing, measuring and rendering happen in a worker process
// (see worker/), reached through the worker client (see worker-client/).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wire/render_ahead_policy.h"
#include "worker-client/bitmap.h"
#include "worker-client/renderer_client.h"

namespace svg {

class RemoteDocument {
 public:
  // Parses and measures the bytes; null when they are no SVG document (or the
  // worker failed, which is logged with its reason first). A host that asked
  // for a thumbnail's size may have the picture rendered in the same trip to
  // the worker (see Anticipate).
  static std::unique_ptr<RemoteDocument> LoadFromData(const uint8_t* data, size_t size,
                                                      uint32_t asked_width = 0,
                                                      uint32_t asked_height = 0);

  // The intrinsic size in user units, as measured when the document loaded.
  float Width() const { return width_; }
  float Height() const { return height_; }

  ~RemoteDocument();
  RemoteDocument(const RemoteDocument&) = delete;
  RemoteDocument& operator=(const RemoteDocument&) = delete;

  // The host, asking for one size, was told another (or the same) to decode
  // at: renders now at the size that hosts loading this way have been
  // decoding at, the told or the asked one, when that is a thumbnail's size
  // (see RenderAheadPolicy), unless the worker did so with the measure. The
  // worker that parsed the document waits for this, out of the pool, until
  // the load calls it or the document renders or goes.
  void Anticipate(const LoadPattern& load);

  // Renders the document stretched to exactly width x height pixels; null when
  // there is no bitmap (intrinsic side 0, library failure, worker failure),
  // which is logged with its cause.
  // A render anticipated at this size is only collected; otherwise the worker
  // that parsed the document renders it if it is idle, without parsing again.
  std::unique_ptr<Bitmap> Render(uint32_t width, uint32_t height);

 private:
  RemoteDocument(uint64_t id, std::vector<uint8_t> bytes, float width, float height,
                 uint64_t worker);
  bool Renderable() const;
  void SettleAnticipation(PixelSize decoded);

  const uint64_t id_;
  std::vector<uint8_t> bytes_;
  float width_;
  float height_;
  uint64_t worker_;  // the worker that keeps it parsed
  std::string unusable_;  // why a side is 0, as the worker said
  bool anticipating_ = false;
  LoadPattern anticipated_;
  std::unique_ptr<HeldWorker> held_;  // the worker that measured, until anticipated
  std::unique_ptr<RenderAhead> ahead_;
  std::unique_ptr<Bitmap> ahead_bitmap_;  // rendered with the measure
};

// Starts a worker in the background, so that the first picture does not wait
// for a process to start; the add-on object calls it when it is created.
void WarmRenderer() noexcept;

// Ends the renderer's idle workers and reaps them; the add-on object calls it
// when the host destroys it. A later request starts workers afresh.
void ShutdownRenderer();

}  // namespace svg
