#pragma once
// The worker's resource limits, set before anything else of the sandbox.

namespace svg::sandbox {

// No core files; the address space capped (soft and hard) at the worker's
// limit; files written capped at a size with SIGXFSZ ignored, so that a
// write beyond it fails instead of killing; descriptors raised as far as the
// hard limit allows towards what fontconfig needs. False if any could not be
// set.
bool ApplyResourceLimits();

}  // namespace svg::sandbox
