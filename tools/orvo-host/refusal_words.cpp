/*
 * Reads the start of a refused file once and picks the wording by testing for no bytes, then the
 * gzip signature, then missing SVG markers, so an earlier match hides the later ones.
 */
#include "refusal_words.h"

#include <fstream>

namespace orvo_host {

namespace {

std::string firstBytes(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // Without this a file shorter than `count` would keep its zero padding, and an empty one would
  // not look empty.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string explainedNotRecognised(const std::string& path, const std::string& reason) {
  const std::string start = firstBytes(path, kSniffedBytes);
  if (start.empty()) return "the file is empty";
  if (start.size() >= 2 && start[0] == '\x1f' && start[1] == '\x8b') return "compressed SVG (gzip): not read by the add-on";
  if (start.find("<svg") == std::string::npos && start.find("<?xml") == std::string::npos) {
    return reason + ": no `<svg` or `<?xml` in the first " + std::to_string(kSniffedBytes) + " bytes";
  }
  return reason;
}

}  // namespace orvo_host
