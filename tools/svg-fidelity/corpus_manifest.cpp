/*
 * Turns the corpus's tab-separated manifest into CorpusDocument entries, and derives from each svg
 * path the category and sub-folder it is grouped under.
 */
#include "corpus_manifest.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fidelity {

namespace {

// The folders of a path below its leading "tests/", without the file name.
std::vector<std::string> foldersOf(const std::string& path) {
  std::vector<std::string> folders;
  // For tests/filters/feTile/a.svg the parts are filters, feTile and a.svg; the last one, the file
  // name, is dropped below.
  std::istringstream parts(path.rfind("tests/", 0) == 0 ? path.substr(6) : path);
  for (std::string part; std::getline(parts, part, '/');) folders.push_back(part);
  if (!folders.empty()) folders.pop_back();
  return folders;
}

bool readField(std::istream& fields, std::string& value) { return static_cast<bool>(std::getline(fields, value, '\t')); }

}  // namespace

std::string CorpusDocument::category() const {
  const auto folders = foldersOf(svg);
  return folders.empty() ? "" : folders[0];
}

std::string CorpusDocument::subFolder() const {
  const auto folders = foldersOf(svg);
  // A document lying directly in its category folder is grouped under the category alone.
  return folders.size() < 2 ? category() : folders[0] + "/" + folders[1];
}

bool readManifest(const std::string& corpusDir, std::vector<CorpusDocument>& documents, std::string& error) {
  const std::string path = corpusDir + "/manifest.tsv";
  std::ifstream in(path);
  if (!in) {
    error = "no manifest at " + path;
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    CorpusDocument document;
    std::string width, height;
    // A line with fewer than four fields is skipped without an error; columns after the fourth are
    // ignored.
    if (!readField(fields, document.svg) || !readField(fields, document.png) || !readField(fields, width) ||
        !readField(fields, height)) {
      continue;
    }
    document.width = static_cast<std::uint32_t>(std::strtoul(width.c_str(), nullptr, 10));
    document.height = static_cast<std::uint32_t>(std::strtoul(height.c_str(), nullptr, 10));
    // strtoul answers 0 for text that does not begin with a number, so a line of column titles is
    // dropped here. The report divides by the height, so a zero must not get through.
    if (document.width > 0 && document.height > 0) documents.push_back(document);
  }
  return true;
}

}  // namespace fidelity
