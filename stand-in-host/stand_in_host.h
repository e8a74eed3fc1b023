// The stand-in host: loads an add-on and drives it through its binary
// interface the way the Orvo host does.
//
//   StandInHost   the library, the global record, the host's services
//   Instance      one instance record with its tables
//   decodeFile    the whole road of one image, for tools and tests
//   decodeBytes
#pragma once

#include "addon_host.h"   // IWYU pragma: export
#include "decode.h"       // IWYU pragma: export
#include "host_layout.h"  // IWYU pragma: export
#include "instance.h"     // IWYU pragma: export
#include "raw_block.h"    // IWYU pragma: export
