#pragma once
// Where the renderer worker executable is: next to the file that holds the
// add-on's code (the shared library the host loaded, or a test program).

#include <string>

namespace svg {

inline constexpr const char* kWorkerExecutableName = "svg-decoder-worker";

std::string WorkerExecutablePath();

}  // namespace svg
