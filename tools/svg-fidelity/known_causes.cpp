/*
 * Loads a tab-separated list of causes into a map and answers lookups by walking from a document's
 * own key up through its folders, so that the most specific entry wins. read comes first: on an
 * empty map a lookup gives "".
 */
#include "known_causes.h"

#include <fstream>

namespace fidelity {

bool KnownCauses::read(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) {
      error = path + ":" + std::to_string(number) + ": wants a key, a tab and a cause";
      return false;
    }
    // A key given twice keeps its last cause.
    causes_[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return true;
}

// tests/a/b/c.svg is looked up as a/b/c, then a/b, then a.
std::string KnownCauses::causeOf(const CorpusDocument& document) const {
  std::string key = document.svg;
  if (key.rfind("tests/", 0) == 0) key.erase(0, 6);
  if (key.size() > 4 && key.compare(key.size() - 4, 4, ".svg") == 0) key.resize(key.size() - 4);
  // Whole path components only: the document first, then each folder up.
  for (;;) {
    const auto found = causes_.find(key);
    if (found != causes_.end()) return found->second;
    const auto slash = key.rfind('/');
    if (slash == std::string::npos) return "";
    key.resize(slash);
  }
}

}  // namespace fidelity
