#pragma once
// The environment a worker starts with: only what fonts and text need. The
// host's environment may hold tokens and passwords, and variables that steer
// how libraries load code; none of that is the renderer's business.

#include <string>
#include <vector>

namespace svg {

// The entries of `environment` (a null-terminated "NAME=value" list, as
// environ) that the worker may see: fontconfig's settings, the XDG folders it
// looks in, HOME for per-user fonts, and the locale; and, whatever the host
// set, the allocator tunable that the worker's heap policy relies on.
std::vector<std::string> WorkerEnvironment(char* const* environment);

}  // namespace svg
