#pragma once
// Memory that is written is never executed: once the libraries are loaded,
// the kernel refuses writable-and-executable mappings and any page that would
// become executable, so code injected into data stays data.

namespace svg::sandbox {

// Sets the process's memory-deny-write-execute mode (Linux 6.3 and later),
// which no later call can undo. False where the kernel lacks it; the system
// call filter refuses the same mappings where it is loaded.
bool RefuseExecutableMemoryGain();

}  // namespace svg::sandbox
