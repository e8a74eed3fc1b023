// The fidelity run as a table for scripts and diffs between runs: one line
// per document, tab-separated.
#pragma once

#include <string>
#include <vector>

#include "document_check.h"
#include "known_causes.h"

namespace fidelity {

// Columns: svg, pass|fail|refused, pass under the strict rule (yes|no),
// differing pixels in %, under the strict threshold in %, the add-on's
// proposed size, the reason when refused, and the known cause of a document
// that does not pass (empty when it has none). Answers false, with `error`
// set, when the file cannot be written.
bool writeResultsTable(const std::string& path, const std::vector<DocumentCheck>& checks, const KnownCauses& causes,
                       std::string& error);

}  // namespace fidelity
