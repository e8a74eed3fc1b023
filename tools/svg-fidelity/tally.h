// Pass counts of a corpus run, per category, per sub-folder and in all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "document_check.h"

namespace fidelity {

struct Tally {
  std::string name;
  std::size_t documents = 0;
  std::size_t passed = 0;
  std::size_t passedStrict = 0;
  std::size_t refused = 0;  // not compared: refused, or no reference

  std::size_t failed() const { return documents - passed; }
};

Tally tallyOf(const std::string& name, const std::vector<const DocumentCheck*>& checks);

// One tally per group, in the order of the groups' names.
std::vector<Tally> tallyBy(const std::vector<DocumentCheck>& checks,
                           const std::function<std::string(const CorpusDocument&)>& group);

// Text for a count of a total: "1234 of 1721 (71.7 %)".
std::string countOf(std::size_t count, std::size_t total);

}  // namespace fidelity
