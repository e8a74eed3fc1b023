#include "worker/request_handler.h"

#include <sys/stat.h>

#include "worker/memory_mapping.h"
#include "worker/svg_document.h"

namespace svg::renderer {
namespace {

protocol::Response Answer(protocol::Status status, IntrinsicSize size = {}) {
  return {protocol::kMagic, protocol::kVersion, status, size.width, size.height, 0};
}

// The client sized (and sealed) the memfd; a shorter one is refused rather
// than letting a write beyond its end raise SIGBUS.
MemoryMapping MapBitmap(int fd, uint64_t bytes) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || static_cast<uint64_t>(info.st_size) < bytes) return {};
  return MemoryMapping(fd, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE);
}

protocol::Response Render(const Document& document, const IncomingRequest& request) {
  const uint32_t width = request.header.width;
  const uint32_t height = request.header.height;
  const MemoryMapping bitmap =
      MapBitmap(request.bitmap.Get(), protocol::BitmapBytes(width, height));
  if (!bitmap.Valid()) return Answer(protocol::Status::kRenderFailed);
  const bool rendered = document.RenderInto(bitmap.Data(), width, height);
  return Answer(rendered ? protocol::Status::kOk : protocol::Status::kRenderFailed);
}

}  // namespace

protocol::Response HandleRequest(const IncomingRequest& request) {
  const auto document = Document::Parse(request.document.data(), request.document.size());
  if (!document) return Answer(protocol::Status::kParseFailed);
  switch (request.header.operation) {
    case protocol::Operation::kMeasure:
      return Answer(protocol::Status::kOk, document->Size());
    case protocol::Operation::kRender:
      return Render(*document, request);
  }
  return Answer(protocol::Status::kParseFailed);
}

}  // namespace svg::renderer
