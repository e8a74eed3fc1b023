#pragma once
// The worker's side of the broker: a seccomp filter that hands every openat
// (and, when the broker answers them, the calls that look at a path) to the
// broker, whatever the worker's code does, and the hand-over of its
// notification listener. Loaded before the warm-up, so that fontconfig's
// configuration is read through the broker too; the allowlist loaded after
// the warm-up stacks on it.

#include "sandbox/broker/handoff.h"
#include "wire/unique_fd.h"

namespace svg::broker {

// Opened while /proc is still in view: the broker reads paths through it.
struct EarlyDescriptors {
  UniqueFd memory;
  UniqueFd pidfd;
};
EarlyDescriptors OpenEarlyDescriptors();

// Loads the filter and sends the broker its listener over `channel`; from
// here on every open of the process goes to the broker. False if the filter
// could not be loaded or the broker not reached (the worker's opens then
// fail, and it reports the broker missing).
bool HandOpensToBroker(int channel, bool with_looks, EarlyDescriptors early);

}  // namespace svg::broker
