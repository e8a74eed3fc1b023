/*
 * Reads SVG files whole into memory and pairs them with the pixel sizes to decode them at.
 */
#include "documents.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

bool Document::HasFilter() const {
  const std::string text(bytes.begin(), bytes.end());
  // A search of the raw text, without parsing: a filter attribute alone does not count, only an
  // opening filter tag.
  return text.find("<filter") != std::string::npos;
}

Document ReadDocument(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return {std::filesystem::path(path).filename().string(), std::move(bytes)};
}

std::vector<Document> ReadDocuments(const std::string& directory) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (entry.path().extension() == ".svg") paths.push_back(entry.path().string());
  }
  if (paths.empty()) throw std::runtime_error("no SVG documents in " + directory);
  // Directory iteration has no specified order; sorting gives every run the same order and the
  // same first document.
  std::sort(paths.begin(), paths.end());
  std::vector<Document> documents;
  for (const std::string& path : paths) documents.push_back(ReadDocument(path));
  return documents;
}

std::vector<Image> AtSize(const std::vector<Document>& documents, std::uint32_t width,
                          std::uint32_t height) {
  std::vector<Image> images;
  // Each image keeps a pointer into the caller's vector, which must stay alive and must not
  // reallocate while the images are in use.
  for (const Document& document : documents) images.push_back({&document, width, height});
  return images;
}

}  // namespace bench
