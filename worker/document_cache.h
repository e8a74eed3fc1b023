#pragma once
// The documents a worker parsed recently, by the id the add-on gave them: the
// document parsed when the host loads an image is the one rendered when it
// decodes, without a second parse. Bounded in number and in source bytes;
// the oldest goes first.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "worker/rsvg_document.h"

namespace svg::renderer {

class DocumentCache {
 public:
  DocumentCache(size_t max_documents, size_t max_bytes)
      : max_documents_(max_documents), max_bytes_(max_bytes) {}

  // The document `id`: found among those kept (the same id always comes with
  // the same bytes), or parsed from `bytes` now and kept. Null when the bytes
  // are no SVG document, with librsvg's reason in `error`.
  const RsvgDocument* Get(uint64_t id, const std::vector<uint8_t>& bytes,
                          std::string* error = nullptr);

  // Lets go of the oldest documents beyond the bounds; the one used last
  // stays. Freeing a parsed document takes a while: this runs after the
  // answer has gone, not while the add-on waits for it.
  void Shrink();

  // Lets go of the oldest document; false when none is kept.
  bool DropOldest();

  size_t Size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t id;
    size_t bytes;
    std::unique_ptr<RsvgDocument> document;
  };

  const size_t max_documents_;
  const size_t max_bytes_;
  std::deque<Entry> entries_;  // the most recently used last
  size_t bytes_ = 0;
};

}  // namespace svg::renderer
