#pragma once
// What the broker lets a worker read: the paths the sandbox grants
// (readable_paths.h), each resolved once, with the host's identity, to where
// it really is. A path is held when it is one of them or lies beneath one.

#include <string>
#include <vector>

namespace svg::broker {

class Allowlist {
 public:
  // Resolves each of `paths`; those that do not exist, and "/", are left out.
  explicit Allowlist(const std::vector<std::string>& paths);

  // `canonical` is absolute, without ".", ".." or links.
  bool Holds(const std::string& canonical) const;

  const std::vector<std::string>& Paths() const { return paths_; }

 private:
  std::vector<std::string> paths_;
};

// `path` made absolute against "/" and rid of "." and ".." by the text alone.
std::string LexicallyNormal(const std::string& path);

}  // namespace svg::broker
