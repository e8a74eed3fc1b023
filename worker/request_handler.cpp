#include "worker/request_handler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "wire/output_size.h"
#include "wire/render_ahead_policy.h"
#include "worker/document_cache.h"
#include "worker/rsvg_document.h"

namespace svg::renderer {
namespace {

// The reason is cut to fit, never inside a UTF-8 character.
protocol::Response Answer(protocol::Status status, const std::string& reason = "",
                          float width = 0.0f, float height = 0.0f) {
  protocol::Response response{
      protocol::kMagic, protocol::kVersion, status, width, height, 0, 0, 0, {}, 0, 0};
  size_t length = std::min(reason.size(), protocol::kReasonBytes - 1);
  if (length < reason.size()) {
    while (length > 0 && (static_cast<unsigned char>(reason[length]) & 0xc0) == 0x80) --length;
  }
  std::memcpy(response.reason, reason.data(), length);
  return response;
}

protocol::Response Render(const RsvgDocument& document, const IncomingRequest& request,
                          Canvas* canvas) {
  const uint32_t width = request.header.width;
  const uint32_t height = request.header.height;
  uint8_t* pixels = canvas->Clear(protocol::BitmapBytes(width, height));
  if (pixels == nullptr) {
    return Answer(protocol::Status::kRenderFailed,
                  "the renderer worker has no canvas for " + std::to_string(width) + "x" +
                      std::to_string(height) + " pixels");
  }
  std::string error;
  if (!document.RenderInto(pixels, width, height, &error)) {
    return Answer(protocol::Status::kRenderFailed, error);
  }
  return Answer(protocol::Status::kOk);
}

// Renders a measured document at the size the host is expected to decode it
// at, as the add-on's render-ahead advice for this load pattern says: the
// decode then only collects it. A failure here is the decode's own render's
// to report.
void RenderAheadOfDecode(const RsvgDocument& document, const protocol::Request& header,
                         Canvas* canvas, protocol::Response* answer) {
  const IntrinsicSize& size = document.Size();
  if (!size.unusable.empty()) return;  // a side of 0: nothing to draw
  LoadPattern load{header.width, header.height, header.width, header.height};
  ProposeSize(size.width, size.height, load.proposed_width, load.proposed_height);
  const PixelSize ahead =
      RenderAheadPolicy::Advice({header.ahead_at_proposal, header.ahead_at_asked}, load);
  if (ahead.Empty()) return;
  uint8_t* pixels = canvas->Clear(protocol::BitmapBytes(ahead.width, ahead.height));
  if (pixels == nullptr || !document.RenderInto(pixels, ahead.width, ahead.height)) return;
  answer->rendered_width = ahead.width;
  answer->rendered_height = ahead.height;
}

protocol::Response Measure(const RsvgDocument& document, const IncomingRequest& request,
                           Canvas* canvas) {
  const IntrinsicSize& size = document.Size();
  protocol::Response answer = Answer(protocol::Status::kOk, size.unusable, size.width, size.height);
  if ((request.header.flags & protocol::kRenderAhead) != 0) {
    RenderAheadOfDecode(document, request.header, canvas, &answer);
  }
  return answer;
}

protocol::Response Respond(const IncomingRequest& request, Canvas* canvas,
                           DocumentCache* documents) {
  std::string error;
  const RsvgDocument* document =
      documents->Get(request.header.document_id, request.document, &error);
  if (document == nullptr) return Answer(protocol::Status::kParseFailed, error);
  switch (request.header.operation) {
    case protocol::Operation::kMeasure:
      return Measure(*document, request, canvas);
    case protocol::Operation::kRender:
      return Render(*document, request, canvas);
  }
  return Answer(protocol::Status::kParseFailed, "the renderer worker got an unknown request");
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
