// orvo-host's own words for refusals it can explain better than the host's
// view of them: the add-on's content check said no, and the file shows why.
#pragma once

#include <string>

namespace orvo_host {

// How many leading bytes the add-on's content check reads (a host hands it
// that much through its file services).
constexpr std::size_t kSniffedBytes = 511;

// For a file the add-on did not recognise as SVG: "the file is empty" for
// one of no bytes, "compressed SVG (gzip):
// not read by the add-on" for gzip bytes, the content check's rule when the
// start of the file lacks both "<svg" and "<?xml", otherwise `reason` as it
// is.
std::string explainedNotRecognised(const std::string& path, const std::string& reason);

}  // namespace orvo_host
