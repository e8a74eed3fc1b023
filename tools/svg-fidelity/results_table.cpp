/*
 * Turns the finished checks into tab-separated lines in the order given, writing everything first
 * and testing the stream once at the end.
 */
#include "results_table.h"

#include <cstdio>
#include <fstream>

namespace fidelity {

namespace {

std::string share(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  // A check with no pixels gives 0.00 instead of a division by zero; 3 of 400 gives 0.75.
  std::snprintf(text, sizeof text, "%.2f", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

const char* verdict(const DocumentCheck& check) {
  // Tested first, so that a document without a comparison is not listed as a fail.
  if (!check.compared()) return "refused";
  return check.passes ? "pass" : "fail";
}

}  // namespace

bool writeResultsTable(const std::string& path, const std::vector<DocumentCheck>& checks, const KnownCauses& causes,
                       std::string& error) {
  std::ofstream out(path);
  out << "svg\tresult\tstrict\tdiffering%\tstrict differing%\tproposed\treason\tknown cause\n";
  for (const auto& check : checks) {
    // As on the page: a cause is shown only for a document that does not pass.
    const std::string cause = check.passes ? "" : causes.causeOf(check.document);
    out << check.document.svg << '\t' << verdict(check) << '\t' << (check.passesStrict ? "yes" : "no") << '\t'
        << share(check.differing, check.pixels) << '\t' << share(check.differingStrict, check.pixels) << '\t'
        << check.proposedWidth << 'x' << check.proposedHeight << '\t' << check.failure << '\t' << cause << '\n';
  }
  // Closing flushes the buffer, so a full disk shows in the state tested next. A failed open has
  // already set that state and turned the writes into no-ops.
  out.close();
  if (!out) error = "cannot write " + path;
  return static_cast<bool>(out);
}

}  // namespace fidelity
