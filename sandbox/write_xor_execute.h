#pragma once
// Memory that is written is never executed: once the libraries are loaded,
// the kernel refuses writable-and-executable mappings and any page that would
// become executable, so code injected into data stays data.

namespace svg::sandbox {

// Sets the process's memory-deny-write-execute mode (Linux 6.3 and later),
// which no later call can undo. False where the kernel lacks it; the system
// call filter refuses the same mappings where it is loaded.
bool RefuseExecutableMemoryGain();

// Fills the numbers from which code may be mapped once the filter is loaded
// (library_descriptors.h) with descriptors that cannot be mapped, so that no
// memory file the worker writes can take one of them. False if a number
// that the worker could still open is left free or was in use: the filter
// then lets no code be mapped at all.
bool ReserveLibraryDescriptors();

}  // namespace svg::sandbox
