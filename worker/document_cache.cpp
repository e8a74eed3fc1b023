#include "worker/document_cache.h"

#include <algorithm>

namespace svg::renderer {

const RsvgDocument* DocumentCache::Get(uint64_t id, const std::vector<uint8_t>& bytes,
                                       std::string* error) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.id == id && entry.bytes == bytes.size();
  });
  if (found != entries_.end()) {
    // Most recently used goes last.
    std::rotate(found, found + 1, entries_.end());
    return entries_.back().document.get();
  }
  std::unique_ptr<RsvgDocument> document = RsvgDocument::Parse(bytes.data(), bytes.size(), error);
  if (!document) return nullptr;
  entries_.push_back({id, bytes.size(), std::move(document)});
  bytes_ += bytes.size();
  return entries_.back().document.get();
}

void DocumentCache::Shrink() {
  // The last one stays even when it alone is over the bound: it is the one
  // most likely rendered next.
  while (entries_.size() > 1 && (entries_.size() > max_documents_ || bytes_ > max_bytes_)) {
    DropOldest();
  }
}

bool DocumentCache::DropOldest() {
  if (entries_.empty()) return false;
  bytes_ -= entries_.front().bytes;
  entries_.pop_front();
  return true;
}

}  // namespace svg::renderer
