// One corpus document through the add-on, compared with its reference.
#pragma once

#include <cstdint>
#include <string>

#include "compare.h"
#include "corpus_manifest.h"
#include "stand_in_host.h"

namespace fidelity {

struct DocumentCheck {
  CorpusDocument document;
  std::string failure;  // why there is no comparison (a refusal, a missing reference), or ""
  std::uint32_t proposedWidth = 0;  // the add-on's proposal, given the reference size as the host's
  std::uint32_t proposedHeight = 0;
  std::uint64_t pixels = 0;
  std::uint64_t differing = 0;        // beyond the rule's threshold
  std::uint64_t differingStrict = 0;  // beyond the strict rule's threshold
  bool passes = false;
  bool passesStrict = false;
  double ms = 0;  // load and decode

  bool compared() const { return failure.empty(); }
};

// Decodes the document through the host in straight RGBA at its reference
// picture's size, as a host would that asks for that size, and compares.
// With a non-empty `picturesDir` it also writes there, below the document's
// own path, NAME.reference.png (a copy), NAME.addon.png and NAME.diff.png.
DocumentCheck checkDocument(standin::StandInHost& host, const std::string& corpusDir, const CorpusDocument& document,
                            pictures::PassRule rule, const std::string& picturesDir);

// Where checkDocument puts a document's pictures below `picturesDir`;
// `which` is "reference", "addon" or "diff".
std::string picturePath(const CorpusDocument& document, const std::string& which);

}  // namespace fidelity
