/*
 * Keeps resolved path prefixes and tests canonical paths against them; a separate helper
 * normalises path text without touching the file system.
 */
#include "sandbox/broker/allowlist.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "sandbox/readable_paths.h"

namespace svg::broker {

using sandbox::RealPath;

Allowlist::Allowlist(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string real = RealPath(path);
    // The whole tree would make the list mean nothing.
    if (real.empty() || real == "/") continue;
    paths_.push_back(real);
  }
}

bool Allowlist::Holds(const std::string& canonical) const {
  for (const std::string& path : paths_) {
    // The character after the prefix must end a component: "/usr/lib" holds "/usr/lib/a" but not
    // "/usr/library", where index 8 is 'r'.
    if (canonical.compare(0, path.size(), path) != 0) continue;
    if (canonical.size() == path.size() || canonical[path.size()] == '/') return true;
  }
  return false;
}

std::string LexicallyNormal(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      // At the root ".." has nothing to remove and is dropped, so "a/../../b/./c" becomes "/b/c";
      // an empty path becomes "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal;
  for (const std::string& part : parts) normal += "/" + part;
  return normal.empty() ? "/" : normal;
}

}  // namespace svg::broker
