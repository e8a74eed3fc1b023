#pragma once
// The descriptor numbers from which the worker may map code once its system
// call filter is loaded. Before the filter the worker fills them with
// descriptors that cannot be mapped at all, and the filter lets no close
// free one (it answers success and leaves the descriptor in place), so that
// no memory file it writes (standard error, a canvas, a copy of either) can
// ever sit at one of these numbers: a received descriptor or a copy goes to
// the lowest free number, never to an occupied one. Only a process outside
// the worker can put a library's descriptor there (it replaces the one in
// place), which is how a module loaded after the filter would be mapped.

#include <cstdint>

namespace svg::sandbox {

// The worker's descriptor limit, soft and hard: fontconfig keeps its caches
// and open fonts as descriptors, and no descriptor lies beyond the library
// descriptors. (Where the host's hard limit is lower, the numbers beyond it
// cannot be opened at all.)
inline constexpr uint32_t kWorkerDescriptorLimit = 1024;

// The last eight numbers below the limit, aligned so that one masked
// comparison of the 32 bits the kernel reads tests them.
inline constexpr uint32_t kLibraryDescriptorCount = 8;
inline constexpr uint32_t kLibraryDescriptorFirst = kWorkerDescriptorLimit - kLibraryDescriptorCount;
inline constexpr uint32_t kLibraryDescriptorMask = 0xffffffffu & ~(kLibraryDescriptorCount - 1);
static_assert((kLibraryDescriptorCount & (kLibraryDescriptorCount - 1)) == 0);

}  // namespace svg::sandbox
