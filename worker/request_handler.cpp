#include "worker/request_handler.h"

#include <sys/stat.h>

#include <cstring>

#include "worker/document_cache.h"
#include "worker/rsvg_document.h"

namespace svg::renderer {
namespace {

protocol::Response Answer(protocol::Status status, IntrinsicSize size = {}) {
  return {protocol::kMagic, protocol::kVersion, status, size.width, size.height, 0, 0, 0};
}

protocol::Response Render(const RsvgDocument& document, const IncomingRequest& request,
                          Canvas* canvas) {
  const uint32_t width = request.header.width;
  const uint32_t height = request.header.height;
  uint8_t* pixels = canvas->Clear(protocol::BitmapBytes(width, height));
  const bool rendered = pixels != nullptr && document.RenderInto(pixels, width, height);
  return Answer(rendered ? protocol::Status::kOk : protocol::Status::kRenderFailed);
}

protocol::Response Respond(const IncomingRequest& request, Canvas* canvas,
                           DocumentCache* documents) {
  const RsvgDocument* document = documents->Get(request.header.document_id, request.document);
  if (document == nullptr) return Answer(protocol::Status::kParseFailed);
  switch (request.header.operation) {
    case protocol::Operation::kMeasure:
      return Answer(protocol::Status::kOk, document->Size());
    case protocol::Operation::kRender:
      return Render(*document, request, canvas);
  }
  return Answer(protocol::Status::kParseFailed);
}

}  // namespace

void Canvas::Replace(int memfd) {
  mapping_ = MemoryMapping();
  struct stat info {};
  if (::fstat(memfd, &info) != 0 || info.st_size <= 0) return;
  mapping_ = MemoryMapping(memfd, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE);
  dirty_ = false;
}

uint8_t* Canvas::Clear(uint64_t bytes) {
  // The add-on sized (and sealed) the memfd; a shorter one is refused rather
  // than letting a write beyond its end raise SIGBUS.
  if (!mapping_.Valid() || mapping_.Size() < bytes) return nullptr;
  if (dirty_) std::memset(mapping_.Data(), 0, static_cast<size_t>(bytes));
  dirty_ = true;
  return mapping_.Data();
}

protocol::Response HandleRequest(const IncomingRequest& request, Canvas* canvas,
                                 DocumentCache* documents) {
  // The canvas changes whatever becomes of the document, so that both sides
  // agree on which canvas the worker holds.
  if (request.canvas.Valid()) canvas->Replace(request.canvas.Get());
  const protocol::Response response = Respond(request, canvas, documents);
  const bool render = request.header.operation == protocol::Operation::kRender;
  if (render && (request.header.flags & protocol::kKeepCanvas) == 0) canvas->Drop();
  return response;
}

}  // namespace svg::renderer
