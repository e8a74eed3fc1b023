/*
 * Counts results through pointers, so that a check can be grouped without being copied. tallyBy
 * sorts the checks into named groups and hands each to tallyOf; countOf turns the numbers into
 * text.
 */
#include "tally.h"

#include <cstdio>
#include <map>

namespace fidelity {

Tally tallyOf(const std::string& name, const std::vector<const DocumentCheck*>& checks) {
  Tally tally;
  tally.name = name;
  for (const DocumentCheck* check : checks) {
    // The counts overlap: a document that passes both rules adds to both.
    ++tally.documents;
    if (check->passes) ++tally.passed;
    if (check->passesStrict) ++tally.passedStrict;
    if (!check->compared()) ++tally.refused;
  }
  return tally;
}

std::vector<Tally> tallyBy(const std::vector<DocumentCheck>& checks,
                           const std::function<std::string(const CorpusDocument&)>& group) {
  // The map's order gives the order of the tallies.
  std::map<std::string, std::vector<const DocumentCheck*>> groups;
  for (const auto& check : checks) groups[group(check.document)].push_back(&check);
  std::vector<Tally> tallies;
  for (const auto& [name, members] : groups) tallies.push_back(tallyOf(name, members));
  return tallies;
}

std::string countOf(std::size_t count, std::size_t total) {
  char text[64];
  // No documents at all give 0.0 %, not a division by zero.
  const double percent = total == 0 ? 0.0 : 100.0 * static_cast<double>(count) / static_cast<double>(total);
  std::snprintf(text, sizeof text, "%zu of %zu (%.1f %%)", count, total, percent);
  return text;
}

}  // namespace fidelity
