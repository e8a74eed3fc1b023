// The add-on's documents: a copy of the bytes and the size the worker measured.
// Every parse, measure and render happens in a renderer worker process.

#include "remote_document.h"

#include <cmath>
#include <cstdio>
#include <optional>

#include "addon_records.h"
#include "host_services.h"
#include "wire/render_ahead_policy.h"
#include "wire/renderer_limits.h"
#include "worker-client/renderer_client.h"
#include "worker-client/worker_diagnostics.h"
#include "worker-client/worker_pool.h"

namespace svg {

namespace {

// A line in the host's log begins with the operation the host called, the
// convention of its own lines: a user reading the log knows the host's
// calls, not the add-on's classes.
constexpr const char* kLoadOperation = "LoadImageFromMemory";
constexpr const char* kDecodeOperation = "Decode";

// What the libraries printed goes to the host's lowest level, where a user
// chasing a bad picture looks; the reason a worker failed (with its last
// words when they say why it died) or librsvg's reason for refusing the
// document comes after it, as one error, just before the refusal it explains.
void LogNotes(const char* operation, const WorkerNotes& notes) {
  if (!notes.warning.empty()) {
    orvo::LogMessage(LOG_LEVEL_WARNING, "%s: %s", operation, notes.warning.c_str());
  }
  for (const std::string& line : notes.diagnostics) {
    orvo::LogMessage(LOG_LEVEL_TRACE, "%s: renderer: %s", operation, line.c_str());
  }
  if (!notes.failure.empty()) {
    const std::string last_words = FatalLine(notes.diagnostics);
    const std::string cause = last_words.empty() ? notes.failure : notes.failure + ": " + last_words;
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: %s", operation, cause.c_str());
  } else if (!notes.refusal.empty()) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: %s", operation, notes.refusal.c_str());
  }
}

// Why a document that loaded has nothing to render, for the decode's error.
std::string UnrenderableText(const std::string& unusable, float width, float height) {
  if (!unusable.empty()) return unusable;
  char size[64];
  std::snprintf(size, sizeof(size), "%g x %g", static_cast<double>(width),
                static_cast<double>(height));
  return std::string("the document has no usable size (") + size + ")";
}

}  // namespace

RemoteDocument::RemoteDocument(uint64_t id, std::vector<uint8_t> bytes, float width,
                               float height, uint64_t worker)
    : id_(id), bytes_(std::move(bytes)), width_(width), height_(height), worker_(worker) {}

std::unique_ptr<RemoteDocument> RemoteDocument::LoadFromData(const uint8_t* data, size_t size,
                                                             uint32_t asked_width,
                                                             uint32_t asked_height) {
  if (size > limits::kMaxDocumentBytes) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: the document has %zu bytes, more than the limit of %zu",
                     kLoadOperation, size, limits::kMaxDocumentBytes);
    return nullptr;
  }
  const uint64_t id = NewDocumentId();
  // A thumbnail's asked size: the worker may render the picture with the
  // measure, one trip to it for the whole picture (see Anticipate).
  std::optional<RenderAheadOffer> offer;
  if (ThumbnailSize({asked_width, asked_height})) {
    const RenderAheadPolicy::Patterns advised = SharedRenderAheadPolicy().AdvisedPatterns();
    offer = RenderAheadOffer{asked_width, asked_height, advised.at_proposal, advised.at_asked};
  }
  MeasureResult measured =
      MeasureDocument(SharedWorkerPool(), {id, data, size}, offer ? &*offer : nullptr);
  LogNotes(kLoadOperation, measured.notes);
  if (!measured.parsed) return nullptr;
  std::unique_ptr<RemoteDocument> document(
      new RemoteDocument(id, std::vector<uint8_t>(data, data + size), measured.width,
                         measured.height, measured.worker));
  document->unusable_ = measured.unusable;
  document->held_ = std::move(measured.held);
  document->ahead_bitmap_ = std::move(measured.rendered);
  return document;
}

RemoteDocument::~RemoteDocument() { SettleAnticipation({}); }

// The worker draws nothing for a side of 0 or a size beyond single precision:
// no need to ask it.
bool RemoteDocument::Renderable() const {
  return width_ != 0 && height_ != 0 && std::isfinite(width_) && std::isfinite(height_);
}

void RemoteDocument::Anticipate(const LoadPattern& load) {
  SettleAnticipation({});
  ahead_.reset();
  anticipating_ = true;
  anticipated_ = load;
  // Rendered with the measure, at the size the advice gave the worker:
  // nothing more to send.
  if (ahead_bitmap_) return;
  // Not rendering ahead gives the measuring worker back to the pool.
  std::unique_ptr<HeldWorker> held = std::move(held_);
  const PixelSize ahead = SharedRenderAheadPolicy().Advice(load);
  if (!Renderable() || ahead.Empty()) return;
  ahead_ = StartRenderAhead(SharedWorkerPool(), {id_, bytes_.data(), bytes_.size()},
                            ahead.width, ahead.height, worker_, std::move(held));
}

void RemoteDocument::SettleAnticipation(PixelSize decoded) {
  if (!anticipating_) return;
  anticipating_ = false;
  SharedRenderAheadPolicy().Record(anticipated_, decoded);
}

std::unique_ptr<Bitmap> RemoteDocument::Render(uint32_t width, uint32_t height) {
  held_.reset();  // back to the pool, where this render finds it
  // Nothing to render was never anticipated: it settles as a miss.
  if (!Renderable()) {
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: %s", kDecodeOperation,
                     UnrenderableText(unusable_, width_, height_).c_str());
    return nullptr;
  }
  SettleAnticipation({width, height});
  std::unique_ptr<Bitmap> ready = std::move(ahead_bitmap_);
  if (ready && ready->OwnedHere() && ready->Width() == width && ready->Height() == height) {
    return ready;
  }
  // Its worker goes back to the pool, where the render below prefers it.
  ready.reset();
  RenderResult rendered;
  // A render sent ahead by the process this one was forked from is its
  // parent's to collect: render afresh.
  if (ahead_ && ahead_->OwnedHere() && ahead_->Width() == width &&
      ahead_->Height() == height) {
    rendered = CollectRender(std::move(ahead_));
  } else {
    // A render ahead at another size is waited for, and its worker, which
    // holds the document parsed, renders again: no other worker parses it.
    rendered = RenderDocument(SharedWorkerPool(), {id_, bytes_.data(), bytes_.size()}, width,
                              height, worker_, std::move(ahead_));
  }
  LogNotes(kDecodeOperation, rendered.notes);
  // The host's log may have forked this process: a bitmap from before lies in
  // memory the parent renders into next.
  if (rendered.bitmap && !rendered.bitmap->OwnedHere()) {
    rendered.bitmap.reset();
    orvo::LogMessage(LOG_LEVEL_ERROR, "%s: %s", kDecodeOperation,
                     "the process was forked while the picture was rendered");
  }
  return std::move(rendered.bitmap);
}

void WarmRenderer() noexcept {
  try {
    SharedWorkerPool().WarmUp();
  } catch (...) {  // no memory for the pool: the first request says so
  }
}

void ShutdownRenderer() { SharedWorkerPool().Shutdown(); }

}  // namespace svg
