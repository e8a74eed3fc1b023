#pragma once
// The worker confines itself before it reads its first request: a
// compromised worker may read fonts and libraries and nothing else, write
// nothing, start nothing, reach no network and touch no other process.

#include <cstdint>
#include <string>
#include <vector>

#include "wire/sandbox_layers.h"

namespace svg::sandbox {

// Sets the resource limits, gives up privileges, enters a Landlock domain,
// runs `warm_up` (the worker's warm-up render, which sets up under Landlock
// what later renders need) and loads the system call filter. Call it while
// the process has one thread. Answers the layers (sandbox_layers.h) that
// could not be applied; the worker renders without them.
// `readable` is what Landlock grants (readable_paths.h), or, with a file
// broker, what the broker granted.
uint32_t EnterSandbox(void (*warm_up)(), const std::vector<std::string>& readable);
uint32_t EnterSandbox(void (*warm_up)());

}  // namespace svg::sandbox
