// Every document of the corpus through the add-on, on several threads.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "document_check.h"

namespace fidelity {

struct RunSettings {
  std::string corpusDir;
  std::string addon;        // the add-on library
  std::string picturesDir;  // where the pictures go; "" writes none
  pictures::PassRule rule = pictures::kDefaultRule;
  unsigned jobs = 1;
};

// Called after each document, from the thread that checked it, one call at a
// time: the documents done so far and the one just done.
using Progress = std::function<void(std::size_t done, const DocumentCheck& check)>;

// The checks in the manifest's order. Throws std::runtime_error when the
// add-on cannot be loaded or created.
std::vector<DocumentCheck> checkCorpus(const std::vector<CorpusDocument>& documents, const RunSettings& settings,
                                       const Progress& progress);

}  // namespace fidelity
