#pragma once
// Where the renderer worker executable is: next to the file that holds the
// add-on's code (the shared library the host loaded, or a test program).

#include <string>

namespace svg {

inline constexpr const char* kWorkerExecutableName = "svg-decoder-worker";

std::string WorkerExecutablePath();

// The worker program at `path` as an O_PATH descriptor, opened the first
// time it is asked for and kept for the life of the process: every worker
// starts from the file the add-on first found, even after a package upgrade
// replaced it or its folder moved. -1 with errno when it cannot be opened.
// Called on the spawner thread (spawner_thread.h).
int WorkerExecutable(const std::string& path);

}  // namespace svg
