#pragma once
// What the worker may read once sandboxed: the fonts and fontconfig's
// configuration and caches, and what the libraries load lazily (shared
// libraries and their modules, the MIME database, locale aliases, the time
// zone of log lines). Found by running the renderer over the resvg corpus
// and the hostile documents (scripts/sandbox-survey).

#include <string>
#include <vector>

namespace svg::sandbox {

// Loads fontconfig's configuration if nothing has yet, then lists the paths
// (files or directories, some perhaps missing) that the worker may read.
std::vector<std::string> ReadablePaths();

// Of those, the folders of the shared libraries (and where they really are):
// where the loader finds the modules loaded after the warm-up.
std::vector<std::string> LibraryDirectories();

// Where `path` really is (no links, "." or ".."); empty where it cannot be
// resolved.
std::string RealPath(const std::string& path);

}  // namespace svg::sandbox
