// The add-on's documents: a copy of the bytes and the size the worker measured.
// Every parse, measure and render happens in a renderer worker process.

#include "remote_document.h"

#include <cmath>

#include "addon_records.h"
#include "host_services.h"
#include "renderer_client.h"
#include "worker/renderer_limits.h"
#include "worker_pool.h"

namespace svg {

RemoteDocument::RemoteDocument(std::vector<uint8_t> bytes, float width, float height)
    : bytes_(std::move(bytes)), width_(width), height_(height) {}

std::unique_ptr<RemoteDocument> RemoteDocument::LoadFromData(const uint8_t* data, size_t size) {
  if (size > limits::kMaxDocumentBytes) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: the document has %zu bytes, more than the limit of %zu",
                     "RemoteDocument::LoadFromData", size, limits::kMaxDocumentBytes);
    return nullptr;
  }
  const MeasureResult measured = MeasureDocument(SharedWorkerPool(), data, size);
  if (!measured.failure.empty()) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: %s", "RemoteDocument::LoadFromData",
                     measured.failure.c_str());
  }
  if (!measured.parsed) return nullptr;
  return std::unique_ptr<RemoteDocument>(
      new RemoteDocument(std::vector<uint8_t>(data, data + size), measured.width, measured.height));
}

std::unique_ptr<Bitmap> RemoteDocument::Render(uint32_t width, uint32_t height) const {
  // The worker draws nothing for a size beyond single precision either: no
  // need to ask it. (A side of 0 never gets here: the picture asks for no
  // bitmap then.)
  if (!std::isfinite(width_) || !std::isfinite(height_)) return nullptr;
  RenderResult rendered =
      RenderDocument(SharedWorkerPool(), bytes_.data(), bytes_.size(), width, height);
  if (!rendered.failure.empty()) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: %s", "RemoteDocument::Render", rendered.failure.c_str());
  }
  return std::move(rendered.bitmap);
}

void ShutdownRenderer() { SharedWorkerPool().Shutdown(); }

}  // namespace svg
