#pragma once
// The worker's Landlock domain: files and directories it may read, nothing it
// may write or execute, no TCP, and no signals or abstract unix sockets
// beyond its own domain. A domain belongs to the calling thread and the
// threads it starts afterwards.

#include <cstdint>
#include <string>
#include <vector>

namespace svg::sandbox {

// Restricts the calling thread with every access right that the running
// kernel's Landlock knows, granting only reading beneath `readable_paths`
// (paths that do not exist are skipped). Answers the Landlock layers
// (sandbox_layers.h) that could not be applied. Needs no_new_privs.
uint32_t RestrictToReading(const std::vector<std::string>& readable_paths);

}  // namespace svg::sandbox
