#pragma once
// The broker's loop: one process of the host's identity that serves every
// worker of the add-on. The add-on sends it, over its control socket, one
// end of a new channel for each worker it starts; the broker grants the
// worker its paths over it and receives the worker's listener in return.
// Then it answers the worker's opens until the worker ends.

#include "sandbox/broker/allowlist.h"
#include "sandbox/broker/handoff.h"
#include "sandbox/broker/notification.h"

namespace svg::broker {

// At most this many workers at once (the add-on keeps far fewer); a channel
// beyond them is closed, and that worker's opens fail.
inline constexpr size_t kMaxWorkers = 512;

// Serves until the add-on closes the control socket; answers the exit status.
// `libraries` names the library folders among `allowlist`.
int ServeWorkers(int control, const Allowlist& allowlist, const Allowlist& libraries,
                 const Grant& grant, const FloodBounds& bounds = FloodBounds());

}  // namespace svg::broker
