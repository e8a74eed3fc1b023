#pragma once
// What the worker does with one request: find or parse the document, then
// measure it or render it into the canvas that it shares with the add-on.

#include <cstdint>

#include "wire/memory_mapping.h"
#include "wire/protocol.h"
#include "worker/document_cache.h"
#include "worker/request_channel.h"

namespace svg::renderer {

// The worker's mapping of the canvas memfd, kept between render requests.
class Canvas {
 public:
  // Maps a new canvas (read-write) in place of the current one.
  void Replace(int memfd);
  void Drop() { mapping_ = MemoryMapping(); }

  // `bytes` zero bytes at the start of the canvas to render into; null when
  // there is no canvas or it is too small. A canvas that has just arrived is
  // all zero already; one rendered into before is cleared first.
  uint8_t* Clear(uint64_t bytes);

 private:
  MemoryMapping mapping_;
  bool dirty_ = false;
};

protocol::Response HandleRequest(const IncomingRequest& request, Canvas* canvas,
                                 DocumentCache* documents);

}  // namespace svg::renderer
