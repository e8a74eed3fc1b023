// The fidelity report as one HTML page next to the pictures it shows.
#pragma once

#include <string>
#include <vector>

#include "corpus_run.h"
#include "document_check.h"
#include "known_causes.h"

namespace fidelity {

struct ReportFacts {
  std::string corpusDir;
  pictures::PassRule rule;
  double seconds = 0;  // how long the run took
  unsigned jobs = 1;
  const KnownCauses* causes = nullptr;  // failures known not to be faults, shown apart
};

// Writes `outDir`/index.html; the pictures are expected in `outDir`/pictures.
// Answers false, with `error` set, when the page cannot be written.
bool writeHtmlReport(const std::string& outDir, const std::vector<DocumentCheck>& checks, const ReportFacts& facts,
                     std::string& error);

}  // namespace fidelity
