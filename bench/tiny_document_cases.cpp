// Thumbnails of tiny documents (shapes, strokes and gradients of the resvg
// suite, about 0.1 ms each in-process), straight RGBA: where a host's
// thumbnailer pays most for the crossing. Either the host proposes a size
// and decodes at the answer, or it decodes at a fixed square size. The
// suite lies outside the project: without --corpus the cases are left out.
#include <algorithm>
#include <filesystem>
#include <string>

#include "addon_decoder.h"
#include "cases.h"

namespace bench {
namespace {

constexpr std::size_t kMostTinyDocuments = 200;

// Plain drawing only: no text (fonts), images, filters or links.
bool Tiny(const Document& document) {
  const std::string text(document.bytes.begin(), document.bytes.end());
  for (const char* unwanted : {"<text", "<image", "filter", "href=\"http", "<!ENTITY"}) {
    if (text.find(unwanted) != std::string::npos) return false;
  }
  return document.bytes.size() <= 2048;
}

}  // namespace

void FindTinyDocuments(Corpus& corpus, const std::string& suite) {
  if (suite.empty()) return;
  std::vector<std::string> paths;
  std::error_code error;
  for (const char* folder : {"shapes", "painting", "paint-servers"}) {
    const std::filesystem::path root = std::filesystem::path(suite) / "tests" / folder;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      if (entry.path().extension() == ".svg" && entry.is_regular_file(error)) {
        paths.push_back(entry.path().string());
      }
    }
  }
  std::sort(paths.begin(), paths.end());
  for (const std::string& path : paths) {
    if (corpus.tinyDocuments.size() == kMostTinyDocuments) break;
    Document document = ReadDocument(path);
    if (Tiny(document)) corpus.tinyDocuments.push_back(std::move(document));
  }
}

void AddTinyDocumentCases(Cases& cases, const Corpus& corpus) {
  const std::vector<Document>& tiny = corpus.tinyDocuments;
  if (tiny.empty()) return;
  const std::string count = " (" + std::to_string(tiny.size()) + " documents), straight, ";
  for (const std::uint32_t side : {64u, 256u}) {
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    AddDecodeCase(cases, "tiny documents" + count + size + " proposed, decoded at the answer",
                  "tiny/answered/" + std::to_string(side), AtAnswers(tiny, side),
                  standin::kFormatRgba,
                  {Target::AtMost(side == 64 ? 1.25 : 1.10), Basis::Wall, side});
    AddDecodeCase(cases, "tiny documents" + count + "decoded at " + size,
                  "tiny/fixed/" + std::to_string(side), AtSize(tiny, side, side),
                  standin::kFormatRgba, {Target::AtMost(1.5)});
  }
}

}  // namespace bench
