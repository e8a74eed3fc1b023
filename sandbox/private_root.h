#pragma once
// The worker's own view of the file system: in a mount namespace of its own,
// a new root on an empty tmpfs that holds read-only copies (bind mounts) of
// only the paths it may read (readable_paths.h): no /proc, no home, no /tmp.

#include <string>
#include <vector>

namespace svg::sandbox {

// A root holding `readable` (readable_paths.h, or the file broker's grant).
// Needs the capabilities of the worker's own user namespace; call it while
// the process has one thread, before the sandbox drops them. False, with
// the view unchanged, where it cannot be made.
bool EnterPrivateRoot(const std::vector<std::string>& readable);

}  // namespace svg::sandbox
