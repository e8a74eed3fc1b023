#pragma once
// The messages on a worker's channel to the broker. The broker speaks first:
// what the worker may read (the paths the sandbox grants, for its own
// Landlock rules and private root) and whether it answers looks at paths.
// The worker answers once with three descriptors: its filter's notification
// listener, its /proc/self/mem and its pidfd; the kernel adds its process id
// (SO_PASSCRED). Then the channel is closed.

#include <cstdint>
#include <string>
#include <vector>

#include "wire/unique_fd.h"

namespace svg::broker {

struct Grant {
  std::vector<std::string> readable;
  bool answers_looks = false;  // stat, access and readlink go to the broker too
};

// Largest grant message.
inline constexpr size_t kGrantBytes = 256 * 1024;

bool SendGrant(int channel, const Grant& grant);
// Waits a while for it; false if it does not come or makes no sense.
bool ReceiveGrant(int channel, Grant* grant);

struct WorkerDescriptors {
  UniqueFd listener;
  UniqueFd memory;
  UniqueFd pidfd;
};

bool SendDescriptors(int channel, const WorkerDescriptors& descriptors);
// Also answers the sender's process id as the kernel gives it here.
bool ReceiveDescriptors(int channel, WorkerDescriptors* descriptors, int* pid);

}  // namespace svg::broker
