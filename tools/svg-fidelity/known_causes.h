// Why some corpus documents are known to fail without a fault of the
// add-on's (tests/data/fidelity-known-causes.tsv), so that the report can
// show them apart from the differences still to explain.
#pragma once

#include <map>
#include <string>

#include "corpus_manifest.h"

namespace fidelity {

class KnownCauses {
 public:
  // Reads lines of a key (a sub-folder, or a document without .svg, below
  // tests/), a tab and the cause; '#' starts a comment line. False, with
  // `error` set, when the file cannot be read or a line has no tab.
  bool read(const std::string& path, std::string& error);

  // The cause of the longest key that the document's path starts with, or "".
  std::string causeOf(const CorpusDocument& document) const;

 private:
  std::map<std::string, std::string> causes_;
};

}  // namespace fidelity
