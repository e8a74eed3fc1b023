/*
 * Maps input files to PNG paths in one pass over the list, working on path text alone once a path
 * is absolute, and separately tests that the output folder accepts a new file. The folder shared
 * by the roots is found first, and each file's path relative to it is placed under the output
 * folder. A map of the paths handed out so far settles clashes, so the order of the input files
 * decides which one gets the plain name.
 */
#include "output_paths.h"

#include <filesystem>

#include "file_in_place.h"
#include <map>
#include <system_error>

namespace orvo_host {

namespace fs = std::filesystem;

namespace {

fs::path normalFolder(const std::string& path) {
  std::error_code error;
  fs::path normal = fs::absolute(path.empty() ? "." : path, error).lexically_normal();
  // A trailing slash leaves an empty last element, which would make /w/a/ and /w/a differ in the
  // comparison below. The root folder / has no relative part and stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

fs::path commonFolder(const std::vector<std::string>& roots) {
  if (roots.empty()) return normalFolder(".");
  fs::path common = normalFolder(roots.front());
  for (const auto& root : roots) {
    const fs::path folder = normalFolder(root);
    fs::path shared;
    // Whole path elements are compared, not characters: /w/icons and /w/icons2 share /w.
    for (auto a = common.begin(), b = folder.begin(); a != common.end() && b != folder.end() && *a == *b; ++a, ++b) {
      shared /= *a;
    }
    common = shared;
  }
  return common;
}

// The first name of the file's candidates that no other file holds.
fs::path freeName(const fs::path& usual, const fs::path& file, const std::map<fs::path, std::string>& taken) {
  if (!taken.count(usual)) return usual;
  const fs::path whole = usual.parent_path() / (file.filename().string() + ".png");
  if (!taken.count(whole)) return whole;
  // With icon.png and icon.svgz.png taken, the next candidate is icon.svgz-2.png; the map is
  // finite, so the loop ends.
  for (int n = 2;; ++n) {
    const fs::path numbered = usual.parent_path() / (file.filename().string() + "-" + std::to_string(n) + ".png");
    if (!taken.count(numbered)) return numbered;
  }
}

}  // namespace

void assignOutputs(Inputs& inputs, const std::string& outDir) {
  const fs::path base = commonFolder(inputs.roots);
  std::map<fs::path, std::string> taken;  // PNG path, the file it is written for
  for (auto& file : inputs.files) {
    std::error_code error;
    const fs::path absolute = fs::absolute(file.path, error).lexically_normal();
    const fs::path below = absolute.lexically_relative(base);
    const fs::path usual = (fs::path(outDir) / below).replace_extension(".png").lexically_normal();
    const fs::path chosen = freeName(usual, absolute, taken);
    // The lookup adds no entry here, because another name is chosen only when the usual one is
    // already a key.
    if (chosen != usual) file.note = usual.string() + " is written for " + taken[usual];
    taken[chosen] = file.path;
    file.output = chosen.string();
  }
}

bool prepareOutputFolder(const std::string& outDir, std::string& error) {
  std::error_code made;
  fs::create_directories(outDir, made);
  if (made) {
    error = "cannot create the output folder " + outDir + ": " + made.message();
    return false;
  }
  // Written but never committed: the trial file is removed again.
  const pictures::FileInPlace trial((fs::path(outDir) / "orvo-host-trial").string());
  if (trial.stream() == nullptr) {
    error = "cannot write in the output folder " + outDir + ": " + trial.error();
    return false;
  }
  return true;
}

}  // namespace orvo_host
