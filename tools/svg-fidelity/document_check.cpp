/*
 * Decodes one document through the host and measures the result against its reference picture.
 * Comparison figures are filled in only when the reference can be read, the decode succeeded and
 * the sizes agree; otherwise failure takes the first reason met. Pictures are written last, under
 * names from picturePath, which the HTML report also uses for its links.
 */
#include "document_check.h"

#include <filesystem>

#include "png_io.h"

namespace fidelity {

namespace fs = std::filesystem;

namespace {

// Best effort: file errors are dropped here and do not change the outcome of the check.
void writePictures(const std::string& picturesDir, const std::string& corpusDir, const DocumentCheck& check,
                   const pictures::Picture& reference, const pictures::Picture& addon, int threshold) {
  const fs::path base = fs::path(picturesDir);
  const fs::path addonPng = base / picturePath(check.document, "addon");
  // The three pictures of a document share one folder, so creating the parent of this one serves
  // them all.
  std::error_code ignored;
  fs::create_directories(addonPng.parent_path(), ignored);
  fs::copy_file(fs::path(corpusDir) / check.document.png, base / picturePath(check.document, "reference"),
                fs::copy_options::overwrite_existing, ignored);
  // Also empty when the reference was unreadable or of another size, as checkDocument fills it
  // only for a comparison.
  if (addon.rgba.empty()) return;  // refused: the report says why instead
  std::string error;  // a picture that cannot be written shows as missing in the report
  pictures::writePng(addonPng.string(), addon, error);
  pictures::writePng((base / picturePath(check.document, "diff")).string(),
                     pictures::differenceImage(reference, addon, threshold), error);
}

}  // namespace

std::string picturePath(const CorpusDocument& document, const std::string& which) {
  // Only the last extension is replaced: filters/a.svg with "diff" becomes filters/a.diff.png.
  return fs::path(document.svg).replace_extension("." + which + ".png").string();
}

DocumentCheck checkDocument(standin::StandInHost& host, const std::string& corpusDir, const CorpusDocument& document,
                            pictures::PassRule rule, const std::string& picturesDir) {
  DocumentCheck check;
  check.document = document;
  standin::DecodeRequest request;
  // Both sizes are the reference's, so the pictures can be compared pixel by pixel without
  // scaling.
  request.width = request.decodeWidth = document.width;
  request.height = request.decodeHeight = document.height;
  request.format = standin::kFormatRgba;
  const auto result = standin::decodeFile(host, corpusDir + "/" + document.svg, request);
  check.proposedWidth = result.proposedWidth;
  check.proposedHeight = result.proposedHeight;
  check.ms = result.loadMs + result.decodeMs;

  pictures::Picture reference, addon;
  std::string error;
  if (!pictures::readPng(corpusDir + "/" + document.png, reference, error)) {
    check.failure = "reference picture: " + error;
  } else if (!result.decoded()) {
    check.failure = result.reason;
  } else if (reference.width != result.width || reference.height != result.height) {
    check.failure = "the reference picture is not of the manifest's size";
  } else {
    addon = {result.width, result.height, result.pixels};
    const pictures::Difference difference(reference, addon);
    check.pixels = difference.pixels();
    check.differing = difference.pixelsAbove(rule.threshold);
    check.differingStrict = difference.pixelsAbove(pictures::kStrictRule.threshold);
    check.passes = difference.passes(rule);
    check.passesStrict = difference.passes(pictures::kStrictRule);
  }
  // Runs for failures too, so that the report can still show the reference beside the reason.
  if (!picturesDir.empty()) writePictures(picturesDir, corpusDir, check, reference, addon, rule.threshold);
  return check;
}

}  // namespace fidelity
