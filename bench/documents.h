// The documents the benchmark decodes, and the requests it makes of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Bytes = std::vector<std::uint8_t>;

struct Document {
  std::string name;  // the file name without its directory
  Bytes bytes;

  // Whether the document uses filters, which carry a target of their own.
  bool HasFilter() const;
};

// Throws std::runtime_error when the file cannot be read.
Document ReadDocument(const std::string& path);
// Every *.svg in `directory`, by name; throws when there are none.
std::vector<Document> ReadDocuments(const std::string& directory);

// One image to decode: a document at a pixel size.
struct Image {
  const Document* document;
  std::uint32_t width;
  std::uint32_t height;

  std::uint64_t Bytes() const { return std::uint64_t{4} * width * height; }
};

// Every document at width x height.
std::vector<Image> AtSize(const std::vector<Document>& documents, std::uint32_t width,
                          std::uint32_t height);

}  // namespace bench
