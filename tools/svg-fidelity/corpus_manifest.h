// The corpus's list of documents and their reference pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fidelity {

struct CorpusDocument {
  std::string svg;  // relative to the corpus folder: tests/<category>/<sub-folder>/<name>.svg
  std::string png;  // the reference picture, likewise
  std::uint32_t width = 0;  // the reference picture's size
  std::uint32_t height = 0;

  std::string category() const;   // "filters"
  std::string subFolder() const;  // "filters/feTile"
};

// Reads manifest.tsv (svg path, png path, width, height, ...; tab-separated).
// Answers false, with `error` set, when there is none.
bool readManifest(const std::string& corpusDir, std::vector<CorpusDocument>& documents, std::string& error);

}  // namespace fidelity
